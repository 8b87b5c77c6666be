#include "library/ui/LibraryListModel.h"

#include <QHash>
#include <QSet>

namespace quillmere::library {

namespace {

// More separate changes than this and the model is put in at once: the view lays out a reset in
// one pass, where thousands of single changes would each cost it work.
constexpr int changeBudget = 64;

} // namespace

LibraryListModel::LibraryListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int LibraryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_ids.size()); }

const WorkspaceRecord& LibraryListModel::record(int row) const
{
    if (!m_byLookup)
        return m_rows.at(row);
    static const WorkspaceRecord unknown;
    const WorkspaceRecord* found = m_lookup(m_ids.at(row));
    return found ? *found : unknown;
}

QList<WorkspaceRecord> LibraryListModel::records() const
{
    if (!m_byLookup)
        return m_rows;
    if (m_manyLookup)
        return m_manyLookup(m_ids);
    QList<WorkspaceRecord> records;
    records.reserve(m_ids.size());
    for (int row = 0; row < m_ids.size(); ++row)
        records.append(record(row));
    return records;
}

QVariant LibraryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    const WorkspaceRecord& record = this->record(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return record.title();
    case recordRole:
        return QVariant::fromValue(index.row());
    case idRole:
        return m_ids.at(index.row());
    case highlightedRole:
        return m_highlighted && *m_highlighted == m_ids.at(index.row());
    case Qt::AccessibleDescriptionRole:
        return m_rowActionsHint.isEmpty() ? QVariant() : QVariant(m_rowActionsHint);
    default:
        return {};
    }
}

int LibraryListModel::rowOf(const QString& id) const { return int(m_ids.indexOf(id)); }

bool LibraryListModel::setRecords(QList<WorkspaceRecord> next, QList<QString> nextIDs)
{
    // Rows set anew are painted anew: the faces kept for rows changed in place no longer hold.
    m_faces.clear();
    const bool byLookup = m_lookup && next.isEmpty() && !nextIDs.isEmpty();
    if (!byLookup && nextIDs.size() != next.size()) {
        nextIDs.clear();
        nextIDs.reserve(next.size());
        for (const WorkspaceRecord& record : std::as_const(next))
            nextIDs.append(record.id());
    }
    const auto reset = [&] {
        beginResetModel();
        m_rows = std::move(next);
        m_ids = std::move(nextIDs);
        m_byLookup = byLookup;
        endResetModel();
        return true;
    };
    // Rows looked up by id may show changed records wherever they stay: the view is told once, at
    // the end, that every row may have changed.
    const auto refreshRow = [&](qsizetype row, const WorkspaceRecord& record) {
        if (m_rows[row] == record)
            return;
        m_rows[row] = record;
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    };
    // The rows both lists start and end with stay; only those between are compared by id.
    const auto refreshRows = [&](qsizetype from, qsizetype to, qsizetype shift) {
        for (qsizetype row = from; row < to; ++row)
            refreshRow(row, next.at(row + shift));
    };
    const auto refreshLookedUp = [&] {
        if (byLookup && !m_ids.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_ids.size() - 1)));
    };

    if (m_ids.isEmpty() || nextIDs.isEmpty() || byLookup != m_byLookup)
        return m_ids.isEmpty() && nextIDs.isEmpty() ? false : reset();
    const qsizetype shortest = std::min(m_ids.size(), nextIDs.size());
    qsizetype head = 0;
    while (head < shortest && m_ids.at(head) == nextIDs.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shortest - head && m_ids.at(m_ids.size() - 1 - tail) == nextIDs.at(nextIDs.size() - 1 - tail))
        ++tail;
    if (!byLookup && m_rows.constData() != next.constData()) {
        refreshRows(0, head, 0);
        refreshRows(m_rows.size() - tail, m_rows.size(), next.size() - m_rows.size());
    }
    if (head + tail == m_ids.size() && head + tail == nextIDs.size()) {
        m_rows = std::move(next);
        m_ids = std::move(nextIDs);
        refreshLookedUp();
        return false;
    }
    const qsizetype nextEnd = nextIDs.size() - tail;
    const auto oldEnd = [&] { return m_ids.size() - tail; };

    QHash<QString, qsizetype> nextRows;
    nextRows.reserve(nextEnd - head);
    for (qsizetype row = head; row < nextEnd; ++row)
        nextRows.insert(nextIDs.at(row), row);
    // Counted until the budget is spent: a list that changed wholesale is put in at once without
    // looking at every row it held.
    int ranges = 0;
    bool inRange = false;
    for (qsizetype row = head; row < oldEnd() && ranges <= changeBudget; ++row) {
        const bool leaving = !nextRows.contains(m_ids.at(row));
        ranges += leaving && !inRange;
        inRange = leaving;
    }
    if (ranges > changeBudget)
        return reset();
    QSet<QString> oldIDs;
    oldIDs.reserve(oldEnd() - head);
    for (qsizetype row = head; row < oldEnd(); ++row)
        oldIDs.insert(m_ids.at(row));

    // Removals, from the end so the rows above keep their numbers.
    for (qsizetype row = oldEnd() - 1; row >= head;) {
        if (nextRows.contains(m_ids.at(row))) {
            --row;
            continue;
        }
        const qsizetype last = row;
        while (row >= head && !nextRows.contains(m_ids.at(row)))
            --row;
        beginRemoveRows({}, int(row + 1), int(last));
        if (!byLookup)
            m_rows.remove(row + 1, last - row);
        m_ids.remove(row + 1, last - row);
        endRemoveRows();
    }

    // Insertions and moves, top to bottom.
    int budget = changeBudget - ranges;
    for (qsizetype row = head; row < nextEnd;) {
        const QString& id = nextIDs.at(row);
        if (row < oldEnd() && m_ids.at(row) == id) {
            if (!byLookup)
                refreshRow(row, next.at(row));
            ++row;
            continue;
        }
        if (--budget < 0)
            return reset();
        if (!oldIDs.contains(id)) {
            qsizetype end = row;
            while (end < nextEnd && !oldIDs.contains(nextIDs.at(end)))
                ++end;
            beginInsertRows({}, int(row), int(end - 1));
            for (qsizetype at = row; at < end; ++at) {
                if (!byLookup)
                    m_rows.insert(at, next.at(at));
                m_ids.insert(at, nextIDs.at(at));
            }
            endInsertRows();
            row = end;
            continue;
        }
        // One record that moved down shows as a displaced row: move it alone, not all the rows
        // it passed.
        const QString displaced = m_ids.at(row);
        if (row + 1 < oldEnd() && m_ids.at(row + 1) == id && nextRows.value(displaced) > row) {
            qsizetype before = oldEnd();
            for (qsizetype later = nextRows.value(displaced) + 1; later < nextEnd; ++later) {
                const QString& following = nextIDs.at(later);
                if (!oldIDs.contains(following))
                    continue;
                before = row + 1;
                while (m_ids.at(before) != following)
                    ++before;
                break;
            }
            beginMoveRows({}, int(row), int(row), {}, int(before));
            if (!byLookup)
                m_rows.move(row, before - 1);
            m_ids.move(row, before - 1);
            endMoveRows();
            continue;
        }
        qsizetype from = row + 1;
        while (m_ids.at(from) != id)
            ++from;
        beginMoveRows({}, int(from), int(from), {}, int(row));
        if (!byLookup)
            m_rows.move(from, row);
        m_ids.move(from, row);
        endMoveRows();
        if (!byLookup)
            refreshRow(row, next.at(row));
        ++row;
    }
    // Equal to `next` now, row for row: keep its copy, shared with the caller.
    m_rows = std::move(next);
    m_ids = std::move(nextIDs);
    refreshLookedUp();
    return false;
}

void LibraryListModel::applyChanges(const std::vector<PostBrowserIndex::RowChange>& changes)
{
    for (size_t at = 0; at < changes.size(); ++at) {
        const PostBrowserIndex::RowChange& change = changes[at];
        const int row = int(change.row);
        if (change.inserted) {
            beginInsertRows({}, row, row);
            if (!m_byLookup)
                m_rows.insert(row, *change.inserted);
            m_ids.insert(row, change.id);
            endInsertRows();
            continue;
        }
        const PostBrowserIndex::RowChange* next = at + 1 < changes.size() ? &changes[at + 1] : nullptr;
        if (!next || !next->inserted || next->id != change.id) {
            m_faces.remove(change.id);
            beginRemoveRows({}, row, row);
            if (!m_byLookup)
                m_rows.removeAt(row);
            m_ids.removeAt(row);
            endRemoveRows();
            continue;
        }
        // The same record out and in again: one row that moves, so the view keeps its current row.
        ++at;
        const int to = int(next->row);
        if (to != row) {
            beginMoveRows({}, row, row, {}, to > row ? to + 1 : to);
            if (!m_byLookup)
                m_rows.move(row, to);
            m_ids.move(row, to);
            endMoveRows();
        }
        // The view is told of a change only when the row shows it. A row looked up has no record
        // before the change to compare: its first change is told, and its face kept for the next.
        if (!m_byLookup) {
            if (m_rows.at(to) == *next->inserted)
                continue;
            const bool sameFace = rowFace(m_rows.at(to)) == rowFace(*next->inserted);
            m_rows[to] = *next->inserted;
            if (sameFace)
                continue;
        } else {
            RowFace face = rowFace(*next->inserted);
            const auto told = m_faces.constFind(change.id);
            if (told != m_faces.cend() && *told == face)
                continue;
            m_faces.insert(change.id, std::move(face));
        }
        Q_EMIT dataChanged(index(to), index(to));
    }
}

void LibraryListModel::setHighlighted(const std::optional<QString>& id)
{
    if (m_highlighted == id)
        return;
    const int before = m_highlighted ? rowOf(*m_highlighted) : -1;
    m_highlighted = id;
    const int after = id ? rowOf(*id) : -1;
    for (int row : {before, after}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {highlightedRole});
    }
}

} // namespace quillmere::library
