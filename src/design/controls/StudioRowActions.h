#pragma once
// The named actions a list's row offers, as its menu names them. A list that paints its rows (and
// their buttons) with a delegate has no widget behind each action; installing the actions here
// gives a screen reader every row as an item that lists those actions and runs them, and gives the
// row's menu the same list, so the menu and the reader never disagree. A list whose rows draw a
// button for each action also makes those buttons Tab stops and shows them to a reader as buttons.

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QAbstractItemView;
class QMenu;
class QModelIndex;
class QWidget;

namespace quillmere {

struct StudioRowAction {
    QString name;
    // The menu's icon, or empty for none.
    QString symbol;
    bool enabled = true;
    std::function<void()> run;
    // What a screen reader calls the row's button for the action, naming the row's item
    // ("Restore “Notes”"); empty: the name.
    QString accessibleName = {};
};

namespace StudioRowActions {

using ActionsOf = std::function<QList<StudioRowAction>(const QModelIndex&)>;
// Where a row lying at `row` (viewport coordinates) draws the button of its action number
// `action`; an empty rectangle when it draws none.
using ButtonArea = std::function<QRect(const QRect& row, int action)>;

// From now on a screen reader sees each row of `view` as an item with the enabled actions
// `actionsOf` gives for it. An action a reader asks for runs once the reader's call has returned,
// so one that removes its row never pulls the row out from under the call.
void install(QAbstractItemView* view, ActionsOf actionsOf);

// After install: the buttons the rows of `view` draw at `area` are Tab stops. From the row with the
// focus, Tab goes to its first button, on to the next and to the next row's buttons, and out of the
// list after the last row's last; Shift+Tab walks back, to the row itself before its first button.
// Enter or Space presses the button with the focus. A screen reader sees each button as a child of
// its row, named by the action's accessible name, and follows the focus onto it. The row whose
// button takes or loses the focus is repainted; its delegate draws the ring (focusedButton).
void installButtons(QAbstractItemView* view, ButtonArea area);

// The action whose button in the row of `index` has the keyboard focus, or -1.
int focusedButton(const QAbstractItemView* view, const QModelIndex& index);

// A menu of `actions` (the disabled ones shown greyed), its icons drawn in `iconColor`.
QMenu* menu(const QList<StudioRowAction>& actions, QWidget* parent, const QColor& iconColor = {});

} // namespace StudioRowActions

} // namespace quillmere
