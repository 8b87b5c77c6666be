// Watching the rows: the hooks that note every row a statement changes, and what a commit or a
// rollback does to those notes.

// sqlite3.h declares the pre-update hook only under this name; the system's SQLite has it.
#define SQLITE_ENABLE_PREUPDATE_HOOK
#include "workspace/WorkspaceDatabase.h"

#include <sqlite3.h>

namespace quillmere {

// Registered before any statement is prepared, and never taken off: a statement prepared without
// the pre-update hook may delete a whole table without naming a row to either hook.
void WorkspaceDatabase::watchRows()
{
    sqlite3_update_hook(m_handle, &WorkspaceDatabase::rowChanged, this);
    sqlite3_preupdate_hook(m_handle, &WorkspaceDatabase::rowAboutToChange, this);
    sqlite3_rollback_hook(m_handle, &WorkspaceDatabase::rolledBack, this);
    // A committed transaction holds no setting a rollback could take back.
    sqlite3_commit_hook(
        m_handle,
        [](void* self) {
            static_cast<WorkspaceDatabase*>(self)->m_settingsWrittenInTransaction = false;
            return 0;
        },
        this);
}

// The update hook names no row that a REPLACE deletes for its new one; this hook does, and while
// it is set SQLite deletes a whole table row by row too, which the update hook then names.
void WorkspaceDatabase::rowAboutToChange(void* self, sqlite3*, int operation, const char* database,
                                         const char* table, qint64 rowid, qint64 newRowid)
{
    if (operation == SQLITE_INSERT || (operation == SQLITE_UPDATE && rowid == newRowid)
        || std::strcmp(database, "main") != 0)
        return;
    if (std::strcmp(table, "records") == 0 || std::strcmp(table, "content_identifiers") == 0)
        static_cast<WorkspaceDatabase*>(self)->m_rowsMayBeGone = true;
}

void WorkspaceDatabase::rowChanged(void* self, int operation, const char* database, const char* table, qint64 rowid)
{
    auto* db = static_cast<WorkspaceDatabase*>(self);
    if (std::strcmp(database, "main") != 0 || std::strcmp(table, "record_changes") == 0)
        return;
    Unlogged& unlogged = db->m_unlogged;
    unlogged.written = true;
    // A row written outside a transaction is committed before any log entry could name it.
    const bool committed = sqlite3_get_autocommit(db->m_handle) != 0;
    if (std::strcmp(table, "settings") == 0) {
        db->m_settingsRead.reset();
        db->m_settingsWrittenInTransaction = db->m_settingsWrittenInTransaction || !committed;
    }
    if (std::strcmp(table, "records") == 0) {
        db->m_touchedRows.insert(rowid);
        // A row written outside a transaction gets its summary with the next commit.
        db->m_summariesStale.rows.insert(rowid);
        if (committed)
            unlogged.everything = true;
        else
            unlogged.rows.insert(rowid);
    }
    // A new identifier names its one record; a changed or deleted one names a record no longer
    // known here.
    else if (std::strcmp(table, "content_identifiers") == 0) {
        if (operation == SQLITE_INSERT)
            db->m_summariesStale.identifiers.insert(rowid);
        else
            db->m_summariesStale.everything = true;
        if (operation == SQLITE_INSERT) {
            db->m_insertedIdentifiers.insert(rowid);
            if (committed)
                unlogged.everything = true;
            else
                unlogged.identifiers.insert(rowid);
        } else {
            db->m_readAllRows = true;
            unlogged.everything = true;
        }
    }
}

void WorkspaceDatabase::rolledBack(void* self)
{
    auto* db = static_cast<WorkspaceDatabase*>(self);
    db->m_readAllRows = true;
    ++db->m_rollbacks;
    db->m_settingsRead.reset();
    db->m_settingsWrittenInTransaction = false;
    // The rows of the rolled-back transaction are as they were; a write committed earlier
    // without a log entry still needs one.
    const bool everything = db->m_unlogged.everything;
    db->m_unlogged = {};
    db->m_summariesStale = {};
    db->m_unlogged.everything = db->m_unlogged.written = everything;
}

quint64 WorkspaceDatabase::writeMark() const
{
    return quint64(sqlite3_total_changes64(m_handle)) - m_commitBookkeeping + m_rollbacks;
}

} // namespace quillmere
