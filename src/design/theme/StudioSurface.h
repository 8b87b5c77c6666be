#pragma once
// A card: a widget that paints the card surface behind its children.

#include "design/theme/StudioPalette.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace quillmere {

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
    // The corners of a card of this radius and these colours, drawn once on a clear ground.
    static const QImage& cornerImage(qreal radius, int corner, const StudioPalette& palette, const std::optional<QColor>& fill,
                                     qreal dpr);

    qreal m_radius;
    std::optional<StudioRole> m_fill;
};

} // namespace quillmere
