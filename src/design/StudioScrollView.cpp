/*
 * Provides a scroll area whose bars are painted in the app's palette colours. StudioScrollView
 * swaps the standard bar of each scrolling axis for a PaletteScroller, then hands it the track and
 * thumb colours. updateScrollbars() does both and runs on construction, on a new track role, on
 * palette or parent changes and on each show. Repeating it is cheap, because replace() leaves a
 * bar that is already a PaletteScroller and apply() ignores unchanged colours.
 */
#include "design/StudioScrollView.h"

#include "design/StudioSurfaces.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionSlider>

namespace quillmere {

QRectF paletteScrollerKnob(const QRect& bounds, const QRect& knob)
{
    // The bar's shape decides the direction, and a square one counts as horizontal. The knob loses
    // 3 on each side across the bar and 1 at each end: in a vertical bar, 14 by 40 becomes 8 by
    // 38. One only 6 wide has nothing left and yields an empty rectangle.
    const bool vertical = bounds.width() < bounds.height();
    const QRectF inset = vertical ? QRectF(knob).adjusted(3, 1, -3, -1) : QRectF(knob).adjusted(1, 3, -1, -3);
    if (inset.width() <= 0 || inset.height() <= 0)
        return {};
    return inset;
}

void paintPaletteScrollBar(QPainter& painter, const QRect& bounds, const QRect& knob, bool enabled,
    const QColor& track, const QColor& thumb)
{
    // Scroll bars here are always shown (the legacy style), so the track is filled.
    painter.fillRect(bounds, track);
    // A bar that is disabled or has nothing to scroll shows its bare track, keeping its room
    // without offering a knob.
    if (!enabled)
        return;
    const QRectF shape = paletteScrollerKnob(bounds, knob);
    if (shape.isEmpty())
        return;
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
    // Returns whether anything changed, and schedules a repaint only then.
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
    // Asks the style for the slider just as paintEvent() does, so the rectangle returned is the
    // one painted.
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    return paletteScrollerKnob(rect(), knob);
}

QSize PaletteScroller::sizeHint() const
{
    const QSize base = QScrollBar::sizeHint();
    // Only the thickness is replaced; the length along the bar still comes from the style.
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

StudioScrollView::StudioScrollView(Qt::Orientations axes, QWidget* parent)
    : QScrollArea(parent)
    , m_axes(axes)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The bars of the scrolling axes always keep their room beside the content.
    setVerticalScrollBarPolicy(axes & Qt::Vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(axes & Qt::Horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    updateScrollbars();
}

void StudioScrollView::setTrack(std::optional<StudioRole> track)
{
    m_track = track;
    updateScrollbars();
}

void StudioScrollView::setContent(QWidget* content)
{
    setWidget(content);
    // QScrollArea::setWidget() turns the widget's background filling on, so it has to be switched
    // off afterwards or the content would cover what lies behind the view.
    if (content)
        content->setAutoFillBackground(false);
}

PaletteScroller* StudioScrollView::verticalScroller() const
{
    // Null for an axis that does not scroll, since that one keeps its standard bar.
    return qobject_cast<PaletteScroller*>(verticalScrollBar());
}

PaletteScroller* StudioScrollView::horizontalScroller() const
{
    return qobject_cast<PaletteScroller*>(horizontalScrollBar());
}

void StudioScrollView::replace(Qt::Orientation orientation)
{
    QScrollBar* old = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    if (qobject_cast<PaletteScroller*>(old))
        return;
    auto* scroller = new PaletteScroller(orientation);
    if (old) {
        // Keep the position and behaviour of the bar it replaces.
        scroller->setRange(old->minimum(), old->maximum());
        scroller->setPageStep(old->pageStep());
        scroller->setSingleStep(old->singleStep());
        // Must follow setRange(), because a value is clamped to the range in force: on a new bar's
        // default range of 0 to 99, a position of 120 would end up as 99.
        scroller->setValue(old->value());
        scroller->setEnabled(old->isEnabled());
    }
    // The scroll area takes ownership of the new bar and deletes the old one, so everything needed
    // from the old bar is read before this.
    if (orientation == Qt::Vertical)
        setVerticalScrollBar(scroller);
    else
        setHorizontalScrollBar(scroller);
}

void StudioScrollView::updateScrollbars()
{
    const StudioPalette palette = studioPaletteOf(this);
    // Without a track role of its own, the bar blends into the canvas colour.
    const QColor track = m_track ? palette.color(*m_track) : palette.canvas();
    for (Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        if (!(m_axes & orientation))
            continue;
        replace(orientation);
        auto* scroller = orientation == Qt::Vertical ? verticalScroller() : horizontalScroller();
        if (scroller)
            scroller->apply(track, palette.outline());
    }
}

void StudioScrollView::changeEvent(QEvent* event)
{
    // The base class handles the event first. apply() sets no widget palette, so recolouring the
    // bars from here does not trigger another palette change.
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        updateScrollbars();
}

void StudioScrollView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    updateScrollbars();
}

} // namespace quillmere
