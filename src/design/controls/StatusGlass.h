#pragma once
// The capsule behind the window's floating status messages: the paper control surface filled
// #ECE6DC under the warm paper theme, a translucent surface under the others (Linux has no glass
// effect to borrow).

#include "design/theme/StudioPalette.h"

#include <QWidget>

class QPainter;

namespace quillmere {

class StatusGlass final : public QWidget {
    Q_OBJECT
public:
    explicit StatusGlass(QWidget* parent = nullptr);
    // The capsule's fill in a palette.
    static QColor fill(const StudioPalette& palette);
    static void paint(QPainter& painter, const QRectF& rect, const StudioPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillmere
