/*
 * Draws a scroll bar as a filled track with a rounded thumb, while QScrollBar keeps the scrolling
 * and the style decides where the slider sits. paintEvent gets the slider rectangle from the
 * style, and paintPaletteScrollBar insets it and draws it as a capsule. knobRect takes the same
 * steps without painting, so it matches the thumb whenever one is drawn.
 */
#include "design/controls/PaletteScroller.h"

#include "design/theme/StudioSurfaces.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace quillmere {

QRectF paletteScrollerKnob(const QRect& bounds, const QRect& knob)
{
    // Judged by shape, as no orientation is passed in; square bounds count as horizontal.
    const bool vertical = bounds.width() < bounds.height();
    // In a bar 16 by 200, a knob at (0, 40) sized 16 by 60 becomes (3, 41) sized 10 by 58.
    const QRectF inset = vertical ? QRectF(knob).adjusted(3, 1, -3, -1) : QRectF(knob).adjusted(1, 3, -1, -3);
    // A knob 6 wide in a vertical bar has no width left, and the empty result tells the painter to
    // draw no thumb.
    if (inset.width() <= 0 || inset.height() <= 0)
        return {};
    return inset;
}

void paintPaletteScrollBar(QPainter& painter, const QRect& bounds, const QRect& knob, bool enabled,
    const QColor& track, const QColor& thumb)
{
    // Scroll bars here are always shown (the legacy style), so the track is filled.
    painter.fillRect(bounds, track);
    if (!enabled)
        return;
    const QRectF shape = paletteScrollerKnob(bounds, knob);
    if (shape.isEmpty())
        return;
    // The painter belongs to the caller, so its pen, brush and render hints are put back
    // afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawPath(studioCapsule(shape));
    painter.restore();
}

PaletteScroller::PaletteScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

bool PaletteScroller::apply(const QColor& track, const QColor& thumb)
{
    if (track == m_track && thumb == m_thumb)
        return false;
    m_track = track;
    m_thumb = thumb;
    update();
    return true;
}

QRectF PaletteScroller::knobRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    return paletteScrollerKnob(rect(), knob);
}

QSize PaletteScroller::sizeHint() const
{
    const QSize base = QScrollBar::sizeHint();
    // Only the thickness is fixed; the length still comes from the standard hint.
    return orientation() == Qt::Vertical ? QSize(studioScrollBarThickness, base.height())
                                         : QSize(base.width(), studioScrollBarThickness);
}

void PaletteScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    paintPaletteScrollBar(painter, rect(), knob, isEnabled() && isScrollable(), m_track, m_thumb);
}

} // namespace quillmere
