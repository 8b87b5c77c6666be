#pragma once
// The materials cards and controls are drawn on: the card surface, the paper control, the capsule
// behind every control, the control-glass inputs and the 1-point rule.

#include "design/StudioPalette.h"

#include <QPainterPath>
#include <QWidget>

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

// A card: paints the surface behind its children.
class StudioSurface : public QWidget {
    Q_OBJECT
public:
    explicit StudioSurface(qreal radius = 14, QWidget* parent = nullptr);
    void setRadius(qreal radius);
    qreal radius() const { return m_radius; }
    // A role to fill with instead of `surface`.
    void setFill(std::optional<StudioRole> fill);
    std::optional<StudioRole> fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
    std::optional<StudioRole> m_fill;
};

// A 1-point divider in the `rule` colour.
class StudioRule final : public QWidget {
    Q_OBJECT
public:
    explicit StudioRule(Qt::Orientation axis = Qt::Horizontal, QWidget* parent = nullptr);
    Qt::Orientation axis() const { return m_axis; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_axis;
};

} // namespace quillmere
