#pragma once
// The named actions a list's row offers, as its menu names them. A list that paints its rows (and
// their buttons) with a delegate has no widget behind each action; installing the actions here
// gives a screen reader every row as an item that lists those actions and runs them, and gives the
// row's menu the same list, so the menu and the reader never disagree.

#include <QColor>
#include <QList>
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
};

namespace StudioRowActions {

using ActionsOf = std::function<QList<StudioRowAction>(const QModelIndex&)>;

// From now on a screen reader sees each row of `view` as an item with the enabled actions
// `actionsOf` gives for it. An action a reader asks for runs once the reader's call has returned,
// so one that removes its row never pulls the row out from under the call.
void install(QAbstractItemView* view, ActionsOf actionsOf);

// A menu of `actions` (the disabled ones shown greyed), its icons drawn in `iconColor`.
QMenu* menu(const QList<StudioRowAction>& actions, QWidget* parent, const QColor& iconColor = {});

} // namespace StudioRowActions

} // namespace quillmere
