// A glance at a workspace file without opening it as the store: its settings, its projects and the
// latest writing of one project, read on a read-only connection of its own.
#include "workspace/WorkspaceDatabase.h"

#include "base/Json.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceSchema.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <sqlite3.h>

namespace quillmere {

using namespace store_schema;

// Gives back a raw handle that the caller must close, or null when the file can't be opened this
// way or its schema isn't one of the known ones. The schema is compared whole, so the queries that
// follow run only on a known set of tables.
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
        // The four-iterator form compares the lengths too, so a file with one object more or one
        // fewer than the schema does not match, whatever the order.
        return std::is_permutation(objects->begin(), objects->end(), schema.begin(), schema.end());
    };
    // The test for a failed schema read has to come first: holds dereferences objects.
    if (!objects || (!holds(ownSchema()) && !holds(schemaBeforeSummaries())
                     && std::none_of(formerSchemas().begin(), formerSchemas().end(), holds)))
        return nullptr;
    // From here the caller owns the connection; on the earlier returns it still belongs to the
    // local Connection.
    return connection.release();
}

// Fills latest only when the whole query succeeds and otherwise leaves it as it was, with no word
// of the failure to the caller. It runs on the caller's handle, and so inside the read transaction
// that glance began.
void WorkspaceDatabase::readLatest(sqlite3* handle, const QString& projectID, QList<WorkspaceRecord>& latest)
{
    sqlite3_stmt* version = nullptr;
    // SQLite reports 0 for a file whose user_version was never set; such a file gets no latest
    // writing, though its settings and projects are still read.
    const bool built = sqlite3_prepare_v2(handle, "PRAGMA user_version", -1, &version, nullptr) == SQLITE_OK
        && sqlite3_step(version) == SQLITE_ROW && sqlite3_column_int(version, 0) >= 1;
    sqlite3_finalize(version);
    if (!built || projectID.isEmpty())
        return;
    sqlite3_stmt* statement = nullptr;
    // Choice and order come from record_summaries, and records is joined for the payload. The LEFT
    // JOIN keeps a record without a content identifier. The third column is needed because a null
    // reference and an empty one both come back as zero bytes.
    if (sqlite3_prepare_v2(handle,
                           "SELECT records.kind, records.payload, content_identifiers.reference IS NOT NULL,\n"
                           "       content_identifiers.reference\n"
                           "FROM record_summaries JOIN records ON records.rowid = record_summaries.row\n"
                           "LEFT JOIN content_identifiers ON records.id = record_id\n"
                           "WHERE record_summaries.project_id = ?1 AND record_summaries.trashed = 0\n"
                           "  AND record_summaries.listed = 1\n"
                           "  AND record_summaries.kind IN ('draft', 'newsletter', 'script', 'article')\n"
                           "ORDER BY record_summaries.updated DESC, record_summaries.id DESC LIMIT ?2",
                           -1, &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    // Finalizes on every way out, also when decode throws.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizing(statement, sqlite3_finalize);
    const QByteArray project = projectID.toUtf8();
    sqlite3_bind_text(statement, 1, project.constData(), int(project.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, latestCount);
    const auto bytes = [statement](int column) {
        return QByteArrayView(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                              sqlite3_column_bytes(statement, column));
    };
    // Gathered aside first: if three rows arrive and the fourth step fails, latest gets none of
    // them.
    QList<WorkspaceRecord> read;
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        read.append(decode(QString::fromUtf8(bytes(0)), bytes(1).toByteArray(), sqlite3_column_int(statement, 2) != 0,
                           bytes(3)));
    if (result == SQLITE_DONE)
        latest = std::move(read);
}

// Yields nothing if the settings or projects can't be read in full, but a failed readLatest only
// leaves latest empty. chooseProject sees the settings and projects already filled in, and an
// empty ID from it skips the latest writing.
std::optional<WorkspaceDatabase::Glance> WorkspaceDatabase::glance(const QString& path,
                                                                 const std::function<QString(const Glance&)>& chooseProject)
{
    // Closing the connection also ends the read transaction, which is never committed explicitly.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> handle(openToGlance(path), sqlite3_close_v2);
    if (!handle)
        return std::nullopt;
    // True only when the statement ran to its end; an error after some rows gives false, although
    // row has already been called for those.
    const auto rows = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle.get(), sql, -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return false;
        }
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizing(statement, sqlite3_finalize);
        int result;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
        return result == SQLITE_DONE;
    };
    const auto bytes = [](sqlite3_stmt* statement, int column) {
        return QByteArrayView(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                              sqlite3_column_bytes(statement, column));
    };
    Glance glance;
    try {
        // One read transaction, so the settings and the projects are of the same moment.
        if (sqlite3_exec(handle.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::nullopt;
        // A plain BEGIN takes no snapshot by itself: the first SELECT fixes it, and the later
        // reads on this handle share it. The projects are not queried if the settings fail.
        const bool read =
            rows("SELECT key, value FROM settings",
                 [&](sqlite3_stmt* statement) {
                     const auto value = json::parseValue(bytes(statement, 1).toByteArray());
                     // One unreadable value gives up the whole glance: the exception ends in the
                     // catch below.
                     if (!value)
                         throw malformedJson();
                     glance.settings.insert(QString::fromUtf8(bytes(statement, 0)), *value);
                 })
            && rows("SELECT payload, reference, reference IS NOT NULL FROM records\n"
                    "LEFT JOIN content_identifiers ON records.id = record_id\n"
                    "WHERE kind = 'project' ORDER BY records.rowid DESC",
                    [&](sqlite3_stmt* statement) {
                        glance.projects.append(decode(RecordKind::project, bytes(statement, 0).toByteArray(),
                                                      sqlite3_column_int(statement, 2) != 0, bytes(statement, 1)));
                    });
        if (!read)
            return std::nullopt;
        if (chooseProject)
            readLatest(handle.get(), chooseProject(glance), glance.latest);
    } catch (const std::exception&) {
        // Also catches what chooseProject and decode throw, if it derives from std::exception.
        return std::nullopt;
    }
    return glance;
}

} // namespace quillmere
