/*
 * Reads a record's full fields back from the database when its long values were left out in
 * memory. withoutLongValues gives the shortened fields a shared pointer to this object and their
 * row number, with which read fetches that row again. The connection and its prepared statement
 * are opened on the first read, reused afterwards and guarded by one mutex. After close, the next
 * read opens them again.
 */
#include "workspace/RecordBodies.h"

#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceRecord.h"

#include "base/Logging.h"

#include <sqlite3.h>

namespace quillmere {

namespace {

QByteArrayView columnBytes(sqlite3_stmt* statement, int column)
{
    // The view points into SQLite's memory and holds only until the statement is stepped, reset or
    // finalized, so read decodes before its reset.
    return {static_cast<const char*>(sqlite3_column_blob(statement, column)), sqlite3_column_bytes(statement, column)};
}

} // namespace

RecordBodies::RecordBodies(QString path)
    : m_path(std::move(path))
{
}

RecordBodies::~RecordBodies() { closeLocked(); }

void RecordBodies::close()
{
    const std::lock_guard lock(m_mutex);
    closeLocked();
}

void RecordBodies::closeLocked() const
{
    // Both SQLite calls accept null, so this also clears up after an open that failed halfway. The
    // caller holds the mutex, except in the destructor.
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

// This object must be owned by a shared_ptr, or shared_from_this throws.
WorkspaceRecord RecordBodies::withoutLongValues(WorkspaceRecord record, qint64 row) const
{
    // The id stays: it is how a read checks that the row still holds this record.
    record.fields = record.fields.withoutLongValues(longest, shared_from_this(), row, RecordField::id);
    return record;
}

std::optional<json::ObjectText> RecordBodies::read(const json::ObjectText& kept, qint64 row) const
{
    const QJsonValue id = kept.value(RecordField::id);
    if (!id.isString())
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    if (!m_statement) {
        m_handle = WorkspaceDatabase::openReader(m_path);
        if (!m_handle
            || sqlite3_prepare_v2(m_handle,
                                  "SELECT records.kind, records.payload, records.id, content_identifiers.reference\n"
                                  "FROM records LEFT JOIN content_identifiers ON content_identifiers.record_id = records.id\n"
                                  "WHERE records.rowid = ?",
                                  -1, &m_statement, nullptr)
                != SQLITE_OK) {
            qCWarning(logStore, "A stored text could not be read: %s", m_handle ? sqlite3_errmsg(m_handle) : "no connection");
            closeLocked();
            return std::nullopt;
        }
    }
    std::optional<json::ObjectText> whole;
    sqlite3_bind_int64(m_statement, 1, row);
    const int stepped = sqlite3_step(m_statement);
    // The row may hold another record by now. If row 7 was kept for id "a" and now holds "b", the
    // result is empty instead of the wrong record's text.
    if (stepped == SQLITE_ROW && columnBytes(m_statement, 2) == id.toString().toUtf8()) {
        try {
            // The left join returns a record without a content_identifiers row too, with a null
            // reference; the flag tells decode that null from an empty value.
            const bool hasReference = sqlite3_column_type(m_statement, 3) != SQLITE_NULL;
            whole = WorkspaceDatabase::decode(QString::fromUtf8(columnBytes(m_statement, 0)),
                                              columnBytes(m_statement, 1).toByteArray(), hasReference,
                                              columnBytes(m_statement, 3))
                        .fields;
        } catch (const std::exception&) {
            // A row rewritten since into something that is no record keeps its earlier values unread.
        }
    } else if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
        qCWarning(logStore, "A stored text could not be read: %s", sqlite3_errmsg(m_handle));
    }
    // Ends the read, so that the idle statement keeps no read transaction open, and readies it for
    // the next row.
    sqlite3_reset(m_statement);
    return whole;
}

} // namespace quillmere
