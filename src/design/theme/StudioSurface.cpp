#include "design/theme/StudioSurface.h"

#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

#include <array>
#include <cmath>
#include <vector>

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
    // Typing repaints most of a card. Away from the rounded corners the surface is its plain fill
    // with the border's one pixel along each edge, which two filled rectangles give exactly; the
    // corners are drawn once for the card's radius and colours and copied from then on.
    const QRect area = rect();
    const int corner = int(std::ceil(m_radius)) + 1;
    const std::array<QRect, 4> cornerRects = {QRect(area.topLeft(), QSize(corner, corner)),
                                              QRect(area.right() - corner + 1, area.top(), corner, corner),
                                              QRect(area.left(), area.bottom() - corner + 1, corner, corner),
                                              QRect(area.right() - corner + 1, area.bottom() - corner + 1, corner, corner)};
    QRegion corners;
    for (const QRect& square : cornerRects)
        corners += square;
    const QRegion exposed = event->region();
    const QRegion straight = exposed - corners;
    const QColor plain = fill.value_or(palette.surface());
    for (const QRect& piece : straight)
        painter.fillRect(piece, plain);
    for (const QRect& piece : straight & (QRegion(area) - area.adjusted(1, 1, -1, -1)))
        painter.fillRect(piece, palette.rule());
    if (!exposed.intersects(corners))
        return;
    painter.setClipRegion(exposed & corners);
    // A card too small for its corners to stay apart, or painted where its pixels do not fall on
    // whole device pixels (where a copied corner could sit a fraction of a pixel off), is painted
    // whole. The device transform holds the pixel ratio of wherever the card is painted.
    const QTransform device = painter.deviceTransform();
    const qreal dpr = device.m11();
    const auto whole = [](qreal value) { return value == std::round(value); };
    const bool copies = device.type() <= QTransform::TxScale && device.m22() == dpr && dpr >= 1 && whole(dpr)
        && whole(device.dx()) && whole(device.dy());
    if (area.width() < 2 * corner || area.height() < 2 * corner || !copies) {
        paintStudioSurface(painter, QRectF(area), m_radius, palette, fill);
        return;
    }
    const QImage& drawn = cornerImage(m_radius, corner, palette, fill, dpr);
    // The drawing is a card `2 * corner + 2` wide: its far corners start `corner + 2` in.
    const int far = corner + 2;
    const std::array<QPoint, 4> sources = {QPoint(0, 0), QPoint(far, 0), QPoint(0, far), QPoint(far, far)};
    for (size_t i = 0; i < cornerRects.size(); ++i) {
        const QRect target = cornerRects[i];
        if (exposed.intersects(target))
            painter.drawImage(target, drawn, QRectF(QPointF(sources[i]) * dpr, QSizeF(target.size()) * dpr));
    }
}

const QImage& StudioSurface::cornerImage(qreal radius, int corner, const StudioPalette& palette, const std::optional<QColor>& fill,
                                         qreal dpr)
{
    // Kept per radius, colours and pixel ratio: a window has a handful.
    struct Drawn {
        qreal radius;
        QRgb fill;
        QRgb rule;
        qreal dpr;
        QImage image;
    };
    static std::vector<Drawn> drawn;
    const QColor filled = fill.value_or(palette.surface());
    const QRgb fillColour = filled.rgba();
    const QRgb ruleColour = palette.rule().rgba();
    for (const Drawn& known : drawn)
        if (known.radius == radius && known.fill == fillColour && known.rule == ruleColour && known.dpr == dpr)
            return known.image;
    // A card just large enough that its corners stay apart, painted as a whole card is, on nothing.
    const int side = 2 * corner + 2;
    QImage image(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintStudioSurface(painter, QRectF(0, 0, side, side), radius, palette, filled);
    }
    if (drawn.size() >= 32)
        drawn.erase(drawn.begin());
    drawn.push_back(Drawn{radius, fillColour, ruleColour, dpr, std::move(image)});
    return drawn.back().image;
}

} // namespace quillmere
