// Reads of just the records a listing needs: the summaries choose the rows, and only those rows
// are read and decoded, unless the store holds them decoded already.
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <vector>

namespace quillmere {

namespace {

QString jsonList(const QJsonArray& values)
{
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

} // namespace

std::optional<QList<WorkspaceRecord>> WorkspaceDatabase::pickedRecords(const QList<SummaryPick>& picks,
                                                                       const QStringList& ids)
{
    if (!summariesReady())
        return std::nullopt;
    // The kinds read in any state, and the kind and state pairs ("kind state") read otherwise, as
    // the summaries' state column words them.
    QJsonArray anyState;
    QJsonArray inState;
    for (const SummaryPick& pick : picks) {
        if (pick.scheduleStates.isEmpty() && pick.longFormStates.isEmpty())
            anyState.append(pick.kind);
        for (const ScheduleStatus state : pick.scheduleStates)
            inState.append(QString(pick.kind + QLatin1Char(' ') + rawValue(state)));
        for (const LongFormState state : pick.longFormStates)
            inState.append(QString(pick.kind + QLatin1Char(' ') + rawValue(state)));
    }
    QJsonArray wantedIDs;
    for (const QString& id : ids)
        wantedIDs.append(id);
    std::vector<qint64> rows;
    {
        Statement pick(*this,
                       "SELECT row FROM record_summaries\n"
                       "WHERE listed AND NOT trashed\n"
                       "  AND (kind IN (SELECT value FROM json_each(?1))\n"
                       "       OR kind || ' ' || state IN (SELECT value FROM json_each(?2))\n"
                       "       OR id IN (SELECT value FROM json_each(?3)))\n"
                       "ORDER BY row DESC",
                       {jsonList(anyState), jsonList(inState), jsonList(wantedIDs)});
        while (pick.step())
            rows.push_back(pick.integer(0));
    }
    // While the decoded rows are current (nothing written since they were read, here or by
    // another connection), each picked record is taken from them; otherwise it is read by its row.
    const bool current = !m_readAllRows && m_touchedRows.empty() && m_insertedIdentifiers.empty()
        && m_cachedVersion == dataVersion() && m_syncedChanges == sqlite3_total_changes64(m_handle);
    QList<WorkspaceRecord> records;
    records.reserve(qsizetype(rows.size()));
    for (const qint64 row : rows) {
        if (const WorkspaceRecord* decoded = current ? recordAt(row) : nullptr)
            records.append(*decoded);
        else if (std::optional<WorkspaceRecord> stored = storedRow(QString::number(row), true))
            records.append(std::move(*stored));
    }
    return records;
}

std::optional<QList<WorkspaceRecord>> Workspace::pickedRecords(const QList<WorkspaceDatabase::SummaryPick>& picks,
                                                               const QStringList& ids) const
{
    // While the records are still being read, and inside a transaction whose summaries are written
    // only at its end, the lists answer.
    if (!isLoaded() || !m_database || m_database->inTransaction())
        return std::nullopt;
    std::optional<QList<WorkspaceRecord>> stored = m_database->pickedRecords(picks, ids);
    if (!stored)
        return std::nullopt;
    QList<WorkspaceRecord> shown;
    shown.reserve(stored->size());
    for (const WorkspaceRecord& record : std::as_const(*stored))
        if (std::optional<WorkspaceRecord> normal = normalized(record); normal && !isInTrash(*normal))
            shown.append(std::move(*normal));
    return shown;
}

} // namespace quillmere
