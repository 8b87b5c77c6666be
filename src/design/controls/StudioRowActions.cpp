#include "design/controls/StudioRowActions.h"

#include "design/theme/StudioIcons.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QListView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

namespace quillmere {

namespace {

// Keeps a view's actions; a child of the view, so it goes with it.
class RowActionsHolder final : public QObject {
    Q_OBJECT
public:
    RowActionsHolder(QAbstractItemView* view, StudioRowActions::ActionsOf actionsOf)
        : QObject(view)
        , actionsOf(std::move(actionsOf))
    {
    }
    StudioRowActions::ActionsOf actionsOf;
};

RowActionsHolder* holderOf(const QAbstractItemView* view)
{
    return view ? view->findChild<RowActionsHolder*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

int columnOf(const QAbstractItemView* view)
{
    const auto* list = qobject_cast<const QListView*>(view);
    return list ? list->modelColumn() : 0;
}

// One row of the view, as a screen reader sees it.
class RowItem final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowItem(QAbstractItemView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index)
    {
    }

    const QPersistentModelIndex& index() const { return m_index; }

    bool isValid() const override { return m_view && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name: {
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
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
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        state.active = m_view->currentIndex() == m_index;
        state.selectable = m_view->selectionMode() != QAbstractItemView::NoSelection;
        state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(m_index);
        if (!m_view->viewport()->rect().intersects(m_view->visualRect(m_index))) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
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

    QString localizedActionName(const QString& name) const override { return name; }
    QString localizedActionDescription(const QString& name) const override { return name; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void doAction(const QString& name) override
    {
        for (const StudioRowAction& action : actions()) {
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

    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
};

// The view with its rows as children. Row items are made when a reader asks for them and kept
// while their row lives, so a reader that asks twice gets the same item.
class RowList final : public QAccessibleWidget {
public:
    explicit RowList(QAbstractItemView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }

    ~RowList() override
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        const QAbstractItemView* view = itemView();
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
                const QModelIndex index = static_cast<const RowItem*>(child)->index();
                return index.isValid() ? index.row() : -1;
            }
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QAbstractItemView* view = itemView();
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
    return holderOf(view) ? new RowList(view) : nullptr;
}

} // namespace

void StudioRowActions::install(QAbstractItemView* view, ActionsOf actionsOf)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowListFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    delete holderOf(view);
    new RowActionsHolder(view, std::move(actionsOf));
    // A reader that already asked about the view holds the toolkit's own interface: replace it.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(view);
    if (known && !dynamic_cast<RowList*>(known)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
        QAccessible::queryAccessibleInterface(view);
    }
}

QMenu* StudioRowActions::menu(const QList<StudioRowAction>& actions, QWidget* parent, const QColor& iconColor)
{
    auto* menu = new QMenu(parent);
    for (const StudioRowAction& row : actions) {
        QAction* action = row.symbol.isEmpty() ? menu->addAction(row.name)
                                               : menu->addAction(StudioIcons::icon(row.symbol, iconColor), row.name);
        action->setEnabled(row.enabled);
        if (row.run)
            QObject::connect(action, &QAction::triggered, menu, row.run);
    }
    return menu;
}

} // namespace quillmere

#include "StudioRowActions.moc"
