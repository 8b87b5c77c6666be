// SQLite's quick check, run on a connection of its own and stoppable, and the read-only connections opened beside the store's own.
#include "workspace/WorkspaceDatabase.h"

#include "workspace/WorkspaceSchema.h"

#include <cstring>

#include <sqlite3.h>

namespace quillmere {

using namespace store_schema;

namespace {

// SQLite's quick check on a connection of the caller's; true only when it finds the file damaged.
bool quickCheckFails(sqlite3* handle)
{
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA quick_check", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        const int code = sqlite3_errcode(handle);
        return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }
    // One row "ok" for a sound file; otherwise a row per problem found.
    bool damaged = false;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        damaged = !first || std::strcmp(first, "ok") != 0;
    } else {
        const int code = sqlite3_errcode(handle);
        damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }
    sqlite3_finalize(statement);
    return damaged;
}

} // namespace

bool WorkspaceDatabase::failsQuickCheck(const QString& path)
{
    const Connection connection = openHardenedReadOnly(path);
    return connection && quickCheckFails(connection.get());
}

bool WorkspaceDatabase::StoppableCheck::answer(const QString& path, const std::function<bool(sqlite3*)>& check)
{
    const Connection connection = openHardenedReadOnly(path);
    if (!connection)
        return false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopped)
            return false;
        m_handle = connection.get();
    }
    const bool answered = check(connection.get());
    const std::lock_guard lock(m_mutex);
    m_handle = nullptr;
    return answered && !m_stopped;
}

bool WorkspaceDatabase::StoppableCheck::failsQuickCheck(const QString& path)
{
    // An interrupted check reports no damage.
    return answer(path, quickCheckFails);
}

void WorkspaceDatabase::StoppableCheck::stop()
{
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
    if (m_handle)
        sqlite3_interrupt(m_handle);
}

sqlite3* WorkspaceDatabase::openReader(const QString& path)
{
    Connection connection = openHardenedReadOnly(path);
    if (connection)
        sqlite3_busy_timeout(connection.get(), 5000);
    return connection.release();
}

} // namespace quillmere
