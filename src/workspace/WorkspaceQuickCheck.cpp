// SQLite's quick check, run on a connection of its own, and the read-only connections opened beside the store's own.
#include "workspace/WorkspaceDatabase.h"

#include "workspace/WorkspaceSchema.h"

#include <algorithm>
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

sqlite3* WorkspaceDatabase::openToGlance(const QString& path)
{
    Connection connection = openHardenedReadOnly(path);
    if (!connection)
        return nullptr;
    // A file another connection is setting up, or one that needs more than reading, is left to the open.
    // The index the earlier formats kept beside the revisions' key is no concern of a read.
    auto objects = schemaOf(connection.get());
    if (objects)
        std::erase_if(*objects, [](const SchemaObject& object) {
            return object[0] == "index" && object[1] == "content_revisions_item";
        });
    // The same objects in any order: a migration that remade some tables lists them last.
    const auto holds = [&objects](const std::vector<SchemaObject>& schema) {
        return std::is_permutation(objects->begin(), objects->end(), schema.begin(), schema.end());
    };
    if (!objects || (!holds(ownSchema()) && !holds(schemaBeforeSummaries())
                     && std::none_of(formerSchemas().begin(), formerSchemas().end(), holds)))
        return nullptr;
    return connection.release();
}

} // namespace quillmere
