#pragma once
// The rows of the drafts browser's list: the listed records and the highlighted id. A new list is
// applied as removals, insertions and moves of rows, so a reload that touched a few records keeps
// the view's scroll position, its focus and a press in progress; a list that changed wholesale (a
// new search or filter) is put in at once.

#include "library/PostBrowserIndex.h"
#include "workspace/WorkspaceRecord.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace quillmere::library {

class LibraryListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { recordRole = Qt::UserRole + 1, idRole, highlightedRole };

    explicit LibraryListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Brings the rows to `records` (whose ids `ids` gives, when known); returns whether it had to
    // reset the model.
    bool setRecords(QList<WorkspaceRecord> records, QList<QString> ids = {});
    // Takes in the changes to the rows one by one: a record taken out and put back in (a changed
    // record) moves to its new row, or stays and shows its new fields.
    void applyChanges(const std::vector<PostBrowserIndex::RowChange>& changes);
    const QList<WorkspaceRecord>& records() const { return m_rows; }
    const WorkspaceRecord& record(int row) const { return m_rows.at(row); }
    // The row of an id, or -1.
    int rowOf(const QString& id) const;

    void setHighlighted(const std::optional<QString>& id);
    const std::optional<QString>& highlighted() const { return m_highlighted; }

    // What a screen reader says about every row after its title: the keys that reach its actions.
    void setRowActionsHint(const QString& hint) { m_rowActionsHint = hint; }

private:
    QString m_rowActionsHint;
    QList<WorkspaceRecord> m_rows;
    // The id of each row, beside m_rows.
    QList<QString> m_ids;
    std::optional<QString> m_highlighted;
};

} // namespace quillmere::library
