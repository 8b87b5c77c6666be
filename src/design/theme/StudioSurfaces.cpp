/*
 * Builds rounded outlines and paints cards and control capsules from them. For a control,
 * studioControlGlass turns its state into colours, and paintStudioActionSurface takes those, asks
 * studioActionSurfaceLook which look the theme calls for and draws it. Each painting function
 * saves the painter and restores it before returning, so the caller's pen, brush and hints
 * survive. The two settings are plain process-wide flags: their setters store the value and
 * repaint nothing.
 */
#include "design/theme/StudioSurfaces.h"

#include <QLinearGradient>
#include <QPainter>

namespace quillmere {

namespace {
bool reduceTransparencySetting = false;
bool reduceMotionSetting = false;
} // namespace

bool studioReduceMotion()
{
    return reduceMotionSetting;
}

void setStudioReduceMotion(bool on)
{
    reduceMotionSetting = on;
}

bool studioReduceTransparency()
{
    return reduceTransparencySetting;
}

void setStudioReduceTransparency(bool on)
{
    reduceTransparencySetting = on;
}

QPainterPath studioRoundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // Half the shorter side is the largest radius that fits, so a 100 by 20 rect asked for 14 gets
    // 10. A negative radius becomes 0, which gives square corners.
    const qreal r = qBound<qreal>(0, radius, qMin(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath studioCapsule(const QRectF& rect)
{
    return studioRoundedRect(rect, qMin(rect.width(), rect.height()) / 2);
}

QPainterPath studioInsideBorder(const QRectF& rect, qreal radius)
{
    // The radius shrinks by the same half pixel as the rect, which keeps the curve parallel to the
    // outer edge: 14 becomes 13.5.
    return studioRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), qMax<qreal>(0, radius - 0.5));
}

void paintStudioSurface(QPainter& painter, const QRectF& rect, qreal radius, const StudioPalette& palette,
    std::optional<QColor> fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill.value_or(palette.surface()));
    painter.drawPath(studioRoundedRect(rect, radius));
    // The one-pixel border inside the edge, filled as the ring between the edge and a rounded rect
    // one pixel in: the same pixels as stroking the path between them, without the stroker, which
    // made painting a large surface several times dearer.
    QPainterPath ring = studioRoundedRect(rect, radius);
    ring.addPath(studioRoundedRect(rect.adjusted(1, 1, -1, -1), qMax<qreal>(0, radius - 1)));
    // With the odd-even rule the area inside both outlines is left out, so only the ring is
    // painted. Both outlines run the same way round, so a winding fill would cover the whole card
    // in the rule colour.
    ring.setFillRule(Qt::OddEvenFill);
    painter.setBrush(palette.rule());
    painter.drawPath(ring);
    painter.restore();
}

void paintPaperControl(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
    const StudioPalette& palette, bool reduceTransparency)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = studioRoundedRect(rect, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape);
    if (!reduceTransparency) {
        QLinearGradient highlight(rect.topLeft(), rect.bottomLeft());
        highlight.setColorAt(0, withOpacity(palette.surface(), 0.20));
        highlight.setColorAt(1, Qt::transparent);
        painter.setBrush(highlight);
        painter.drawPath(shape);
    }
    // The brush still holds the fill or the highlight here. Without clearing it, drawing the
    // border path would paint that over the control a second time.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.rule(), 1));
    painter.drawPath(studioInsideBorder(rect, radius));
    painter.restore();
}

StudioSurfaceLook studioActionSurfaceLook(const StudioPalette& palette, const StudioActionSurfaceInputs&)
{
    return palette.theme == StudioTheme::paper ? StudioSurfaceLook::paperControl : StudioSurfaceLook::flat;
}

void paintStudioActionSurface(QPainter& painter, const QRectF& rect, const StudioPalette& palette,
    const StudioActionSurfaceInputs& inputs)
{
    // The same half of the shorter side that studioCapsule uses, so border and fill share their
    // curve: an 80 by 24 control gets 12, and its border 11.5.
    const qreal radius = qMin(rect.width(), rect.height()) / 2;
    switch (studioActionSurfaceLook(palette, inputs)) {
    case StudioSurfaceLook::paperControl:
        // The highlight follows the system setting, not the control's own flag.
        paintPaperControl(painter, rect, radius, inputs.fill, palette, studioReduceTransparency());
        return;
    case StudioSurfaceLook::flat:
    // studioActionSurfaceLook returns only the other two looks; glass shares the flat drawing so
    // that the switch covers each value.
    case StudioSurfaceLook::glass:
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(inputs.fill);
        painter.drawPath(studioCapsule(rect));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(inputs.line, 1));
        painter.drawPath(studioInsideBorder(rect, radius));
        painter.restore();
        return;
    }
}

StudioActionSurfaceInputs studioControlGlass(const StudioPalette& palette, bool enabled, bool reduceTransparency,
    std::optional<QColor> tint, bool interactive, bool isInput)
{
    const bool paperTheme = palette.theme == StudioTheme::paper;
    // Only the paper theme tells text inputs from other controls; elsewhere both start from the
    // surface colour.
    const QColor base = (isInput && paperTheme) ? palette.paper() : (paperTheme ? palette.control() : palette.surface());
    StudioActionSurfaceInputs inputs;
    inputs.tint = enabled ? tint : std::nullopt;
    // A disabled control loses its tint and takes the control colour in every theme, even when it
    // is a text input.
    inputs.fill = enabled ? tint.value_or(base) : palette.control();
    inputs.line = palette.rule();
    inputs.interactive = interactive && enabled;
    inputs.reduceTransparency = reduceTransparency || !enabled;
    return inputs;
}

} // namespace quillmere
