#pragma once
// The keys of a list whose rows carry actions: Enter or Space runs the row's main action, Delete
// (or Backspace) its delete action, and the menu key or Shift+F10 opens the row's menu, which lists
// every action the row offers. Each acts on the list's current row, so whatever a mouse does on a
// row, the keyboard does too. A list that opens its menu through customContextMenuRequested gets the
// same signal from the keys, at the current row's centre.

#include <QObject>
#include <QPoint>

#include <functional>

class QAbstractItemView;
class QModelIndex;

namespace quillmere {

class StudioRowKeys final : public QObject {
    Q_OBJECT
public:
    using RowAction = std::function<void(const QModelIndex&)>;
    // The row's menu, at `at` in the view's viewport.
    using RowMenu = std::function<void(const QModelIndex&, const QPoint& at)>;
    struct Actions {
        RowAction primary;
        RowAction remove;
        // Empty for the view's own context menu.
        RowMenu menu;
    };

    // The keys now drive `view`'s rows; the handler lives as long as the view. An empty action
    // leaves its keys to the view.
    static StudioRowKeys* install(QAbstractItemView* view, RowAction primary, RowAction remove = {}, RowMenu menu = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StudioRowKeys(QAbstractItemView* view, Actions actions);
    bool openMenu();

    QAbstractItemView* m_view;
    Actions m_actions;
};

} // namespace quillmere
