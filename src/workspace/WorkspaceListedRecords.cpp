// The records as the lists find them: by id, by row, by reference, and the summaries and search behind them.
#include "workspace/Workspace.h"

#include "workspace/ListedIDs.h"

#include <algorithm>
#include <utility>

namespace quillmere {

std::optional<WorkspaceRecord> Workspace::listedRecord(const QString& id) const
{
    settle();
    if (m_recordsPending) {
        // While a change is told, the records it wrote are the ones its listeners look up, often
        // each of them the same one: the change holds them as stored, read once after the commit,
        // for as long as nothing was written since, by this process or another. Inside a
        // transaction the store answers, with the transaction's own writes.
        if (m_announcing > 0 && m_changeReadAt && m_database && !m_database->inTransaction()
            && m_changeReadAt->writeMark == m_database->writeMark()
            && m_changeReadAt->dataVersion == m_database->dataVersion()) {
            const QList<WorkspaceRecord>& written = m_lastRecordsChange.added;
            const auto found = std::find_if(written.crbegin(), written.crend(),
                                            [&id](const WorkspaceRecord& record) { return record.id() == id; });
            if (found != written.crend())
                return *found;
        }
        std::optional<WorkspaceRecord> stored = storedRecord(id);
        return stored && !isInTrash(*stored) ? stored : std::nullopt;
    }
    const std::optional<qint64> row = rowOf(id);
    const std::optional<Listed> found = row ? listedAt(*row) : std::nullopt;
    return found && !found->trashed ? std::optional<WorkspaceRecord>(*found->record) : std::nullopt;
}

std::optional<Workspace::Listed> Workspace::listed(const QString& id)
{
    settleRecords();
    const std::optional<qint64> found = rowOf(id);
    if (!found)
        return std::nullopt;
    return listedAt(*found);
}

void Workspace::catchUp()
{
    WorkspaceDatabase& database = requireDatabase();
    // Opened on demand: only what answers without the lists is brought up to date, and what
    // changed is told from the change log.
    if (m_recordsPending) {
        // A write meets a row that is no record as it would with the lists read.
        if (database.inTransaction())
            database.requireReadableRows();
        refreshPending();
        return;
    }
    if (m_listedStamp && m_lastDataVersion == database.dataVersion() && m_listedMark == database.writeMark())
        return;
    reload();
}

std::optional<std::vector<qint64>> Workspace::searchRows(const QString& foldedNeedle, bool withSubtitle) const
{
    return requireDatabase().searchRows(foldedNeedle.toUtf8(), withSubtitle);
}

std::optional<qint64> Workspace::rowOf(const QString& id) const
{
    settle();
    if (m_recordsPending) {
        // The summaries are current and say which records the lists show; the record is found
        // by its id's index.
        const std::optional<QString> row = requireDatabase().optionalText(
            "SELECT record_summaries.row FROM records\n"
            "JOIN record_summaries ON record_summaries.row = records.rowid\n"
            "WHERE records.id = ? AND record_summaries.listed = 1",
            {id});
        return row ? std::optional<qint64>(row->toLongLong()) : std::nullopt;
    }
    if (!m_listedIDs) {
        QHash<size_t, qint64> ids;
        ids.reserve(m_records.size() + m_trashedRecords.size());
        m_listedIDsMeet = false;
        for (qsizetype i = 0; i < m_records.size(); ++i)
            noteListedID(ids, m_records.at(i).id(), m_recordRows.at(i));
        for (qsizetype i = 0; i < m_trashedRecords.size(); ++i)
            noteListedID(ids, m_trashedRecords.at(i).id(), m_trashedRows.at(i));
        m_listedIDs = std::move(ids);
    }
    if (!m_listedIDsMeet) {
        const auto found = m_listedIDs->constFind(listed_ids::idHash(id));
        if (found == m_listedIDs->cend())
            return std::nullopt;
        if (const std::optional<Listed> listed = listedAt(*found); listed && listed->record->id() == id)
            return *found;
    }
    // The last of the records with this id, the trash read after the list.
    std::optional<qint64> row;
    for (qsizetype i = 0; i < m_records.size(); ++i)
        if (m_records.at(i).id() == id)
            row = m_recordRows.at(i);
    for (qsizetype i = 0; i < m_trashedRecords.size(); ++i)
        if (m_trashedRecords.at(i).id() == id)
            row = m_trashedRows.at(i);
    return row;
}

void Workspace::noteListedID(QHash<size_t, qint64>& ids, const QString& id, qint64 rowid) const
{
    const auto found = ids.find(listed_ids::idHash(id));
    if (found == ids.end()) {
        ids.insert(listed_ids::idHash(id), rowid);
        return;
    }
    if (*found != rowid)
        m_listedIDsMeet = true;
    *found = rowid;
}

std::optional<Workspace::Listed> Workspace::listedAt(qint64 rowid) const
{
    const auto at = [rowid](const QList<qint64>& rows) -> qsizetype {
        const auto it = std::lower_bound(rows.begin(), rows.end(), rowid, std::greater<>());
        return it != rows.end() && *it == rowid ? it - rows.begin() : -1;
    };
    if (const qsizetype live = at(m_recordRows); live >= 0)
        return Listed{&m_records.at(live), false};
    if (const qsizetype trashed = at(m_trashedRows); trashed >= 0)
        return Listed{&m_trashedRecords.at(trashed), true};
    return std::nullopt;
}

bool Workspace::visitSummaries(const QString& kind, const std::optional<QString>& projectID,
                               const std::function<bool(const RecordSummary&)>& visit) const
{
    WorkspaceDatabase& database = requireDatabase();
    if (!database.summariesReady())
        return false;
    database.visitSummaries(kind, projectID, visit);
    return true;
}

std::optional<QString> Workspace::recordIDOfReference(const QString& reference) const
{
    return requireDatabase().optionalText("SELECT record_id FROM content_identifiers WHERE reference = ?", {reference});
}

std::optional<WorkspaceRecord> Workspace::storedRecord(const QString& id) const
{
    std::optional<WorkspaceRecord> stored = requireDatabase().recordByID(id);
    if (!stored)
        return std::nullopt;
    return normalized(*stored);
}

} // namespace quillmere
