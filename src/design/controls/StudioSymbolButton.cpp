/*
 * Draws one symbol centred in a fixed-size button that takes its clicks and pressed state from
 * QAbstractButton.
 */
#include "design/controls/StudioSymbolButton.h"

#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"

#include <QPainter>

namespace quillmere {

StudioSymbolButton::StudioSymbolButton(const QString& symbol, const QString& label, QSize size, qreal symbolSize,
                                       QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_symbolSize(symbolSize)
{
    setAccessibleName(label);
    setToolTip(label);
    setFixedSize(size);
    // The Tab key gives it the focus but a click does not, so a click leaves the focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void StudioSymbolButton::paintEvent(QPaintEvent*)
{
    const StudioPalette palette = studioPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.82);
    const qreal side = m_symbolSize;
    // Centred in fractions of a pixel: a symbol of 10 in a button 25 wide starts at 7.5.
    const QRectF symbol((width() - side) / 2, (height() - side) / 2, side, side);
    StudioIcons::paint(painter, symbol, m_symbol, isEnabled() ? palette.icon() : palette.disabled());
}

} // namespace quillmere
