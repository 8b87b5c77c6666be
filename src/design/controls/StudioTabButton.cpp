/*
 * Measures and paints a pill holding an optional mark, a title and an optional count in a row.
 * setContent stores what is shown and setCurrent the chosen state; a change of either can alter
 * the width, so updateGeometry follows. sizeHint adds up the same fonts, spacings and padding that
 * paintEvent steps through, so a change to one needs the same change in the other.
 */
#include "design/controls/StudioTabButton.h"

#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QLocale>
#include <QPainter>

namespace quillmere {

namespace {

constexpr int contentSpacing = 6;
constexpr int horizontalPadding = 10;
constexpr int markSize = 14;

QFont titleFont(bool current)
{
    return QuillmereTypography::interfaceFont(13, current ? QFont::DemiBold : QFont::Normal);
}

QFont countFont() { return QuillmereTypography::interfaceFont(11); }

} // namespace

StudioTabButton::StudioTabButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true); // carries the selected trait for accessibility
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StudioTabButton::setContent(const QString& label, std::optional<int> count, std::optional<QString> platform)
{
    setText(label);
    setShortcut({}); // the title is drawn as written, so an "&" in it marks no Alt shortcut
    setAccessibleName(label);
    // A count of 0 is shown as a number; only an absent count leaves the text empty, which drops
    // its space in sizeHint and paintEvent.
    m_countText = count ? QLocale().toString(*count) : QString();
    m_platform = std::move(platform);
    updateGeometry();
    update();
}

bool StudioTabButton::setCurrent(bool current)
{
    // A click toggles the checked state without touching m_current, so both are compared: a click
    // on the current tab unchecks it, and this call must check it again.
    if (current == m_current && isChecked() == current)
        return false;
    m_current = current;
    setChecked(current);
    updateGeometry();
    update();
    return true;
}

QSize StudioTabButton::sizeHint() const
{
    // A title 40 wide with a mark and a count 12 wide gives 20 + 40 + 20 + 18 = 98.
    int width = horizontalPadding * 2 + QFontMetrics(titleFont(m_current)).horizontalAdvance(text());
    if (m_platform)
        width += markSize + contentSpacing;
    if (!m_countText.isEmpty())
        width += contentSpacing + QFontMetrics(countFont()).horizontalAdvance(m_countText);
    const int height = std::max(minimumHeight, QFontMetrics(titleFont(m_current)).height() + 8);
    return {width, height};
}

bool StudioTabButton::hitButton(const QPoint& pos) const { return studioCapsule(QRectF(rect())).contains(pos); }

void StudioTabButton::paintEvent(QPaintEvent*)
{
    const StudioPalette palette = studioPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<QColor> tint =
        m_current ? std::optional<QColor>(withOpacity(palette.accent(), 0.2)) : std::nullopt;
    const auto inputs = studioControlGlass(palette, isEnabled(), studioReduceTransparency(), tint, true, false);
    paintStudioActionSurface(painter, QRectF(rect()), palette, inputs);
    // Set after the surface is painted, so a press dims the mark, title and count but not the pill
    // behind them.
    if (isDown())
        painter.setOpacity(0.82);

    qreal x = horizontalPadding;
    if (m_platform) {
        PlatformMark::paint(painter, QRectF(x, (height() - markSize) / 2.0, markSize, markSize), *m_platform,
                            QStringLiteral("newspaper"), palette.icon());
        x += markSize + contentSpacing;
    }
    painter.setFont(titleFont(m_current));
    painter.setPen(palette.ink());
    const int titleWidth = painter.fontMetrics().horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += titleWidth + contentSpacing;
    if (!m_countText.isEmpty()) {
        painter.setFont(countFont());
        painter.setPen(palette.muted());
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_countText);
    }
}

} // namespace quillmere
