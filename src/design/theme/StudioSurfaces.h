#pragma once
// The materials cards and controls are drawn on: the card surface, the paper control, the capsule
// behind every control and the control-glass inputs, and the system settings that change them.

#include "design/theme/StudioPalette.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include <optional>

class QPainter;

namespace quillmere {

// The system setting that asks for less transparency. Linux desktops do not publish one, so it is
// off unless set (tests turn it on).
bool studioReduceTransparency();
void setStudioReduceTransparency(bool on);

// The system setting that asks for reduced motion; off unless set.
bool studioReduceMotion();
void setStudioReduceMotion(bool on);

QPainterPath studioCapsule(const QRectF& rect);
QPainterPath studioRoundedRect(const QRectF& rect, qreal radius);
// The shape pulled in by half a pixel, so that a 1-pixel pen draws just inside the edge.
QPainterPath studioInsideBorder(const QRectF& rect, qreal radius);

// Card: `fill` (or the palette's surface) with a 1-point `rule` border inside the edge.
void paintStudioSurface(QPainter& painter, const QRectF& rect, qreal radius, const StudioPalette& palette,
    std::optional<QColor> fill = std::nullopt);

// The paper theme's control: `fill`, a highlight from `surface` at 20 % at the top fading to clear
// (left out when reduce transparency is on), and a `rule` border.
void paintPaperControl(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
    const StudioPalette& palette, bool reduceTransparency);

struct StudioActionSurfaceInputs {
    std::optional<QColor> tint;
    QColor fill;
    QColor line;
    bool interactive = false;
    bool reduceTransparency = false;
    bool operator==(const StudioActionSurfaceInputs&) const = default;
};

enum class StudioSurfaceLook { paperControl, flat, glass };

// Which look an action surface takes. This platform has no glass material, so every theme but
// paper takes the flat capsule.
StudioSurfaceLook studioActionSurfaceLook(const StudioPalette& palette, const StudioActionSurfaceInputs& inputs);

// The capsule behind a control.
void paintStudioActionSurface(QPainter& painter, const QRectF& rect, const StudioPalette& palette,
    const StudioActionSurfaceInputs& inputs);

// The surface inputs of a control's capsule from its enabled state and whether it takes text.
StudioActionSurfaceInputs studioControlGlass(const StudioPalette& palette, bool enabled, bool reduceTransparency,
    std::optional<QColor> tint, bool interactive, bool isInput);

} // namespace quillmere
