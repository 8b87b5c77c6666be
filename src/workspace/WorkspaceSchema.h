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

// The records and what the store keeps beside them; the search tables of this format; the
// search tables of the earlier formats with summaries, which their migration drops: the one
// table of the first files, the tables whose terms the plain trigram tokenizer split, and the
// tables whose index kept its own copy of the texts.
extern const char* const baseScript;
// The summaries' table of this format, and of the formats before it (without the update time's
// text and the video mark), each with its index of the latest records; the migration replaces one
// with the other.
extern const char* const summariesScript;
extern const char* const formerSummariesScript;
extern const char* const searchScript;
extern const char* const firstSearchScript;
extern const char* const secondSearchScript;
extern const char* const thirdSearchScript;
// The index of the drafts left posting, which a file gets from its migration to this format.
extern const char* const postingIndexScript;

// The tokenizer the search tables of this format split their texts with (the trigram
// tokenizer, giving each term of a text once), which every connection that reads or writes
// them installs first; false when it cannot be installed.
inline constexpr const char* searchTokenizer = "distinct_trigram";
bool installSearchTokenizer(sqlite3* handle);

inline constexpr int openReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
inline constexpr int openReadOnly = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;

// One entry of a schema: type, name, table and the statement that made it (empty for SQLite's
// own indexes of primary keys and unique columns).
using SchemaObject = std::array<QByteArray, 4>;
// The file's schema; nothing when it cannot be read, with SQLite's message left on the handle.
std::optional<std::vector<SchemaObject>> schemaOf(sqlite3* handle);
// What this format's scripts make; what the files of each earlier format with summaries hold;
// what a workspace made before the store kept summaries holds. Files of any earlier format may
// also hold the former indexes, which the open drops.
const std::vector<SchemaObject>& ownSchema();
const std::vector<std::vector<SchemaObject>>& formerSchemas();
const std::vector<SchemaObject>& schemaBeforeSummaries();
const std::vector<SchemaObject>& formerIndexes();
// Whether the schema holds objects a workspace never has (a copied one could run on our
// writes); nothing when the schema cannot be read, with SQLite's message left on the handle.
std::optional<bool> hasForeignSchemaObjects(sqlite3* handle);

using Connection = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
// A read-only connection of its own to the file, hardened as every connection is; none when the
// file cannot be opened so.
Connection openHardenedReadOnly(const QString& path);

} // namespace quillmere::store_schema
