/*
 * Paints a title, an optional symbol and an arrow as one clickable link. The public constructor
 * passes an empty symbol; a subclass can supply one through the protected constructor. sizeHint
 * and paintEvent add up the same parts, so a change to the spacing or the label in one needs the
 * same change in the other.
 */
#include "design/controls/StudioExternalLink.h"

#include "design/controls/StudioLabelStyle.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/controls/StudioExternalArrow.h"
#include "design/controls/StudioLinks.h"

#include <QFontMetrics>
#include <QPainter>

namespace quillmere {

StudioExternalLink::StudioExternalLink(const QString& title, const QUrl& destination, QWidget* parent)
    : StudioExternalLink(title, QString(), destination, parent)
{
}

StudioExternalLink::StudioExternalLink(const QString& title, const QString& symbol, const QUrl& destination, QWidget* parent)
    : QAbstractButton(parent)
    , m_destination(destination)
    , m_symbol(symbol)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { StudioLinks::open(m_destination); });
}

QSize StudioExternalLink::sizeHint() const
{
    const std::optional<StudioImage> image = m_symbol.isEmpty() ? std::nullopt : std::optional(StudioImage::symbol(m_symbol));
    // A label 80 wide gives 80 + 7 + 10 = 97.
    const int width = studioLabelWidth(image, text(), font()) + studioLinkSpacing + studioExternalArrowSize;
    return {width, qMax(studioLabelIconSize, QFontMetrics(font()).height())};
}

void StudioExternalLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    // Chosen by the same test as in sizeHint, so that the label fits the width reserved for it;
    // having an image also decides the colours.
    const std::optional<StudioImage> image = m_symbol.isEmpty() ? std::nullopt : std::optional(StudioImage::symbol(m_symbol));
    // A link's text takes the tint; a labelled link follows the label style.
    const StudioLabelColors colors = image ? studioIconLabelColors(palette, false, !isEnabled())
                                           : StudioLabelColors{palette.icon(), isEnabled() ? palette.accent() : palette.disabled()};
    // Set before anything is drawn, so that label and arrow dim together while the link is held
    // down.
    painter.setOpacity(isDown() ? 0.82 : 1.0);
    const int labelWidth = studioLabelWidth(image, text(), font());
    paintStudioLabel(painter, QRect(0, 0, labelWidth, height()), image, text(), colors, font());
    // After a label 80 wide the arrow runs from 87 to 97, the end of the hinted width. Dividing by
    // 2.0 keeps half points: at height 17 it starts 3.5 down.
    const QRectF arrow(labelWidth + studioLinkSpacing, (height() - studioExternalArrowSize) / 2.0, studioExternalArrowSize, studioExternalArrowSize);
    StudioIcons::paint(painter, arrow, QStringLiteral("arrow.up.right"), palette.icon());
}

} // namespace quillmere
