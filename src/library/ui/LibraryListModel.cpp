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

int LibraryListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant LibraryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const WorkspaceRecord& record = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return record.title();
    case recordRole:
        return QVariant::fromValue(index.row());
    case idRole:
        return record.id();
    case highlightedRole:
        return m_highlighted && *m_highlighted == record.id();
    case Qt::AccessibleDescriptionRole:
        return m_rowActionsHint.isEmpty() ? QVariant() : QVariant(m_rowActionsHint);
    default:
        return {};
    }
}

int LibraryListModel::rowOf(const QString& id) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).id() == id)
            return int(row);
    }
    return -1;
}

bool LibraryListModel::setRecords(QList<WorkspaceRecord> next)
{
    const auto reset = [&] {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        return true;
    };
    const auto refreshRow = [&](qsizetype row, const WorkspaceRecord& record) {
        if (m_rows[row] == record)
            return;
        m_rows[row] = record;
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    };

    bool sameOrder = next.size() == m_rows.size();
    for (qsizetype row = 0; sameOrder && row < next.size(); ++row)
        sameOrder = next.at(row).id() == m_rows.at(row).id();
    if (sameOrder) {
        for (qsizetype row = 0; row < next.size(); ++row)
            refreshRow(row, next.at(row));
        return false;
    }
    if (m_rows.isEmpty() || next.isEmpty())
        return reset();

    QSet<QString> nextIDs;
    QHash<QString, qsizetype> nextRows;
    nextIDs.reserve(next.size());
    nextRows.reserve(next.size());
    for (qsizetype row = 0; row < next.size(); ++row) {
        nextIDs.insert(next.at(row).id());
        nextRows.insert(next.at(row).id(), row);
    }
    QSet<QString> oldIDs;
    oldIDs.reserve(m_rows.size());
    int ranges = 0;
    bool inRange = false;
    for (const WorkspaceRecord& record : m_rows) {
        oldIDs.insert(record.id());
        const bool leaving = !nextIDs.contains(record.id());
        ranges += leaving && !inRange;
        inRange = leaving;
    }
    if (ranges > changeBudget)
        return reset();

    // Removals, from the end so the rows above keep their numbers.
    for (qsizetype row = m_rows.size() - 1; row >= 0;) {
        if (nextIDs.contains(m_rows.at(row).id())) {
            --row;
            continue;
        }
        const qsizetype last = row;
        while (row >= 0 && !nextIDs.contains(m_rows.at(row).id()))
            --row;
        beginRemoveRows({}, int(row + 1), int(last));
        m_rows.remove(row + 1, last - row);
        endRemoveRows();
    }

    // Insertions and moves, top to bottom.
    int budget = changeBudget - ranges;
    for (qsizetype row = 0; row < next.size();) {
        const QString id = next.at(row).id();
        if (row < m_rows.size() && m_rows.at(row).id() == id) {
            refreshRow(row, next.at(row));
            ++row;
            continue;
        }
        if (--budget < 0)
            return reset();
        if (!oldIDs.contains(id)) {
            qsizetype end = row;
            while (end < next.size() && !oldIDs.contains(next.at(end).id()))
                ++end;
            beginInsertRows({}, int(row), int(end - 1));
            for (qsizetype at = row; at < end; ++at)
                m_rows.insert(at, next.at(at));
            endInsertRows();
            row = end;
            continue;
        }
        // One record that moved down shows as a displaced row: move it alone, not all the rows
        // it passed.
        const QString displaced = m_rows.at(row).id();
        if (row + 1 < m_rows.size() && m_rows.at(row + 1).id() == id && nextRows.value(displaced) > row) {
            qsizetype before = m_rows.size();
            for (qsizetype later = nextRows.value(displaced) + 1; later < next.size(); ++later) {
                const QString following = next.at(later).id();
                if (!oldIDs.contains(following))
                    continue;
                before = row + 1;
                while (m_rows.at(before).id() != following)
                    ++before;
                break;
            }
            beginMoveRows({}, int(row), int(row), {}, int(before));
            m_rows.move(row, before - 1);
            endMoveRows();
            continue;
        }
        qsizetype from = row + 1;
        while (m_rows.at(from).id() != id)
            ++from;
        beginMoveRows({}, int(from), int(from), {}, int(row));
        m_rows.move(from, row);
        endMoveRows();
        refreshRow(row, next.at(row));
        ++row;
    }
    return false;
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
