#pragma once
// The rows of the drafts browser's list: the listed records and the highlighted id. A new list is
// applied as removals, insertions and moves of rows, so a reload that touched a few records keeps
// the view's scroll position, its focus and a press in progress; a list that changed wholesale (a
// new search or filter) is put in at once. Given a look-up, a list of ids alone is enough: each
// row's record is looked up by its id when asked for, so a long list keeps no copy of its records.

#include "library/PostBrowserIndex.h"
#include "library/PostBrowsing.h"
#include "workspace/WorkspaceRecord.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <functional>
#include <optional>

namespace quillmere::library {

class LibraryListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { recordRole = Qt::UserRole + 1, idRole, highlightedRole };

    explicit LibraryListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Where rows given by their ids alone find their records (nothing when the id is unknown).
    using Lookup = std::function<const WorkspaceRecord*(const QString& id)>;
    void setLookup(Lookup lookup) { m_lookup = std::move(lookup); }
    // Where records() finds the records of many rows at once, when set: one record for each id,
    // an empty one for an id no longer known.
    using ManyLookup = std::function<QList<WorkspaceRecord>(const QList<QString>& ids)>;
    void setManyLookup(ManyLookup lookup) { m_manyLookup = std::move(lookup); }
    // Brings the rows to `records` (whose ids `ids` gives, when known), or with the look-up and no
    // records, to the records of `ids`; returns whether it had to reset the model.
    bool setRecords(QList<WorkspaceRecord> records, QList<QString> ids = {});
    // Takes in the changes to the rows one by one: a record taken out and put back in (a changed
    // record) moves to its new row, or stays and shows its new fields.
    void applyChanges(const std::vector<PostBrowserIndex::RowChange>& changes);
    QList<WorkspaceRecord> records() const;
    // The row's record; an empty one for a row whose id the look-up no longer knows.
    const WorkspaceRecord& record(int row) const;
    // The row of an id, or -1.
    int rowOf(const QString& id) const;

    void setHighlighted(const std::optional<QString>& id);
    const std::optional<QString>& highlighted() const { return m_highlighted; }

    // What a screen reader says about every row after its title: the keys that reach its actions.
    void setRowActionsHint(const QString& hint) { m_rowActionsHint = hint; }

private:
    QString m_rowActionsHint;
    Lookup m_lookup;
    ManyLookup m_manyLookup;
    // The rows' records, beside m_ids; empty while the rows are looked up by id.
    QList<WorkspaceRecord> m_rows;
    bool m_byLookup = false;
    // The id of each row, beside m_rows.
    QList<QString> m_ids;
    std::optional<QString> m_highlighted;
    // The face of each row changed in place since the rows were last set, as the view was last
    // told of it: a record written again with the same face is not painted again.
    QHash<QString, RowFace> m_faces;
};

} // namespace quillmere::library
