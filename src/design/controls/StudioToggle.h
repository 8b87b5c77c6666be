#pragma once
// A check box drawn as a capsule button with a check circle, and the painting the app style
// shares for every check box.

#include "design/theme/StudioPalette.h"

#include <QCheckBox>

namespace quillmere {

// Paints and measures a check box as a toggle; StudioToggle and the app style share it.
void paintStudioToggle(QPainter& painter, const QCheckBox& toggle, const QRect& rect);
QSize studioToggleSize(const QCheckBox& toggle);
QString studioToggleSymbol(bool on);
QColor studioToggleSymbolColor(const StudioPalette& palette, bool enabled, bool on);

// A toggle drawn as a capsule button with a check circle.
class StudioToggle : public QCheckBox {
    Q_OBJECT
public:
    explicit StudioToggle(const QString& text = {}, QWidget* parent = nullptr);
    // The symbol and its colour for the current state.
    QString symbol() const;
    QColor symbolColor(const StudioPalette& palette) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace quillmere
