#pragma once
// The Trash page: every item in Trash, of every project, as cards with "Restore" and "Delete
// permanently…"; deleting asks first. It follows the workspace's Trash list (before the workspace
// reads its lists, the ids its summaries mark as trashed, each card read by its id when it is
// drawn) and writes only through the workspace's restore and delete. It reaches the window only
// through the Navigator.

#include "design/controls/StudioRowActions.h"
#include "workspace/WorkspaceRecord.h"

#include <QWidget>

#include <optional>
#include <unordered_map>

class QListView;
class QMessageBox;

namespace quillmere {

class Navigator;
class PageRegistry;
class Workspace;

namespace library {

class LibraryListModel;

class TrashPage final : public QWidget {
    Q_OBJECT
public:
    explicit TrashPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

    void restore(const WorkspaceRecord& record);
    // Asks to delete the item for good; the answer deletes it or leaves it.
    void askToDelete(const WorkspaceRecord& record);
    const std::optional<WorkspaceRecord>& deleting() const { return m_deleting; }
    QMessageBox* confirmation() const { return m_confirmation; }

    QListView* view() const { return m_view; }
    LibraryListModel* model() const { return m_model; }
    QWidget* emptyView() const { return m_empty; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // A card's record while the rows are ids alone: read by its id when it is first drawn, and kept
    // until the next refresh; nothing when none is stored.
    const WorkspaceRecord* readCard(const QString& id);
    // The card's actions, for its menu and for a screen reader.
    QList<StudioRowAction> cardActions(int row);
    void showCardMenu(int row, const QPoint& at);
    void answer(bool deleteForGood);

    Workspace& m_workspace;
    std::optional<WorkspaceRecord> m_deleting;
    QMessageBox* m_confirmation = nullptr;
    QListView* m_view;
    LibraryListModel* m_model;
    QWidget* m_empty;
    // The cards read by readCard, each where it was put, so that a record handed out stays valid.
    std::unordered_map<QString, WorkspaceRecord> m_readCards;
};

} // namespace library
} // namespace quillmere
