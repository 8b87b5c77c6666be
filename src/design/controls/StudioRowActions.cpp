/*
 * Gives the rows of an item view named actions that a screen reader, the keyboard and a menu can
 * run. install() hangs a RowActionsHolder under the view, and the other parts find it there
 * through holderOf(). The accessible objects (RowList, its RowItems, their RowButtons) ask the
 * holder for a row's actions afresh instead of storing them. The holder also filters the view's
 * key and focus events to move a button focus, kept as a row and an action number.
 * installButtons() needs install() first, because it fills in the holder's area.
 */
#include "design/controls/StudioRowActions.h"

#include "design/controls/StudioChoiceSupport.h"
#include "design/theme/StudioIcons.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace quillmere {

namespace {

// Keeps a view's actions, and the buttons its rows draw for them with the one that has the
// keyboard; a child of the view, so it goes with it.
class RowActionsHolder final : public QObject {
    Q_OBJECT
public:
    RowActionsHolder(QAbstractItemView* view, StudioRowActions::ActionsOf actionsOf)
        : QObject(view)
        , actionsOf(std::move(actionsOf))
        , m_view(view)
    {
    }
    StudioRowActions::ActionsOf actionsOf;
    // Empty until installButtons() sets it. While it is empty there are no Tab stops, the event
    // filter handles nothing and the rows have no accessible children.
    StudioRowActions::ButtonArea area;
    // The button with the keyboard: its row and its action, or none.
    QPersistentModelIndex focusRow;
    // A position in the list that actionsOf returns, so disabled actions count too. -1 means the
    // row itself.
    int focusButton = -1;

    QList<StudioRowAction> actionsAt(const QModelIndex& index) const
    {
        // An invalid index or an empty callback gives an empty list, so callers need no check of
        // their own.
        return index.isValid() && actionsOf ? actionsOf(index) : QList<StudioRowAction>{};
    }
    // The actions of the row that draw an enabled button, in order.
    QList<int> stops(const QModelIndex& index) const
    {
        QList<int> found;
        if (!area)
            return found;
        const QList<StudioRowAction> actions = actionsAt(index);
        const QRect row = m_view->visualRect(index);
        for (int at = 0; at < actions.size(); ++at) {
            // The numbers kept are places in the action list, not a count of stops: with three
            // drawn actions of which the second is disabled, the result is 0 and 2.
            if (actions.at(at).enabled && !area(row, at).isEmpty())
                found << at;
        }
        return found;
    }
    int focusedIn(const QModelIndex& index) const
    {
        // A remembered button counts only while the view itself has the keyboard, and only for the
        // row that was asked about.
        return focusButton >= 0 && focusRow.isValid() && focusRow == index && m_view->hasFocus() ? focusButton : -1;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the keyboard to the button `button` of `index` (-1: the row itself).
    void focus(const QModelIndex& index, int button);
    bool step(bool forward);
    QModelIndex rowAt(int row) const;

    QAbstractItemView* m_view;
};

RowActionsHolder* holderOf(const QAbstractItemView* view)
{
    // Null when install() has not run on the view, or when the view is null. Looking at direct
    // children only keeps the holder of a view nested deeper from being taken for this one's.
    return view ? view->findChild<RowActionsHolder*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

int columnOf(const QAbstractItemView* view)
{
    // A list view can show a column other than 0, and its current index carries that column. An
    // index built with a different column would not compare equal to it.
    const auto* list = qobject_cast<const QListView*>(view);
    return list ? list->modelColumn() : 0;
}

// What a row and each of its buttons share as a screen reader sees them: they live in one row of
// the view, have no object of their own, and run actions by name.
class RowPart : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowPart(QAbstractItemView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index)
    {
    }

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The toolkit reaches the action methods through this cast, so without it a reader would
        // find no actions on rows and buttons.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    // A row scrolled out of the view is invisible and off screen, and so are its buttons.
    void markOutOfSight(QAccessible::State& state) const
    {
        // Both rectangles are in viewport coordinates. A row that is only partly scrolled out
        // still intersects and stays visible.
        if (!m_view->viewport()->rect().intersects(m_view->visualRect(m_index))) {
            state.invisible = true;
            state.offscreen = true;
        }
    }

    // A reader may hold a part longer than its row or view lives. The pointer turns null with the
    // view and the persistent index turns invalid when the row is removed, which is what isValid()
    // checks.
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
};

class RowItem;

// One button a row draws for one of its actions, as a screen reader sees it.
class RowButton final : public RowPart {
public:
    RowButton(QAbstractItemView* view, RowItem* row, const QModelIndex& index, int action)
        : RowPart(view, index)
        , m_row(row)
        , m_action(action)
    {
    }

    // Besides a lost view or row, a button turns invalid when the row's action list becomes too
    // short for its number.
    bool isValid() const override { return m_view && m_index.isValid() && action().has_value(); }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }

    QString text(QAccessible::Text kind) const override
    {
        const std::optional<StudioRowAction> shown = action();
        if (!shown || kind != QAccessible::Name)
            return {};
        return shown->accessibleName.isEmpty() ? shown->name : shown->accessibleName;
    }

    QRect rect() const override
    {
        RowActionsHolder* holder = isValid() ? holderOf(m_view) : nullptr;
        if (!holder || !holder->area)
            return {};
        // The area is in viewport coordinates and a reader expects screen coordinates. Mapping the
        // corner is enough, as the size stays the same.
        const QRect area = holder->area(m_view->visualRect(m_index), m_action);
        return QRect(m_view->viewport()->mapToGlobal(area.topLeft()), area.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const std::optional<StudioRowAction> shown = action();
        if (!m_view || !m_index.isValid() || !shown) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.disabled = !shown->enabled;
        RowActionsHolder* holder = holderOf(m_view);
        // The -1 that focusedIn() gives for no button cannot match, since button numbers start at
        // 0.
        state.focused = holder && holder->focusedIn(m_index) == m_action;
        markOutOfSight(state);
        return state;
    }

    QStringList actionNames() const override
    {
        const std::optional<StudioRowAction> shown = action();
        // Offers the toolkit's standard press action, whatever the row's action is called; a
        // disabled button offers nothing.
        return shown && shown->enabled ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override
    {
        const std::optional<StudioRowAction> shown = action();
        // The view is the timer's context, so the action is dropped if the view is destroyed
        // first. The timer holds its own copy of the callback and does not need this button to
        // survive until then.
        if (name == pressAction() && shown && shown->enabled && shown->run)
            QTimer::singleShot(0, m_view.data(), shown->run);
    }

private:
    std::optional<StudioRowAction> action() const
    {
        RowActionsHolder* holder = m_view ? holderOf(m_view) : nullptr;
        const QList<StudioRowAction> actions = holder ? holder->actionsAt(m_index) : QList<StudioRowAction>{};
        // A button stands for a position, not for a certain action: when the list changes, button
        // 1 is whatever action now comes second.
        return m_action < actions.size() ? std::optional<StudioRowAction>(actions.at(m_action)) : std::nullopt;
    }

    // The row item deletes its buttons in its destructor, so the row is there for as long as the
    // button is.
    RowItem* m_row;
    int m_action;
};

// One row of the view, as a screen reader sees it.
class RowItem final : public RowPart {
public:
    RowItem(QAbstractItemView* view, const QModelIndex& index)
        : RowPart(view, index)
    {
    }
    // The buttons are registered by hand and have no object whose end would remove them, so the
    // row has to delete them.
    ~RowItem() override
    {
        for (QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
    }

    const QPersistentModelIndex& index() const { return m_index; }

    bool isValid() const override { return m_view && m_index.isValid(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    // The buttons the row draws, one per action, when the view shows them.
    QAccessibleInterface* child(int at) const override
    {
        if (at < 0 || at >= childCount())
            return nullptr;
        // Buttons are made in order up to the one asked for, so a place in m_buttons equals the
        // action number: asking first for child 2 makes 0, 1 and 2. Buttons left over when the
        // action list shrinks stay in the list but are held back by the childCount() check above.
        while (m_buttons.size() <= at) {
            auto* button = new RowButton(m_view, const_cast<RowItem*>(this), m_index, int(m_buttons.size()));
            m_buttons.append(QAccessible::registerAccessibleInterface(button));
        }
        return QAccessible::accessibleInterface(m_buttons.at(at));
    }
    int childCount() const override
    {
        RowActionsHolder* holder = isValid() ? holderOf(m_view) : nullptr;
        // Counts disabled actions and those without a drawn button as well, so that child numbers
        // and action numbers stay the same.
        return holder && holder->area ? int(holder->actionsAt(m_index).size()) : 0;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (qsizetype at = 0; at < m_buttons.size(); ++at) {
            // Compares with the buttons made so far and makes none; a button a reader got from
            // child() is among them.
            if (QAccessible::accessibleInterface(m_buttons.at(at)) == child)
                return int(at);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int at = 0; at < childCount(); ++at) {
            QAccessibleInterface* button = child(at);
            // The point and rect() are both in screen coordinates. An action with a zero-sized
            // area contains no point and is passed over.
            if (button && button->rect().contains(x, y))
                return button;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        RowActionsHolder* holder = isValid() ? holderOf(m_view) : nullptr;
        const int focused = holder ? holder->focusedIn(m_index) : -1;
        return focused >= 0 ? child(focused) : nullptr;
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name: {
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            // The displayed text stands in when the model gives no accessible text for the row.
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description: return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default: return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect area = m_view->visualRect(m_index);
        return QRect(m_view->viewport()->mapToGlobal(area.topLeft()), area.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        // Being focused needs the keyboard in the view; being active, below, only needs the row to
        // be the current one.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        state.active = m_view->currentIndex() == m_index;
        state.selectable = m_view->selectionMode() != QAbstractItemView::NoSelection;
        state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
        markOutOfSight(state);
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        for (const StudioRowAction& action : actions()) {
            if (action.enabled)
                names << action.name;
        }
        return names;
    }

    void doAction(const QString& name) override
    {
        for (const StudioRowAction& action : actions()) {
            // When several actions share a name, the first enabled one that has a callback runs,
            // and only that one.
            if (action.enabled && action.name == name && action.run) {
                QTimer::singleShot(0, m_view.data(), action.run);
                return;
            }
        }
    }

private:
    QList<StudioRowAction> actions() const
    {
        RowActionsHolder* holder = isValid() ? holderOf(m_view) : nullptr;
        return holder && holder->actionsOf ? holder->actionsOf(m_index) : QList<StudioRowAction>{};
    }

    // Holds ids rather than pointers, because looking up an id gives null once its interface is
    // gone. It is mutable because child() is const but fills it on demand.
    mutable QList<QAccessible::Id> m_buttons;
};

// Defined only here because turning a RowItem pointer into its base interface needs the complete
// class.
QAccessibleInterface* RowButton::parent() const { return m_row; }

// The view with its rows as children. Row items are made when a reader asks for them and kept
// while their row lives, so a reader that asks twice gets the same item.
class RowList final : public QAccessibleWidget {
public:
    explicit RowList(QAbstractItemView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }

    // Deleting a row item deletes its buttons too, so this takes down everything registered below
    // the view.
    ~RowList() override
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        const QAbstractItemView* view = itemView();
        // Counts the rows directly under the view's root index; rows nested below those are not
        // included.
        return view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
    }

    QAccessibleInterface* child(int at) const override
    {
        const QAbstractItemView* view = itemView();
        if (!view->model() || at < 0 || at >= childCount())
            return nullptr;
        return rowFor(view->model()->index(at, columnOf(view), view->rootIndex()));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (QAccessible::Id id : std::as_const(m_rows)) {
            if (QAccessible::accessibleInterface(id) == child) {
                // The cast holds because rowFor() puts nothing but RowItems into m_rows. The
                // number comes from the persistent index, so it stays right after rows are
                // inserted or removed above.
                const QModelIndex index = static_cast<const RowItem*>(child)->index();
                return index.isValid() ? index.row() : -1;
            }
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QAbstractItemView* view = itemView();
        // indexAt() works in viewport coordinates, while the reader passes a point on the screen.
        const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? rowFor(index) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QAbstractItemView* view = itemView();
        return view->hasFocus() && view->currentIndex().isValid() ? rowFor(view->currentIndex()) : nullptr;
    }

private:
    QAbstractItemView* itemView() const { return static_cast<QAbstractItemView*>(widget()); }

    // Finds the item of a row, or makes and registers it on first use. The search runs from the
    // end so that removeAt() does not shift entries still to be visited. A match ends it early, so
    // dead entries in front of the match stay until a later call.
    QAccessibleInterface* rowFor(const QModelIndex& index) const
    {
        // Items whose rows have gone are let go here.
        for (qsizetype at = m_rows.size() - 1; at >= 0; --at) {
            auto* row = static_cast<RowItem*>(QAccessible::accessibleInterface(m_rows.at(at)));
            if (row && row->index().isValid()) {
                if (row->index() == index)
                    return row;
                continue;
            }
            // Reached when the row has left the model or the interface itself no longer exists;
            // either way the id is of no more use.
            QAccessible::deleteAccessibleInterface(m_rows.at(at));
            m_rows.removeAt(at);
        }
        auto* row = new RowItem(itemView(), index);
        m_rows.append(QAccessible::registerAccessibleInterface(row));
        return row;
    }

    mutable QList<QAccessible::Id> m_rows;
};

QAccessibleInterface* rowListFactory(const QString&, QObject* object)
{
    auto* view = qobject_cast<QAbstractItemView*>(object);
    // Returning null leaves the object to the toolkit's other factories. That covers objects that
    // are not item views, whose cast gives null, and views without a holder.
    return holderOf(view) ? new RowList(view) : nullptr;
}

// Gives an invalid index past either end of the list, which is what stops the loops in step().
QModelIndex RowActionsHolder::rowAt(int row) const
{
    QAbstractItemModel* model = m_view->model();
    if (!model || row < 0 || row >= model->rowCount(m_view->rootIndex()))
        return {};
    return model->index(row, columnOf(m_view), m_view->rootIndex());
}

void RowActionsHolder::focus(const QModelIndex& index, int button)
{
    // Kept before focusRow is overwritten, since the row that loses the focus has to be repainted
    // as well as the new one.
    const QModelIndex before = focusRow;
    focusRow = index;
    focusButton = button;
    // Moving between buttons of the current row skips this, so the selection is not touched again.
    if (m_view->currentIndex() != index)
        m_view->setCurrentIndex(index);
    // Scrolling moves the rows, so it has to come before visualRect() is read for the repaints.
    m_view->scrollTo(index);
    if (before.isValid() && before != index)
        m_view->viewport()->update(m_view->visualRect(before));
    m_view->viewport()->update(m_view->visualRect(index));
    // Moving to the row itself sends no event from here, and without an active reader the
    // accessible items need not be built.
    if (button < 0 || !QAccessible::isActive())
        return;
    // A reader follows the keyboard onto the button.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_view);
    // Walking down from the list makes the row item and its button if no reader has asked for them
    // yet, so the event has something to point at.
    QAccessibleInterface* row = list ? list->child(index.row()) : nullptr;
    if (QAccessibleInterface* pressed = row ? row->child(button) : nullptr) {
        QAccessibleEvent event(pressed, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

// Moves the focus by one stop and returns true when that uses up the key; false lets the view
// handle it. Take two rows with stops 0 and 2 each and the focus on the first row: Tab visits 0
// and 2 there, then 0 and 2 in the second row, and the next Tab returns false.
bool RowActionsHolder::step(bool forward)
{
    // The remembered button counts only if its row is still the current one. After a click or an
    // arrow key has moved to another row, the walk starts from that row itself.
    QModelIndex row = focusRow.isValid() && focusRow == m_view->currentIndex() ? QModelIndex(focusRow) : m_view->currentIndex();
    int button = row == QModelIndex(focusRow) ? focusButton : -1;
    // Without a current row the walk starts at the first one; an empty list returns false just
    // below.
    if (!row.isValid()) {
        row = rowAt(0);
        button = -1;
    }
    if (!row.isValid())
        return false;
    if (forward) {
        for (QModelIndex at = row; at.isValid(); at = rowAt(at.row() + 1)) {
            for (int stop : stops(at)) {
                // In the starting row only stops after the present button qualify; in any later
                // row the first stop does. Rows without stops are skipped.
                if (at != row || stop > button) {
                    focus(at, stop);
                    return true;
                }
            }
        }
        // Past the last button: Tab leaves the list.
        focus(row, -1);
        return false;
    }
    // Going back from the row itself is left to the view.
    if (button < 0)
        return false;
    // From the first button of a row this goes to the last button of the nearest earlier row that
    // has one. The starting row itself gets the focus only when no such row is found.
    for (QModelIndex at = row; at.isValid(); at = rowAt(at.row() - 1)) {
        const QList<int> found = stops(at);
        for (auto it = found.crbegin(); it != found.crend(); ++it) {
            if (at != row || *it < button) {
                focus(at, *it);
                return true;
            }
        }
    }
    // Before the first button: the row itself.
    focus(row, -1);
    // No earlier button was found, but the focus did move from a button to its row, so the key is
    // used up.
    return true;
}

bool RowActionsHolder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view || !area)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift and the keypad flag are masked out, so Shift+Tab and the Enter key of the number
        // pad get through. With Ctrl, Alt or Meta held, the key goes on to the view.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (modifiers != Qt::NoModifier)
            break;
        switch (key->key()) {
        case Qt::Key_Tab:
            return step(!(key->modifiers() & Qt::ShiftModifier));
        // Qt usually reports Shift+Tab as this key; the case above covers it arriving as Tab with
        // Shift held.
        case Qt::Key_Backtab:
            return step(false);
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: {
            const QModelIndex row = m_view->currentIndex();
            const int button = focusedIn(row);
            // No button has the focus, so the key keeps its usual meaning in the view.
            if (button < 0)
                break;
            const QList<StudioRowAction> actions = actionsAt(row);
            // The list was fetched again because it may have changed since the button took the
            // focus. If the button is gone or disabled nothing runs, yet the key is still used up,
            // so it does not act on the row instead. The callback runs from the local list, which
            // outlasts a change to the model.
            if (button < actions.size() && actions.at(button).enabled && actions.at(button).run)
                actions.at(button).run();
            return true;
        }
        default:
            break;
        }
        break;
    }
    // A popup or a switch of windows leaves the button remembered, so the user comes back to it;
    // other focus changes reset it.
    case QEvent::FocusOut:
    case QEvent::FocusIn:
        // The keyboard comes back to the row itself, and the ring it left goes.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason
            && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason && focusButton >= 0) {
            if (focusRow.isValid())
                m_view->viewport()->update(m_view->visualRect(focusRow));
            focusButton = -1;
        }
        break;
    default:
        break;
    }
    // The base version returns false, so the view still receives what broke out of the switch,
    // focus events included.
    return QObject::eventFilter(watched, event);
}

} // namespace

// Calling this again for a view starts over: the new holder has no area and no event filter, so
// installButtons() has to follow once more.
void StudioRowActions::install(QAbstractItemView* view, ActionsOf actionsOf)
{
    // A static local registers the factory once for the whole program, however many views are
    // installed.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowListFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // The old holder has to go first, as holderOf() expects a single one and could otherwise
    // return the outdated one.
    delete holderOf(view);
    new RowActionsHolder(view, std::move(actionsOf));
    // A reader that already asked about the view holds the toolkit's own interface: replace it.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(view);
    // The new holder must exist by now, because the factory makes a RowList only for a view that
    // has one. A RowList from an earlier install can stay, since it and its items look the holder
    // up on each use.
    if (known && !dynamic_cast<RowList*>(known)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
        QAccessible::queryAccessibleInterface(view);
    }
}

void StudioRowActions::installButtons(QAbstractItemView* view, ButtonArea area)
{
    RowActionsHolder* holder = holderOf(view);
    // Debug builds stop here when install() was left out; in other builds the call then does
    // nothing.
    Q_ASSERT(holder);
    if (!holder)
        return;
    // A holder that already has an area is already filtering, so a later call only replaces the
    // area.
    if (!holder->area)
        view->installEventFilter(holder);
    holder->area = std::move(area);
}

int StudioRowActions::focusedButton(const QAbstractItemView* view, const QModelIndex& index)
{
    const RowActionsHolder* holder = holderOf(view);
    // Also -1 while the view is without the keyboard, so a delegate that asks here draws no ring
    // then.
    return holder ? holder->focusedIn(index) : -1;
}

QMenu* StudioRowActions::menu(const QList<StudioRowAction>& actions, QWidget* parent, const QColor& iconColor)
{
    // The parent owns the menu; with a null parent the caller has to delete it.
    auto* menu = new QMenu(parent);
    for (const StudioRowAction& row : actions) {
        QAction* action = row.symbol.isEmpty() ? menu->addAction(studioMenuText(row.name))
                                               : menu->addAction(StudioIcons::icon(row.symbol, iconColor), studioMenuText(row.name));
        action->setEnabled(row.enabled);
        // The connection keeps its own copy of the callback, so the action list need not outlive
        // this call. The menu is the context, so deleting it ends the connection.
        if (row.run)
            QObject::connect(action, &QAction::triggered, menu, row.run);
    }
    return menu;
}

} // namespace quillmere

#include "StudioRowActions.moc"
