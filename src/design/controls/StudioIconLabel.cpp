/*
 * Keeps an optional icon and a title and paints them through the shared label style. Each setter
 * stores its value and schedules a repaint, and those that can change the width also ask the
 * layout to measure again. Colours are looked up while painting, so no copy of them can go stale.
 */
#include "design/controls/StudioIconLabel.h"

#include <QPainter>

namespace quillmere {

StudioIconLabel::StudioIconLabel(std::optional<StudioImage> image, const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_image(std::move(image))
    , m_text(text)
{
    setAccessibleName(text);
}

void StudioIconLabel::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void StudioIconLabel::setImage(std::optional<StudioImage> image)
{
    m_image = std::move(image);
    updateGeometry();
    update();
}

void StudioIconLabel::setInverted(bool on)
{
    m_inverted = on;
    update();
}

void StudioIconLabel::setMuted(bool on)
{
    m_muted = on;
    update();
}

StudioLabelColors StudioIconLabel::colors() const
{
    return studioIconLabelColors(studioPaletteOf(this), m_inverted, m_muted);
}

QSize StudioIconLabel::sizeHint() const
{
    // The height is the larger of the 14-pixel icon and the font's line, so a 12-pixel line still
    // gives 14. The contents margins are added outside that, matching the contentsRect() used for
    // painting.
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(studioLabelWidth(m_image, m_text, font()), qMax(studioLabelIconSize, metrics.height()))
        .grownBy(margins);
}

void StudioIconLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A row gives its label padding through the contents margins.
    paintStudioLabel(painter, contentsRect(), m_image, m_text, colors(), font());
}

} // namespace quillmere
