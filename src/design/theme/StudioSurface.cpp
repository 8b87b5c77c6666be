#include "design/theme/StudioSurface.h"

#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QPainter>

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

void StudioSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const StudioPalette palette = studioPaletteOf(this);
    std::optional<QColor> fill;
    if (m_fill)
        fill = palette.color(*m_fill);
    paintStudioSurface(painter, QRectF(rect()), m_radius, palette, fill);
}

} // namespace quillmere
