// The changes a caller makes as one transaction, and the writes and revisions made inside them.
#include "workspace/Workspace.h"

#include "workspace/RecordKinds.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace quillmere {

bool Workspace::beginChanges()
{
    WorkspaceDatabase& database = requireDatabase();
    awaitCheck();
    if (database.inTransaction())
        return false;
    try {
        database.execute("BEGIN IMMEDIATE");
    } catch (...) {
        try {
            reload();
        } catch (...) {
        }
        throw;
    }
    m_holding = true;
    return true;
}

void Workspace::endChanges(bool owner)
{
    if (!owner)
        return;
    WorkspaceDatabase& database = requireDatabase();
    database.execute("COMMIT");
    // Without the lists, what the transaction wrote is read back from the change log.
    if (m_recordsPending) {
        try {
            refreshPending();
        } catch (const std::exception& failure) {
            setError(errorDescription(failure));
        }
    }
    announceHeld();
}

void Workspace::failChanges(bool owner) noexcept
{
    if (owner && m_database && m_database->inTransaction()) {
        try {
            m_database->execute("ROLLBACK");
        } catch (...) {
        }
    }
    m_pendingWritten.clear();
    // Whatever the body or a failed COMMIT left in memory, show what is stored.
    try {
        if (m_recordsPending)
            refreshPending();
        else
            reload();
    } catch (...) {
    }
    if (owner && m_holding) {
        try {
            announceHeld();
        } catch (...) {
        }
    }
}

void Workspace::requireAgentAccess() const
{
    if (!agentAccessEnabled())
        throw WorkspaceError(QStringLiteral("Turn on agent access in Quillmere Settings."));
}

// These take their own copy first: the transaction's reload replaces the lists, and the caller's
// record may be one of their elements.
WorkspaceRecord Workspace::save(WorkspaceRecord record)
{
    return withChanges([&] { return saveCurrent(std::move(record), *m_database, false); });
}

WorkspaceRecord Workspace::put(WorkspaceRecord record)
{
    return put(QList<WorkspaceRecord>{std::move(record)}).constFirst();
}

QList<WorkspaceRecord> Workspace::put(QList<WorkspaceRecord> records)
{
    return withChanges([&] {
        QList<WorkspaceRecord> written;
        written.reserve(records.size());
        for (WorkspaceRecord& record : records) {
            if (m_recordsPending)
                notePendingWrite(record.id(), storedRecord(record.id()));
            written.append(m_database->put(std::move(record)));
        }
        // Without the lists, the commit tells what was written; but a new project must count as
        // one for the rest of the transaction, which only the lists can tell before the commit.
        if (!m_recordsPending || std::any_of(written.begin(), written.end(), [](const WorkspaceRecord& record) {
                return record.kind == RecordKind::project;
            }))
            reload();
        return written;
    });
}

WorkspaceRecord Workspace::restoreRevision(const WorkspaceRecord item, const ContentRevision& revision)
{
    return withChanges([&] {
        // Read by its id before the lists are read.
        const std::optional<WorkspaceRecord> current = listedRecord(item.id());
        const auto refused = [] {
            return WorkspaceError(QStringLiteral("This item changed. Reopen the latest version before restoring."));
        };
        if (!current || current->kind != item.kind || (*current)[RecordField::updatedAt] != item[RecordField::updatedAt])
            throw refused();
        const QString kind = current->kind;
        if (kind != RecordKind::draft && !isLongFormKind(kind))
            throw refused();
        if (mayAlreadyBeOut(current->scheduleState()))
            throw refused();
        if (kind == RecordKind::newsletter && !isEditable(current->longFormState()))
            throw refused();

        WorkspaceRecord restored = *current;
        restored.setText(RecordField::title, revision.title);
        restored.setText(kind == RecordKind::draft ? RecordField::content : RecordField::body,
                         revision.text);
        if (revision.format)
            restored.setText(RecordField::format, *revision.format);
        if (revision.subtitle)
            restored.setText(RecordField::subtitle, *revision.subtitle);
        return save(restored);
    });
}

QList<ContentRevision> Workspace::revisionHistory(const WorkspaceRecord& record)
{
    return requireDatabase().revisionHistory(record.id());
}

} // namespace quillmere
