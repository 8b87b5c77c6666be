/*
 * Gives a scroll area bars in the palette's colours and helps lists that sit inside a scrolling
 * page. updateScrollbars() swaps the standard bar of each scrolling axis for a PaletteScroller
 * once, and after that only recolours it. It runs on construction, on a new track, when the
 * palette or parent changes and on show, which keeps the colours current. A list set up by
 * setUpPageList() shows no bars of its own, so scrollPageTo() brings its rows into view by moving
 * the page.
 */
#include "design/controls/StudioScrollView.h"

#include "design/controls/PaletteScroller.h"

#include <QEvent>
#include <QListView>
#include <QMouseEvent>

namespace quillmere {

void setUpPageList(QListView& list)
{
    list.setMovement(QListView::Static);
    list.setSelectionMode(QAbstractItemView::NoSelection);
    list.setFrameShape(QFrame::NoFrame);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    list.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    list.viewport()->setAutoFillBackground(false);
}

std::optional<QPoint> releasedLeftClick(const QEvent& event)
{
    // The type has to be tested before the static cast below, which checks nothing at run time.
    if (event.type() != QEvent::MouseButtonRelease)
        return std::nullopt;
    const auto& mouse = static_cast<const QMouseEvent&>(event);
    if (mouse.button() != Qt::LeftButton)
        return std::nullopt;
    return mouse.position().toPoint();
}

void scrollPageTo(const QWidget& widget, const QRect& rect)
{
    for (QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(parent);
        // An area counts only when the widget lies inside its content, because mapTo() needs an
        // ancestor to map to.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(&widget))
            continue;
        const QPoint topLeft = widget.mapTo(area->widget(), rect.topLeft());
        // ensureVisible() takes a point and margins around it, so the centre and half sizes cover
        // the whole rectangle: a 200 by 40 row at (0, 400) becomes the point (100, 420) with
        // margins 100 and 20.
        area->ensureVisible(topLeft.x() + rect.width() / 2, topLeft.y() + rect.height() / 2, rect.width() / 2,
                            rect.height() / 2);
        return;
    }
}

StudioScrollView::StudioScrollView(Qt::Orientations axes, QWidget* parent)
    : QScrollArea(parent)
    , m_axes(axes)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Tab goes from control to control, never to the page around them; the keys a control leaves
    // (Page Up, Page Down, the arrows a button passes on) still reach the view and scroll it.
    setFocusPolicy(Qt::NoFocus);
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
    // This must follow setWidget(), which turns the content's background fill on.
    if (content)
        content->setAutoFillBackground(false);
}

PaletteScroller* StudioScrollView::verticalScroller() const
{
    return qobject_cast<PaletteScroller*>(verticalScrollBar());
}

PaletteScroller* StudioScrollView::horizontalScroller() const
{
    return qobject_cast<PaletteScroller*>(horizontalScrollBar());
}

void StudioScrollView::replace(Qt::Orientation orientation)
{
    QScrollBar* old = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    // A bar already swapped is kept, so repeated calls do not disturb the scroll position.
    if (qobject_cast<PaletteScroller*>(old))
        return;
    auto* scroller = new PaletteScroller(orientation);
    // Qt deletes the old bar once the new one is set, so its state is copied over beforehand.
    if (old) {
        // Keep the position and behaviour of the bar it replaces.
        scroller->setRange(old->minimum(), old->maximum());
        scroller->setPageStep(old->pageStep());
        scroller->setSingleStep(old->singleStep());
        // The value goes in after the range because a scroll bar clamps it: under the default
        // range of 0 to 99 a position of 400 would be lost.
        scroller->setValue(old->value());
        scroller->setEnabled(old->isEnabled());
    }
    if (orientation == Qt::Vertical)
        setVerticalScrollBar(scroller);
    else
        setHorizontalScrollBar(scroller);
}

void StudioScrollView::updateScrollbars()
{
    const StudioPalette palette = studioPaletteOf(this);
    const QColor track = m_track ? palette.color(*m_track) : palette.canvas();
    for (Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        // An axis that does not scroll keeps its standard bar, which the policy hides.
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
