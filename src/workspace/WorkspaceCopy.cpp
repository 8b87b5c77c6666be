// Copying a whole workspace file into a new one, refusing a source that carries objects a workspace does not have.
#include "workspace/WorkspaceDatabase.h"

#include "base/Logging.h"
#include "workspace/WorkspaceSchema.h"

#include <QThread>

#include <memory>

#include <sqlite3.h>

namespace quillmere {

using namespace store_schema;

void WorkspaceDatabase::copy(const QString& source, const QString& destination)
{
    sqlite3* from = nullptr;
    if (sqlite3_open_v2(source.toUtf8().constData(), &from, openReadOnly, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(from);
        throw WorkspaceError(QStringLiteral("Couldn’t read the source workspace database."));
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> fromGuard(from, sqlite3_close_v2);
    sqlite3_busy_timeout(from, 5000);
    // A foreign file's schema may carry triggers or views; never let its schema run functions,
    // and refuse objects a workspace does not have, so none of them can fire on our writes.
    if (!harden(from))
        throw WorkspaceError(QStringLiteral("Couldn’t read the source workspace database."));
    const WorkspaceError foreign(
        QStringLiteral("The source workspace database contains triggers or views that Quillmere does not use."));
    const auto sourceForeign = hasForeignSchemaObjects(from);
    if (!sourceForeign) { // not a database, or unreadable
        const int code = sqlite3_extended_errcode(from);
        qCDebug(logStore, "The source workspace database failed (%d): %s", code, sqlite3_errmsg(from));
        if ((code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT)
            throw WorkspaceError(QStringLiteral("The source file is not a Quillmere workspace database."));
        throw WorkspaceError(QStringLiteral("Couldn’t read the source workspace database."));
    }
    if (*sourceForeign)
        throw foreign;

    WorkspaceDatabase target(destination);
    // The backup swaps every page of the destination, so no prepared statement may outlive it.
    for (auto& [sql, cached] : target.m_statements)
        sqlite3_finalize(cached.statement);
    target.m_statements.clear();
    target.dropCache();

    sqlite3_backup* backup = sqlite3_backup_init(target.m_handle, "main", from, "main");
    if (!backup)
        throw target.failure();
    int result = sqlite3_backup_step(backup, -1);
    for (int attempt = 0; attempt < 40 && (result == SQLITE_BUSY || result == SQLITE_LOCKED); ++attempt) {
        QThread::msleep(125);
        result = sqlite3_backup_step(backup, -1);
    }
    const int finished = sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE || finished != SQLITE_OK)
        throw target.failure();
    // The source may have changed between the check and the copy.
    if (hasForeignSchemaObjects(target.m_handle) != false) {
        // Overwrite the copy with an empty database rather than run anything on it.
        sqlite3* empty = nullptr;
        if (sqlite3_open_v2(":memory:", &empty, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            if (sqlite3_backup* wipe = sqlite3_backup_init(target.m_handle, "main", empty, "main")) {
                sqlite3_backup_step(wipe, -1);
                sqlite3_backup_finish(wipe);
            }
        }
        sqlite3_close_v2(empty);
        throw foreign;
    }
}

} // namespace quillmere
