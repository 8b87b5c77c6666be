/*
 * Shows the idea cards as a grid in a list view: the delegate sizes, paints and hit-tests them,
 * and the view picks the columns and keeps the scroll position steady. A card is first listed at
 * an estimated height. settleNearCards() lays out the cards within one screen of the visible part
 * exactly, after each layout, scroll or resize, and moves the scroll bar so that what the user
 * looks at stays put. Both classes share the delegate's cache, which starts afresh for a card
 * whose revision or column width has changed.
 */
#include "ideas/ui/IdeaCardDelegate.h"

#include "design/controls/StudioActionLook.h"
#include "design/controls/StudioLabelStyle.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"
#include "ideas/ui/IdeaCardModel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace quillmere::ideas {

namespace {

// The narrowest column when there is more than one; a list narrower than this still gets a single
// column of its own width.
constexpr int minimumColumn = 320;

// Null for an invalid index as well as for one of another model, so this one test covers both.
const IdeaCardModel* modelOf(const QModelIndex& index) { return qobject_cast<const IdeaCardModel*>(index.model()); }

void drawLines(QPainter& painter, const QRect& rect, const QStringList& lines, const QFont& font, const QColor& color,
               int lineGap)
{
    if (lines.isEmpty())
        return;
    painter.setFont(font);
    painter.setPen(color);
    // Has to step exactly as textBlock() reckoned the height, line spacing plus gap, or the lines
    // would drift out of their rectangle. AlignLeading follows the layout direction that paint()
    // sets on the painter.
    const int lineHeight = QFontMetrics(font).lineSpacing();
    int y = rect.top();
    for (const QString& line : lines) {
        painter.drawText(QRect(rect.left(), y, rect.width(), lineHeight), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        y += lineHeight + lineGap;
    }
}

} // namespace

IdeaCardDelegate::IdeaCardDelegate(IdeaCardView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

IdeaCardDelegate::Cached& IdeaCardDelegate::cached(const QModelIndex& index) const
{
    // Needs an index of an IdeaCardModel; paint(), sizeHint(), settle() and editorEvent() test for
    // that before they get here.
    const IdeaCardModel* model = modelOf(index);
    const quint64 revision = model->revision(index.row());
    const int width = m_view->columnWidth();
    // Keyed by the idea's id and not by its row, so an entry stays with its card when rows move.
    Cached& entry = m_cache[model->card(index.row()).idea.id()];
    // A refill also clears `settled`: a changed card goes back to its estimate until settle() is
    // called for it again.
    if (entry.revision != revision || entry.width != width)
        entry = Cached{revision, width, std::nullopt, std::nullopt, false};
    return entry;
}

const IdeaCardGeometry& IdeaCardDelegate::geometry(const QModelIndex& index) const
{
    Cached& entry = cached(index);
    // Laying a card out here, to paint it for instance, does not change its listed height. Only
    // settle() does that, because the list must then lay its items out again.
    if (!entry.geometry) {
        const IdeaCardModel* model = modelOf(index);
        entry.geometry = layoutIdeaCard(model->card(index.row()), model->isExpanded(index.row()), entry.width);
    }
    return *entry.geometry;
}

int IdeaCardDelegate::listedHeight(const QModelIndex& index) const
{
    Cached& entry = cached(index);
    if (entry.settled)
        return geometry(index).height;
    if (!entry.estimate) {
        const IdeaCardModel* model = modelOf(index);
        entry.estimate = estimatedIdeaCardHeight(model->card(index.row()), model->isExpanded(index.row()), entry.width);
    }
    return *entry.estimate;
}

bool IdeaCardDelegate::isSettled(const QModelIndex& index) const { return modelOf(index) && cached(index).settled; }

bool IdeaCardDelegate::settle(const QModelIndex& index)
{
    if (!modelOf(index) || isSettled(index))
        return false;
    // The old height has to be read before the flag is set, since the flag is what switches
    // listedHeight() from the estimate to the layout. An estimate of 310 against a real 327
    // returns true; an exact estimate returns false and spares the list a new layout.
    const int before = listedHeight(index);
    cached(index).settled = true;
    return listedHeight(index) != before;
}

QSize IdeaCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const IdeaCardModel* model = modelOf(index);
    if (!model)
        return {};
    // Every card of a row is as tall as the row's tallest; the gaps after a card belong to its item.
    const int columns = m_view->columns();
    // Row 7 in three columns belongs to cards 6 to 8, so `first` is 6 and `end` 9. The last row
    // may be short, hence the bound by the row count.
    const int first = index.row() / columns * columns;
    const int end = std::min(model->rowCount(), first + columns);
    int height = 0;
    for (int row = first; row < end; ++row)
        height = std::max(height, listedHeight(model->index(row)));
    const bool lastColumn = index.row() % columns == columns - 1;
    // The last column carries no gap to its right; with one, the items of a full row would be
    // wider than the list and the last would wrap.
    return {m_view->columnWidth() + (lastColumn ? 0 : m_view->spacing()), height + m_view->spacing()};
}

QRect IdeaCardDelegate::cardRect(const QRect& item, Qt::LayoutDirection direction) const
{
    // Takes the gaps that sizeHint() added off again. From right to left, an item from 0 to 329
    // with a card of 320 puts the card at 329 + 1 - 320 = 10, its gap on the left.
    const int width = std::min(item.width(), m_view->columnWidth());
    const int height = std::max(0, item.height() - m_view->spacing());
    // The gap after a card lies on its trailing side.
    const int left = direction == Qt::RightToLeft ? item.right() + 1 - width : item.left();
    return {left, item.top(), width, height};
}

QRect IdeaCardDelegate::place(const QRect& card, const IdeaCardGeometry& geometry, const QRect& local, bool bottom,
                              Qt::LayoutDirection direction)
{
    // Order matters: the stretch and the mirroring work in the card's own coordinates, so the move
    // to the card's corner comes last. In a card 320 wide, a part at 15 and 100 wide is mirrored
    // to 320 - 114 - 1 = 205, which leaves 15 on its right.
    QRect placed = local.translated(0, bottom ? std::max(0, card.height() - geometry.height) : 0);
    if (direction == Qt::RightToLeft)
        placed.moveLeft(card.width() - placed.right() - 1);
    return placed.translated(card.topLeft());
}

std::optional<std::pair<IdeaCardPart, int>> IdeaCardDelegate::partAt(const QModelIndex& index, const QRect& item,
                                                                     const QPoint& at, Qt::LayoutDirection direction) const
{
    const IdeaCardGeometry& card = geometry(index);
    const QRect box = cardRect(item, direction);
    for (const IdeaCardControl& control : card.controls) {
        const QRect rect = place(box, card, control.rect, control.bottom, direction);
        // Buttons answer only inside their rounded shape, the more button and the toggle in their
        // whole rectangle. A point in a button's cut corner, or on a disabled button, finds no
        // part and so counts as the card itself.
        const bool inside = control.part == IdeaCardPart::more || control.part == IdeaCardPart::toggle
            ? rect.contains(at)
            : studioCapsule(QRectF(rect)).contains(QPointF(at));
        if (inside && control.enabled)
            return std::pair{control.part, control.which};
    }
    return std::nullopt;
}

void IdeaCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const IdeaCardModel* model = modelOf(index);
    if (!model)
        return;
    const IdeaCardGeometry& card = geometry(index);
    const StudioPalette palette = studioPaletteOf(option.widget);
    const Qt::LayoutDirection direction = option.direction;
    const QRect box = cardRect(option.rect, direction);
    const bool reduceTransparency = studioReduceTransparency();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(direction);
    paintStudioSurface(*painter, QRectF(box), ideaCardRadius, palette);

    // Painting goes through the same place() as partAt(), so what is drawn and what can be clicked
    // agree, stretched or mirrored.
    const auto at = [&](const QRect& local, bool bottom) { return place(box, card, local, bottom, direction); };
    drawLines(*painter, at(card.title.rect, false), card.title.lines, ideaTitleFont(), palette.ink(), ideaTitleLineGap);
    drawLines(*painter, at(card.text.rect, false), card.text.lines, ideaTextFont(), palette.muted(), ideaTextLineGap);
    drawLines(*painter, at(card.caption.rect, true), card.caption.lines, ideaCaptionFont(), palette.muted(), 0);
    // The same stretch as in place(), worked out by hand because the rule is stored as a height
    // and not as a rectangle. It is symmetrical, so it needs no mirroring.
    const int shift = std::max(0, box.height() - card.height);
    painter->fillRect(QRect(box.left() + 15, box.top() + card.ruleY + shift, box.width() - 30, 1), palette.rule());

    for (const IdeaCardControl& control : card.controls) {
        const QRect rect = at(control.rect, control.bottom);
        const bool pressed = m_pressed && m_pressed->first == index.row() && m_pressed->second == std::pair{control.part, control.which};
        switch (control.part) {
        case IdeaCardPart::toggle:
            paintStudioLabel(*painter, rect, StudioImage::symbol(control.symbol), control.title, {palette.accent(), palette.accent()},
                             ideaToggleFont());
            break;
        case IdeaCardPart::more: {
            // A save of its own keeps the pressed opacity from reaching the controls painted after
            // this one.
            painter->save();
            painter->setOpacity(pressed ? studioPressedOpacity : 1.0);
            paintStudioActionSurface(*painter, QRectF(rect), palette,
                                     studioControlGlass(palette, true, reduceTransparency, std::nullopt, true, false));
            QRectF icon(0, 0, 15, 15);
            icon.moveCenter(QRectF(rect).center());
            StudioIcons::paint(*painter, icon, QStringLiteral("ellipsis"), palette.icon(), 2.5);
            painter->restore();
            break;
        }
        // These are the parts sized by buttonSize(), so the font has to be the one they were
        // measured with.
        default: {
            const StudioActionLook look =
                studioActionLook(palette, control.enabled, pressed, control.prominent, false, false, reduceTransparency);
            const std::optional<StudioImage> image =
                control.symbol.isEmpty() ? std::nullopt : std::optional(StudioImage::symbol(control.symbol));
            paintStudioActionButton(*painter, rect, control.title, palette, look, image, ideaButtonFont(control.prominent));
            break;
        }
        }
    }
    // The card the keyboard's Enter and menu keys act on.
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus())
        paintStudioFocusRing(*painter, QRectF(box), palette, ideaCardRadius);
    painter->restore();
}

bool IdeaCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    // The second press of a quick pair arrives as a double click; counting it as a press lets both
    // clicks work.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !modelOf(index))
        return false;
    const QPoint at = mouse->position().toPoint();
    const std::optional<std::pair<IdeaCardPart, int>> part = partAt(index, option.rect, at, option.direction);
    const bool onCard = cardRect(option.rect, option.direction).contains(at);
    // At most one of the two is set: the part under the press, or the card when the press hit
    // none. Returning false leaves the view to do its own handling of the press.
    if (type != QEvent::MouseButtonRelease) {
        // Like a button: the click counts only where the press began.
        m_pressed.reset();
        m_pressedCard.reset();
        if (part)
            m_pressed = std::pair{index.row(), *part};
        else if (onCard)
            m_pressedCard = index.row();
        m_view->viewport()->update(option.rect);
        return false;
    }
    // Both are cleared at the release whatever it hit, so an abandoned press cannot pair up with a
    // later release.
    const auto pressed = std::exchange(m_pressed, std::nullopt);
    const auto pressedCard = std::exchange(m_pressedCard, std::nullopt);
    m_view->viewport()->update(option.rect);
    if (part && pressed && pressed->first == index.row() && pressed->second == *part) {
        const IdeaCardGeometry& card = geometry(index);
        // Never null here: the part was found by partAt() in this same geometry. The rectangle
        // goes out with the signal in the viewport's coordinates, as `option.rect` is.
        const IdeaCardControl* control = card.control(part->first, part->second);
        const QRect where = place(cardRect(option.rect, option.direction), card, control->rect, control->bottom, option.direction);
        Q_EMIT partClicked(index.row(), part->first, part->second, where);
        return true;
    }
    // Press and release must both miss every part of the same card. A press on a button that is
    // released beside it does nothing.
    if (!part && onCard && pressedCard == index.row()) {
        Q_EMIT cardClicked(index.row());
        return true;
    }
    return false;
}

IdeaCardView::IdeaCardView(int spacing, QWidget* parent)
    : QListView(parent)
    , m_spacing(spacing)
    , m_delegate(new IdeaCardDelegate(this))
{
    setItemDelegate(m_delegate);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // The gaps are part of the items' sizes from sizeHint(), so the list must add none of its own.
    setSpacing(0);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    // With this the scroll bar counts pixels, which the corrections in resizeEvent() and
    // settleNearCards() rely on when they add a distance to its value.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
    setMouseTracking(false);
}

IdeaCardModel* IdeaCardView::cardModel() const { return qobject_cast<IdeaCardModel*>(model()); }

int IdeaCardView::layoutWidth() const
{
    // The scroll bar is always there, so the list lays its items out in the viewport's width
    // whether or not there is anything to scroll, and the columns never change when it would come
    // or go. A row's items fill that width less one pixel, which the list needs to keep them on
    // one row.
    return std::max(1, maximumViewportSize().width() - 1);
}

// n columns need n * 320 plus n - 1 gaps; adding one gap to both sides turns that into a plain
// division. With a spacing of 10, a width of 979 gives 989 / 330 = 2 columns and 980 gives 3.
int IdeaCardView::columns() const { return std::max(1, (layoutWidth() + m_spacing) / (minimumColumn + m_spacing)); }

int IdeaCardView::columnWidth() const
{
    const int count = columns();
    // Rounded down, so the row never exceeds the width: two columns in 979 are (979 - 10) / 2 =
    // 484 each, and the odd pixel is left over.
    return std::max(1, (layoutWidth() - (count - 1) * m_spacing) / count);
}

QRect IdeaCardView::cardRect(const QModelIndex& index) const
{
    return m_delegate->cardRect(visualRect(index), layoutDirection());
}

QRect IdeaCardView::controlRect(const QModelIndex& index, IdeaCardPart part, int which) const
{
    // The card's place first: finding it sizes the cards of its row, which may refill their entries.
    const QRect box = cardRect(index);
    const IdeaCardGeometry& card = m_delegate->geometry(index);
    const IdeaCardControl* control = card.control(part, which);
    // An empty rectangle tells the caller that the card does not have this part at present.
    if (!control)
        return {};
    return IdeaCardDelegate::place(box, card, control->rect, control->bottom, layoutDirection());
}

void IdeaCardView::resizeEvent(QResizeEvent* event)
{
    // The anchor is found while the cards are where they were: the list's own handler asks for a
    // new layout, which the next look at a card's place would carry out.
    const bool newColumns = columnWidth() != std::exchange(m_laidOutWidth, columnWidth());
    const QModelIndex anchor = newColumns ? anchorCard() : QModelIndex();
    const int top = visualRect(anchor).top();
    QListView::resizeEvent(event);
    if (!newColumns) {
        settleNearCards(); // a taller list shows cards that were out of sight
        return;
    }
    // New columns change every card's size: lay them out now rather than after the list's pause,
    // with the card at the top (or the one with the focus, wholly in sight) where it was.
    QListView::doItemsLayout();
    // If the anchor stood at -40 and the new layout puts it at 260, the bar moves on by 300 and
    // the anchor is at -40 again.
    if (anchor.isValid())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + visualRect(anchor).top() - top);
    settleNearCards();
    if (anchor.isValid() && anchor == currentIndex())
        scrollTo(anchor);
}

void IdeaCardView::doItemsLayout()
{
    QListView::doItemsLayout();
    settleNearCards();
}

void IdeaCardView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    settleNearCards();
}

int IdeaCardView::cardAt(int y) const
{
    // Returns the last card whose top is at or above `y` in the viewport, which is the last one of
    // its row since a row shares one top. With no cards, or none that high, it returns 0.
    const IdeaCardModel* cards = cardModel();
    int low = 0;
    int high = cards ? cards->rowCount() - 1 : 0;
    // The cards' tops only grow down the list.
    while (low < high) {
        // Rounded up on purpose: with low 3 and high 4, rounding down would try 3 again and `low =
        // middle` would never end the loop.
        const int middle = (low + high + 1) / 2;
        if (visualRect(cards->index(middle)).top() <= y)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

QModelIndex IdeaCardView::anchorCard() const
{
    const IdeaCardModel* cards = cardModel();
    if (!cards || cards->rowCount() == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (current.isValid() && viewport()->rect().intersects(visualRect(current)))
        return current;
    // Rounded down to the start of a row. In a resize columns() is already the new number, so this
    // card begins a row in the coming layout too: card 7 with three columns gives 6.
    return cards->index(cardAt(0) / columns() * columns());
}

void IdeaCardView::settleNearCards()
{
    IdeaCardModel* cards = cardModel();
    if (m_settling || !cards || cards->rowCount() == 0)
        return;
    // The layouts and scroll bar moves below come back here through scrollContentsBy(); the flag
    // stops those inner calls, and the rollback clears it on every way out.
    const QScopedValueRollback settling(m_settling, true);
    const int count = columns();
    const QRect area = viewport()->rect();
    QScrollBar* bar = verticalScrollBar();
    // Each pass settles at least one more card, or stops.
    while (true) {
        // One screen above and one below the visible part, widened to whole rows because a row
        // takes the height of its tallest card. With three columns, a search that ends at card 10
        // gives (10 / 3 + 1) * 3 = 12 as the end.
        const int first = cardAt(area.top() - area.height()) / count * count;
        const int end = std::min(cards->rowCount(), (cardAt(area.bottom() + area.height()) / count + 1) * count);
        bool changed = false;
        for (int row = first; row < end; ++row)
            changed = m_delegate->settle(cards->index(row)) || changed;
        if (!changed)
            return;
        // The anchor card stays where it is, a list scrolled to its end stays at its end, and a
        // card with the focus wholly in sight stays so.
        const bool atEnd = bar->value() > 0 && bar->value() == bar->maximum();
        const QModelIndex current = currentIndex();
        const bool currentWhole = current.isValid() && area.contains(visualRect(current));
        const QModelIndex anchor = anchorCard();
        const int top = visualRect(anchor).top();
        // New heights can bring other cards within reach, so the loop looks at the range again
        // after this layout.
        QListView::doItemsLayout();
        if (atEnd)
            bar->setValue(bar->maximum());
        else
            bar->setValue(bar->value() + visualRect(anchor).top() - top);
        if (currentWhole && !area.contains(visualRect(current)))
            scrollTo(current);
    }
}

} // namespace quillmere::ideas
