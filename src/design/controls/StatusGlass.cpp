/*
 * Fills a capsule the size of the widget in the colours of the widget's palette. The paint event
 * only passes its rectangle on to a static routine that keeps no state, so the same capsule can be
 * painted without a widget.
 */
#include "design/controls/StatusGlass.h"

#include "design/theme/StudioSurfaces.h"

#include <QPainter>

namespace quillmere {

StatusGlass::StatusGlass(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QColor StatusGlass::fill(const StudioPalette& palette)
{
    if (palette.theme == StudioTheme::paper)
        return QColor(0xEC, 0xE6, 0xDC);
    return withOpacity(palette.surface(), 0.86);
}

void StatusGlass::paint(QPainter& painter, const QRectF& rect, const StudioPalette& palette)
{
    // The paper theme's control surface in a capsule; the others have no glass here to borrow.
    if (palette.theme == StudioTheme::paper) {
        paintPaperControl(painter, rect, rect.height() / 2, fill(palette), palette, studioReduceTransparency());
        return;
    }
    // The painter may come from outside, so its pen, brush and render hint are put back
    // afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill(palette));
    painter.drawPath(studioCapsule(rect));
    painter.restore();
}

void StatusGlass::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), studioPaletteOf(this));
}

} // namespace quillmere
