#include "design/theme/StudioSurface.h"

#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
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
    // Typing repaints small areas, most of them clear of the border and the rounded corners: there
    // the surface is its plain fill, and only the rest is painted as the whole surface would be.
    const QRect area = rect();
    const int corner = int(std::ceil(m_radius)) + 1;
    const QRect inside = area.adjusted(2, 2, -2, -2);
    const std::array<QRect, 4> corners = {QRect(area.topLeft(), QSize(corner, corner)),
                                          QRect(area.right() - corner + 1, area.top(), corner, corner),
                                          QRect(area.left(), area.bottom() - corner + 1, corner, corner),
                                          QRect(area.right() - corner + 1, area.bottom() - corner + 1, corner, corner)};
    QRegion nearBorder;
    for (const QRect& exposed : event->region()) {
        const bool clear = inside.contains(exposed)
            && std::none_of(corners.begin(), corners.end(), [&](const QRect& c) { return exposed.intersects(c); });
        if (clear)
            painter.fillRect(exposed, fill.value_or(palette.surface()));
        else
            nearBorder += exposed;
    }
    if (nearBorder.isEmpty())
        return;
    painter.setClipRegion(nearBorder);
    paintStudioSurface(painter, QRectF(rect()), m_radius, palette, fill);
}

} // namespace quillmere
