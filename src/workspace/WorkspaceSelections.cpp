// Reads of just the records a listing needs: the summaries choose the rows, and only those rows'
// payloads are read and decoded, in one statement.
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>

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
    Statement read(*this,
                   "SELECT records.kind, records.payload, content_identifiers.reference IS NOT NULL,\n"
                   "       content_identifiers.reference\n"
                   "FROM record_summaries\n"
                   "JOIN records ON records.rowid = record_summaries.row\n"
                   "LEFT JOIN content_identifiers ON content_identifiers.record_id = records.id\n"
                   "WHERE record_summaries.listed AND NOT record_summaries.trashed\n"
                   "  AND (record_summaries.kind IN (SELECT value FROM json_each(?1))\n"
                   "       OR record_summaries.kind || ' ' || record_summaries.state IN (SELECT value FROM json_each(?2))\n"
                   "       OR record_summaries.id IN (SELECT value FROM json_each(?3)))\n"
                   "ORDER BY record_summaries.row DESC",
                   {jsonList(anyState), jsonList(inState), jsonList(wantedIDs)});
    QList<WorkspaceRecord> records;
    while (read.step())
        records.append(decode(read.text(0), read.bytes(1).toByteArray(), read.integer(2) != 0, read.bytes(3)));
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
