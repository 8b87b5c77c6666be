#include "design/theme/StudioSurface.h"

#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace quillmere {

StudioSurface::StudioSurface(qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{
}

void StudioSurface::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void StudioSurface::setFill(std::optional<StudioRole> fill)
{
    m_fill = fill;
    update();
}

void StudioSurface::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const StudioPalette palette = studioPaletteOf(this);
    std::optional<QColor> fill;
    if (m_fill)
        fill = palette.color(*m_fill);
    // Typing repaints a small area clear of the border and the rounded corners: there the surface
    // is its plain fill.
    const QRect area = rect();
    const QRect exposed = event->rect();
    const int corner = int(std::ceil(m_radius)) + 1;
    const bool nearBorder = !area.adjusted(2, 2, -2, -2).contains(exposed)
        || exposed.intersects(QRect(area.topLeft(), QSize(corner, corner)))
        || exposed.intersects(QRect(area.right() - corner + 1, area.top(), corner, corner))
        || exposed.intersects(QRect(area.left(), area.bottom() - corner + 1, corner, corner))
        || exposed.intersects(QRect(area.right() - corner + 1, area.bottom() - corner + 1, corner, corner));
    if (!nearBorder) {
        painter.fillRect(exposed, fill.value_or(palette.surface()));
        return;
    }
    paintStudioSurface(painter, QRectF(rect()), m_radius, palette, fill);
}

} // namespace quillmere
