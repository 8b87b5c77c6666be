// The store's statements: prepared once and kept per text, bound from the writer's values (never
// joined into the SQL), and the small queries the store's operations are written with.
#include "workspace/WorkspaceDatabase.h"

#include <sqlite3.h>

namespace quillmere {

// A cached entry is lent to one Statement at a time. m_entry points into m_statements, so entries
// must keep their address while nested statements add others.
WorkspaceDatabase::Statement::Statement(WorkspaceDatabase& database, const char* sql,
                                        std::initializer_list<std::optional<QString>> binds)
    : m_database(database)
{
    auto& cached = database.m_statements[sql];
    if (cached.statement && !cached.inUse) {
        m_statement = cached.statement;
        m_entry = &cached;
        cached.inUse = true;
    } else {
        sqlite3_stmt* prepared = nullptr;
        // When the cached statement for this text is still in use, as in a nested query with the
        // same SQL, a one-off is prepared instead. It gets no m_entry, so release() finalizes it.
        const bool keep = !cached.statement;
        if (sqlite3_prepare_v3(database.m_handle, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &prepared, nullptr)
                != SQLITE_OK
            || !prepared) {
            // The error is taken before the clean-up call, which could change the connection's
            // error state.
            WorkspaceError error = database.failure();
            sqlite3_finalize(prepared);
            throw error;
        }
        m_statement = prepared;
        if (keep) {
            cached.statement = prepared;
            cached.inUse = true;
            m_entry = &cached;
        }
    }
    // SQLite numbers parameters from 1, but result columns from 0.
    int index = 1;
    for (const auto& bind : binds) {
        int result;
        if (bind && !QStringView(*bind).isValidUtf16()) {
            // A constructor that throws never runs its destructor, so the entry is given back by
            // hand; otherwise it would stay marked in use and every later use of this text would
            // prepare a one-off.
            release();
            requireStorable(*bind); // throws the store's sentence
        }
        if (bind) {
            const QByteArray utf8 = bind->toUtf8();
            result = sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        } else {
            result = sqlite3_bind_null(m_statement, index);
        }
        if (result != SQLITE_OK) {
            WorkspaceError error = database.failure();
            release();
            throw error;
        }
        ++index;
    }
}

WorkspaceDatabase::Statement::~Statement() { release(); }

// Does nothing when called again, since m_statement is null afterwards.
void WorkspaceDatabase::Statement::release()
{
    if (!m_statement)
        return;
    if (m_entry) {
        // The reset ends a read left partway, as anyRow() leaves one. It keeps the bound values,
        // so these are cleared separately: the next borrower must find every parameter NULL, which
        // bindText() relies on.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        m_entry->inUse = false;
        m_entry = nullptr;
    } else {
        sqlite3_finalize(m_statement);
    }
    m_statement = nullptr;
}

bool WorkspaceDatabase::Statement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    throw m_database.failure();
}

// For statements that return no rows: a row is thrown as a failure too.
void WorkspaceDatabase::Statement::finish()
{
    if (step())
        throw m_database.failure();
}

QString WorkspaceDatabase::Statement::text(int column) const
{
    // The text is asked for before its size, because this call may convert the value to UTF-8 and
    // so change the byte count.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

// The view points into SQLite's own memory and ends with the next step or release, so callers copy
// what they keep. NULL and an empty value both come back empty; isNull() tells them apart.
QByteArrayView WorkspaceDatabase::Statement::bytes(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

qint64 WorkspaceDatabase::Statement::integer(int column) const { return sqlite3_column_int64(m_statement, column); }
bool WorkspaceDatabase::Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}
// Counts the rows of the connection's latest finished INSERT, UPDATE or DELETE, not of this
// statement as such, so it must be read before another write runs.
int WorkspaceDatabase::Statement::changes() const { return sqlite3_changes(m_database.m_handle); }

void WorkspaceDatabase::Statement::bindBlob(int index, QByteArrayView bytes)
{
    // Empty bytes are an empty value, not NULL (which a missing pointer would bind).
    if (sqlite3_bind_blob64(m_statement, index, bytes.isEmpty() ? "" : bytes.data(), sqlite3_uint64(bytes.size()),
                            SQLITE_TRANSIENT)
        != SQLITE_OK)
        throw m_database.failure();
}

void WorkspaceDatabase::Statement::bindText(int index, const std::optional<QString>& text)
{
    // An absent text leaves the parameter as it was, which is NULL unless it was bound earlier.
    if (!text)
        return;
    const QByteArray utf8 = text->toUtf8();
    if (sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8)
        != SQLITE_OK)
        throw m_database.failure();
}

void WorkspaceDatabase::Statement::bindUtf8(int index, QByteArrayView utf8)
{
    if (sqlite3_bind_text64(m_statement, index, utf8.isEmpty() ? "" : utf8.data(), sqlite3_uint64(utf8.size()),
                            SQLITE_TRANSIENT, SQLITE_UTF8)
        != SQLITE_OK)
        throw m_database.failure();
}

void WorkspaceDatabase::Statement::bindUtf8Text(int index, QByteArrayView utf8)
{
    // Valid bytes are bound as they are; others pass through QString, which replaces what it
    // cannot decode: a lone byte FF is stored as EF BF BD, the replacement character.
    if (utf8.isValidUtf8())
        bindUtf8(index, utf8);
    else
        bindText(index, QString::fromUtf8(utf8));
}

void WorkspaceDatabase::Statement::bindInteger(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        throw m_database.failure();
}

void WorkspaceDatabase::run(const char* sql, std::initializer_list<std::optional<QString>> binds)
{
    Statement(*this, sql, binds).finish();
}

bool WorkspaceDatabase::runChangingOne(const char* sql, std::initializer_list<std::optional<QString>> binds)
{
    Statement statement(*this, sql, binds);
    statement.finish();
    // False when no row matched and also when several changed.
    return statement.changes() == 1;
}

bool WorkspaceDatabase::anyRow(const char* sql, std::initializer_list<std::optional<QString>> binds)
{
    return Statement(*this, sql, binds).step();
}

qint64 WorkspaceDatabase::oneInteger(const char* sql, std::initializer_list<std::optional<QString>> binds)
{
    Statement statement(*this, sql, binds);
    if (!statement.step())
        throw failure();
    return statement.integer(0);
}

std::optional<QString> WorkspaceDatabase::optionalText(const char* sql,
                                                      std::initializer_list<std::optional<QString>> binds)
{
    Statement statement(*this, sql, binds);
    // Only a missing row gives nullopt; a NULL column gives a null QString inside the optional.
    if (!statement.step())
        return std::nullopt;
    return statement.text(0);
}

} // namespace quillmere
