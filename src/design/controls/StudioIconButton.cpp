/*
 * Paints a symbol on a control surface in a fixed square and accepts the mouse only within the
 * circle inscribed in it. No text is drawn, so the title reaches people through the tooltip and
 * the accessible name.
 */
#include "design/controls/StudioIconButton.h"

#include "design/controls/StudioActionLook.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmere {

namespace {

// A disabled button can still be set down from code; it must not look pressed then.
bool shownPressed(const QAbstractButton& button)
{
    return button.isEnabled() && button.isDown();
}

} // namespace

StudioIconButton::StudioIconButton(const QString& symbol, int size, const QString& title, QWidget* parent)
    : QPushButton(parent)
    , m_symbol(symbol)
    , m_size(size)
{
    setFixedSize(size, size);
    setAccessibleName(title);
    setToolTip(title);
}

void StudioIconButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void StudioIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    painter.setOpacity(shownPressed(*this) ? studioPressedOpacity : 1.0);
    const auto inputs = studioControlGlass(palette, isEnabled(), studioReduceTransparency(), std::nullopt, true, false);
    paintStudioActionSurface(painter, QRectF(rect()), palette, inputs);
    // The symbol at the size of 13-point semibold text.
    const qreal glyph = 15;
    QRectF iconRect(0, 0, glyph, glyph);
    // In a button of size 30 the symbol covers 7.5 to 22.5 both ways.
    iconRect.moveCenter(QRectF(rect()).center());
    StudioIcons::paint(painter, iconRect, m_symbol, isEnabled() ? palette.icon() : palette.disabled(), 2.5);
}

bool StudioIconButton::hitButton(const QPoint& pos) const
{
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    return circle.contains(QPointF(pos));
}

} // namespace quillmere
