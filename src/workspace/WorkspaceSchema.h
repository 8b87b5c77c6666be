#pragma once
// The store's schema: the statements that make a workspace file, the objects they make (to tell
// a file of ours, of an earlier format or of someone else's apart), and the read-only connections
// that look at a file beside the store's own.

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <sqlite3.h>

namespace quillmere::store_schema {

// The records and what the store keeps beside them; the search tables of this format; the one
// search table of the first files with summaries, which their migration drops.
extern const char* const baseScript;
extern const char* const searchScript;
extern const char* const formerSearchScript;

inline constexpr int openReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
inline constexpr int openReadOnly = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

// One entry of a schema: type, name, table and the statement that made it (empty for SQLite's
// own indexes of primary keys and unique columns).
using SchemaObject = std::array<QByteArray, 4>;
// The file's schema; nothing when it cannot be read, with SQLite's message left on the handle.
std::optional<std::vector<SchemaObject>> schemaOf(sqlite3* handle);
// What this format's scripts make; what the first files with summaries hold; what a workspace
// made before the store kept summaries holds.
const std::vector<SchemaObject>& ownSchema();
const std::vector<SchemaObject>& formerSchema();
const std::vector<SchemaObject>& schemaBeforeSummaries();
// Whether the schema holds objects a workspace never has (a copied one could run on our
// writes); nothing when the schema cannot be read, with SQLite's message left on the handle.
std::optional<bool> hasForeignSchemaObjects(sqlite3* handle);

using Connection = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
// A read-only connection of its own to the file, hardened as every connection is; none when the
// file cannot be opened so.
Connection openHardenedReadOnly(const QString& path);

} // namespace quillmere::store_schema
