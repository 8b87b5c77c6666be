#pragma once
// An image a control can show: a symbol of the icon table or a platform mark. Both are drawn as
// templates, in the colour the control asks for.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace quillmere {

struct StudioImage {
    enum class Kind { symbol, mark };
    Kind kind = Kind::symbol;
    // A symbol name of the icon table, or a key of the platform-mark table.
    QString name;

    static StudioImage symbol(const QString& name) { return {Kind::symbol, name}; }
    static StudioImage mark(const QString& key) { return {Kind::mark, key}; }

    // Fits the image into `rect`, keeping its square shape, in `color`.
    void paint(QPainter& painter, const QRectF& rect, const QColor& color) const;
    bool operator==(const StudioImage&) const = default;
};

} // namespace quillmere
