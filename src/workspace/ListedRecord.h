#pragma once
// One record looked at as the lists hold it, without reading every record for it.

#include "workspace/RecordSummary.h"
#include "workspace/Workspace.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <limits>
#include <optional>

namespace quillmere {

// The record with the id, of any kind, as records() holds it now (out of the trash); before the
// lists are read it is read by its id alone, so that a look at one record never reads them. A read
// the store refuses is left to the lists, which report what they meet.
inline std::optional<WorkspaceRecord> listedRecordWithID(const Workspace& workspace, const QString& id)
{
    try {
        return workspace.listedRecord(id);
    } catch (const std::exception&) {
    }
    for (const WorkspaceRecord& record : workspace.records())
        if (record.id() == id)
            return record;
    return std::nullopt;
}

// The same, when the record is of this kind.
inline std::optional<WorkspaceRecord> listedRecordOf(const Workspace& workspace, const QString& kind, const QString& id)
{
    std::optional<WorkspaceRecord> found = listedRecordWithID(workspace, id);
    return found && found->kind == kind ? found : std::nullopt;
}

// The same, when it is also of the workspace's selected project.
inline std::optional<WorkspaceRecord> listedProjectRecordOf(const Workspace& workspace, const QString& kind, const QString& id)
{
    std::optional<WorkspaceRecord> found = listedRecordOf(workspace, kind, id);
    return found && found->projectID() == workspace.projectID() ? found : std::nullopt;
}

// The record with the id as records() or trashedRecords() holds it now (Workspace::isInTrash
// tells which); before the lists are read it is read by its id alone, as listedRecordWithID reads.
inline std::optional<WorkspaceRecord> shownRecordWithID(const Workspace& workspace, const QString& id)
{
    if (!workspace.recordsRead()) {
        try {
            return workspace.storedRecord(id);
        } catch (const std::exception&) {
        }
    }
    if (std::optional<WorkspaceRecord> listed = listedRecordWithID(workspace, id))
        return listed;
    for (const WorkspaceRecord& record : workspace.trashedRecords())
        if (record.id() == id)
            return record;
    return std::nullopt;
}

// The records of records() whose id is one of `ids`, newest row first as the lists hold them; the
// store picks them by their ids where it can, so that a look at a handful never reads every record.
inline QList<WorkspaceRecord> listedRecordsWithIDs(const Workspace& workspace, const QStringList& ids)
{
    if (ids.isEmpty())
        return {};
    try {
        if (std::optional<QList<WorkspaceRecord>> picked = workspace.pickedRecords({}, ids))
            return std::move(*picked);
    } catch (const std::exception&) {
    }
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    QList<WorkspaceRecord> found;
    for (const WorkspaceRecord& record : workspace.records())
        if (wanted.contains(record.id()))
            found.append(record);
    return found;
}

// Before the lists are read, the records of records() that the picks name, chosen by the store
// from their summaries (newest row first); nothing once the lists are read, where the store cannot
// choose (inside a transaction, while the workspace opens, in an older file) and where it refuses
// the read. A summary holds the stored state, which the lists may show otherwise: the caller
// looks at each record it gets.
inline std::optional<QList<WorkspaceRecord>> storePickedRecords(const Workspace& workspace,
                                                                const QList<WorkspaceDatabase::SummaryPick>& picks)
{
    if (workspace.recordsRead())
        return std::nullopt;
    try {
        return workspace.pickedRecords(picks);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The same, or every record of records() (walked in memory) where the store does not choose.
inline QList<WorkspaceRecord> pickedOrListedRecords(const Workspace& workspace,
                                                    const QList<WorkspaceDatabase::SummaryPick>& picks)
{
    if (std::optional<QList<WorkspaceRecord>> picked = storePickedRecords(workspace, picks))
        return std::move(*picked);
    return workspace.records();
}

// Before the lists are read, visits the summaries of the records of records() of a kind, of one
// project or of every project, newest row first, until `visit` returns false; false, visiting none,
// once the lists are read, inside a transaction (whose summaries are written at its end) and until
// an older workspace's summaries are built. Throws what the store's read throws.
inline bool visitListedSummaries(const Workspace& workspace, const QString& kind, const std::optional<QString>& projectID,
                                 const std::function<bool(const RecordSummary&)>& visit)
{
    if (workspace.recordsRead() || workspace.requireDatabase().inTransaction())
        return false;
    return workspace.visitSummaries(kind, projectID, [&visit](const RecordSummary& summary) {
        return !summary.listed || summary.trashed || visit(summary);
    });
}

// The ids of those records, at most `limit`, from their summaries alone; nothing where the
// summaries are not visited.
inline std::optional<QStringList> listedSummaryIDs(const Workspace& workspace, const QString& kind,
                                                    const std::optional<QString>& projectID,
                                                    qsizetype limit = std::numeric_limits<qsizetype>::max())
{
    QStringList ids;
    const bool visited = visitListedSummaries(workspace, kind, projectID, [&ids, limit](const RecordSummary& summary) {
        if (ids.size() >= limit)
            return false;
        ids.append(summary.id);
        return ids.size() < limit;
    });
    return visited ? std::optional<QStringList>(std::move(ids)) : std::nullopt;
}

// The newest `limit` records of records() of a kind (newest row first): before the lists are read,
// found by the kind's summaries and read by their ids, so that a look at the latest few never reads
// every record of the kind; the lists answer where the store does not choose or refuses the read.
inline QList<WorkspaceRecord> latestListedRecords(const Workspace& workspace, const QString& kind, qsizetype limit)
{
    if (limit <= 0)
        return {};
    try {
        const std::optional<QStringList> ids = listedSummaryIDs(workspace, kind, std::nullopt, limit);
        if (std::optional<QList<WorkspaceRecord>> picked = ids ? workspace.pickedRecords({}, *ids) : std::nullopt) {
            picked->removeIf([&kind](const WorkspaceRecord& record) { return record.kind != kind; });
            return std::move(*picked);
        }
    } catch (const std::exception&) {
    }
    QList<WorkspaceRecord> found;
    for (const WorkspaceRecord& record : workspace.records()) {
        if (found.size() >= limit)
            break;
        if (record.kind == kind)
            found.append(record);
    }
    return found;
}

// Before the lists are read, the records of records() of the kinds in one project (newest row
// first), found by those kinds' and that project's summaries and read by their ids; nothing where
// the store does not choose (once the lists are read, inside a transaction, while the workspace
// opens, in an older file), where it refuses the read, and for the records of no project, whose
// summaries a project's look-up does not find.
inline std::optional<QList<WorkspaceRecord>> storeProjectRecords(const Workspace& workspace, const QStringList& kinds,
                                                                 const QString& projectID)
{
    if (workspace.recordsRead() || projectID.isEmpty())
        return std::nullopt;
    try {
        QStringList ids;
        for (const QString& kind : kinds) {
            const std::optional<QStringList> ofKind = listedSummaryIDs(workspace, kind, projectID);
            if (!ofKind)
                return std::nullopt;
            ids += *ofKind;
        }
        std::optional<QList<WorkspaceRecord>> picked = workspace.pickedRecords({}, ids);
        if (picked)
            picked->removeIf([&](const WorkspaceRecord& record) {
                return !kinds.contains(record.kind) || record.projectID() != projectID;
            });
        return picked;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The same, or the records of those kinds and that project walked in records() where the store
// does not choose.
inline QList<WorkspaceRecord> listedProjectRecords(const Workspace& workspace, const QStringList& kinds,
                                                   const QString& projectID)
{
    if (std::optional<QList<WorkspaceRecord>> picked = storeProjectRecords(workspace, kinds, projectID))
        return std::move(*picked);
    QList<WorkspaceRecord> found;
    for (const WorkspaceRecord& record : workspace.records())
        if (kinds.contains(record.kind) && record.projectID() == projectID)
            found.append(record);
    return found;
}

// Records read before a transaction, for the transaction to look at: they are what it would find
// for as long as nothing is committed since, here or by another process. A transaction takes a
// write lock, so once inside it they stand or fall for its whole length. `read` runs only before
// the lists are read (they answer afterwards) and gives nothing where the store does not answer.
class ReadBeforeChanges {
public:
    ReadBeforeChanges(const Workspace& workspace, const std::function<std::optional<QList<WorkspaceRecord>>()>& read)
        : m_workspace(workspace)
    {
        // Where the file stands is read before the records: a commit in between is one since.
        try {
            if (workspace.recordsRead())
                return;
            WorkspaceDatabase& database = workspace.requireDatabase();
            m_dataVersion = database.dataVersion();
            m_writeMark = database.writeMark();
            m_read = read();
        } catch (const std::exception&) {
            // The lists answer instead.
            m_read.reset();
        }
    }
    // The store's pick of records (storePickedRecords).
    ReadBeforeChanges(const Workspace& workspace, const QList<WorkspaceDatabase::SummaryPick>& picks)
        : ReadBeforeChanges(workspace, [&] { return storePickedRecords(workspace, picks); })
    {
    }

    // The records read while they still stand; nothing once something was committed since, and
    // where none were read.
    std::optional<QList<WorkspaceRecord>> current() const
    {
        if (!m_read)
            return std::nullopt;
        try {
            WorkspaceDatabase& database = m_workspace.requireDatabase();
            if (database.dataVersion() == m_dataVersion && database.writeMark() == m_writeMark)
                return m_read;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    // The same, or every record of records().
    QList<WorkspaceRecord> currentOrListed() const
    {
        if (std::optional<QList<WorkspaceRecord>> read = current())
            return std::move(*read);
        return m_workspace.records();
    }

private:
    const Workspace& m_workspace;
    std::optional<QList<WorkspaceRecord>> m_read;
    qint32 m_dataVersion = 0;
    quint64 m_writeMark = 0;
};

} // namespace quillmere
