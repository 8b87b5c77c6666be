#include "workspace/WorkspaceSchema.h"

#include "workspace/WorkspaceDatabase.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace quillmere::store_schema {

namespace {

// The two scripts as one, made while compiling.
template <size_t First, size_t Second>
constexpr std::array<char, First + Second - 1> joined(const std::array<char, First>& first,
                                                      const std::array<char, Second>& second)
{
    std::array<char, First + Second - 1> script{};
    for (size_t at = 0; at + 1 < First; ++at)
        script[at] = first[at];
    for (size_t at = 0; at < Second; ++at)
        script[First - 1 + at] = second[at];
    return script;
}
template <size_t First, size_t Second>
constexpr auto joined(const char (&first)[First], const char (&second)[Second])
{
    return joined(std::to_array(first), std::to_array(second));
}
template <size_t First, size_t Second>
constexpr auto joined(const char (&first)[First], const std::array<char, Second>& second)
{
    return joined(std::to_array(first), second);
}

// The search tables beside the texts' index, alike in this format and the third: the subtitles'
// index, the lists of both indexes' terms and the characters each record holds.
constexpr char searchTablesBesideTexts[] = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS record_search_subtitles USING fts5(
    subtitle, tokenize = 'distinct_trigram case_sensitive 1', detail = none, columnsize = 0
);
CREATE VIRTUAL TABLE IF NOT EXISTS record_search_terms USING fts5vocab(record_search_texts, 'row');
CREATE VIRTUAL TABLE IF NOT EXISTS record_search_subtitle_terms USING fts5vocab(record_search_subtitles, 'row');
CREATE TABLE IF NOT EXISTS record_search_letters (
    row INTEGER PRIMARY KEY,
    letters BLOB NOT NULL,
    subtitle_letters BLOB NOT NULL
);
)sql";

constexpr auto searchScriptText = joined(R"sql(
CREATE TABLE IF NOT EXISTS record_search_folded (
    row INTEGER PRIMARY KEY,
    reference TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL
);
CREATE VIRTUAL TABLE IF NOT EXISTS record_search_texts USING fts5(
    reference, title, body, content = 'record_search_folded', content_rowid = 'row',
    tokenize = 'distinct_trigram case_sensitive 1', detail = none, columnsize = 0
);
)sql", searchTablesBesideTexts);

constexpr auto thirdSearchScriptText = joined(R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS record_search_texts USING fts5(
    reference, title, body, tokenize = 'distinct_trigram case_sensitive 1', detail = none, columnsize = 0
);
)sql", searchTablesBesideTexts);

} // namespace

// The search tables: the folded texts, each ending in two U+0001 marks so that every one of its
// characters, and every pair, starts one of its three-character terms (a needle holding the mark
// itself is looked for in the texts instead); the lists of those terms; and the characters each
// record holds, for a search of one character. The texts' terms are found by the store's own
// tokenizer, and no table keeps their positions or the texts' lengths, which nothing reads. The
// reference, title and body are kept in a table of their own, which the index of their terms reads
// as its content: a save writes their row over in place, where a table the index kept itself would
// take the row out and put it back, splitting and merging pages at the end of its tree.
const char* const searchScript = searchScriptText.data();

// The search tables of the third format: the same, with the index keeping its own copy of the texts.
const char* const thirdSearchScript = thirdSearchScriptText.data();

// The drafts a publish left posting, which every process that may settle a publish looks for as it
// starts: an index of them alone, which a save that leaves a draft in any other state never writes.
// A file gets it from its migration to this format, so that a file of an earlier format stays as
// its own program made it until then.
const char* const postingIndexScript = R"sql(
CREATE INDEX IF NOT EXISTS record_summaries_posting ON record_summaries(kind) WHERE state = 'posting';
)sql";

// The search table of the first files with summaries.
const char* const firstSearchScript = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS record_search USING fts5(
    reference, title, body, subtitle, tokenize = 'trigram case_sensitive 1', detail = none
);
)sql";

// The search tables of the second format, split into terms by SQLite's trigram tokenizer, beside
// the table of characters they share with this one.
const char* const secondSearchScript = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS record_search_texts USING fts5(
    reference, title, body, tokenize = 'trigram case_sensitive 1', detail = none
);
CREATE VIRTUAL TABLE IF NOT EXISTS record_search_subtitles USING fts5(
    subtitle, tokenize = 'trigram case_sensitive 1', detail = none
);
CREATE VIRTUAL TABLE IF NOT EXISTS record_search_terms USING fts5vocab(record_search_texts, 'row');
CREATE VIRTUAL TABLE IF NOT EXISTS record_search_subtitle_terms USING fts5vocab(record_search_subtitles, 'row');
)sql";

// The index of revisions by record that files of the earlier formats hold beside the revisions'
// own key, which begins with the record and serves every read by record.
const char* const formerRevisionIndexScript = R"sql(
CREATE INDEX IF NOT EXISTS content_revisions_item ON content_revisions(record_id);
)sql";

// Everything else: the records and what the store keeps beside them, but for the summaries.
constexpr char recordsScriptText[] = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS records (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    project_id TEXT,
    payload TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS records_kind ON records(kind);
CREATE TABLE IF NOT EXISTS content_revisions (
    id TEXT NOT NULL,
    record_id TEXT NOT NULL,
    payload TEXT NOT NULL,
    PRIMARY KEY(record_id, id)
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS agent_chats (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL,
    updated REAL NOT NULL,
    payload TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS agent_chats_project ON agent_chats(project_id, updated DESC);
CREATE TABLE IF NOT EXISTS content_identifiers (
    record_id TEXT PRIMARY KEY NOT NULL,
    reference TEXT UNIQUE NOT NULL
);
CREATE INDEX IF NOT EXISTS content_identifiers_number
    ON content_identifiers(substr(reference, 1, 3), CAST(substr(reference, 5) AS INTEGER) DESC)
    WHERE length(reference) > 3;
CREATE TABLE IF NOT EXISTS record_changes (
    row INTEGER PRIMARY KEY,
    sequence INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS record_changes_sequence ON record_changes(sequence);
CREATE TABLE IF NOT EXISTS publishing_lanes (
    lane TEXT PRIMARY KEY,
    not_before INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS archived_texts (
    row INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    digest TEXT NOT NULL
);
)sql";

// The summaries' columns of every format, and what each format adds to them: this one keeps a
// record's stored update time as its text, as stored, beside the moment read from it (the
// companion's library orders by that text), and whether the record has a video.
constexpr char summaryColumns[] = R"sql(
CREATE TABLE IF NOT EXISTS record_summaries (
    row INTEGER PRIMARY KEY,
    id TEXT NOT NULL,
    kind TEXT NOT NULL,
    project_id TEXT,
    listed INTEGER NOT NULL,
    trashed INTEGER NOT NULL,
    type_key TEXT NOT NULL,
    state TEXT,
    format TEXT,
    platform TEXT,
    updated INTEGER,
    title TEXT NOT NULL,
    reference TEXT,
    bookmarked INTEGER NOT NULL)sql";
constexpr auto summariesScriptText = joined(summaryColumns, R"sql(,
    updated_at TEXT,
    video INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS record_summaries_latest ON record_summaries(project_id, updated DESC, id DESC);
)sql");
// The summaries of the files before the sixth format.
constexpr auto formerSummariesScriptText = joined(summaryColumns, R"sql(
);
CREATE INDEX IF NOT EXISTS record_summaries_latest ON record_summaries(project_id, updated DESC, id DESC);
)sql");

constexpr auto baseScriptText = joined(recordsScriptText, summariesScriptText);
constexpr auto formerBaseScriptText = joined(recordsScriptText, formerSummariesScriptText);

const char* const baseScript = baseScriptText.data();
const char* const summariesScript = summariesScriptText.data();
const char* const formerSummariesScript = formerSummariesScriptText.data();

// The records and the summaries as the files before the sixth format hold them.
const char* const formerBaseScript = formerBaseScriptText.data();

namespace {

// What the given scripts make, read from a database they have just made in memory: exactly these
// statements, so a table or index of the same name made another way is not taken for ours.
std::vector<SchemaObject> schemaMadeBy(std::initializer_list<const char*> scripts)
{
    sqlite3* scratch = nullptr;
    std::optional<std::vector<SchemaObject>> made;
    if (sqlite3_open_v2(":memory:", &scratch, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
        && installSearchTokenizer(scratch)
        && std::all_of(scripts.begin(), scripts.end(), [scratch](const char* script) {
               return sqlite3_exec(scratch, script, nullptr, nullptr, nullptr) == SQLITE_OK;
           }))
        made = schemaOf(scratch);
    sqlite3_close_v2(scratch);
    if (!made || made->empty())
        qFatal("The workspace schema script does not run.");
    return *made;
}

} // namespace

// Whether the schema holds objects a workspace never has (a copied one could run on our
// writes); nothing when the schema cannot be read, with SQLite's message left on the handle.
std::optional<bool> hasForeignSchemaObjects(sqlite3* handle)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT 1 FROM sqlite_schema WHERE type IN ('trigger', 'view') LIMIT 1", -1,
                           &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    const int result = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        return std::nullopt;
    return result == SQLITE_ROW;
}

// A read-only connection of its own to the file, hardened as every connection is; none when the
// file cannot be opened so.
Connection openHardenedReadOnly(const QString& path)
{
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, openReadOnly, nullptr);
    Connection connection(handle, sqlite3_close_v2);
    if (opened != SQLITE_OK || !WorkspaceDatabase::harden(handle))
        return Connection(nullptr, sqlite3_close_v2);
    return connection;
}

// The file's schema; nothing when it cannot be read, with SQLite's message left on the handle.
std::optional<std::vector<SchemaObject>> schemaOf(sqlite3* handle)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT type, name, tbl_name, sql FROM main.sqlite_schema", -1, &statement,
                           nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    std::vector<SchemaObject> objects;
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        SchemaObject object;
        for (int column = 0; column < 4; ++column)
            object[size_t(column)] = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                                sqlite3_column_bytes(statement, column));
        objects.push_back(std::move(object));
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE)
        return std::nullopt;
    return objects;
}

const std::vector<SchemaObject>& ownSchema()
{
    static const std::vector<SchemaObject> objects = schemaMadeBy({baseScript, searchScript, postingIndexScript});
    return objects;
}

// The schemas of the earlier files with summaries, whose search tables the open replaces, as
// their own programs left them and as a later program's open leaves them until the migration runs.
const std::vector<std::vector<SchemaObject>>& formerSchemas()
{
    // A file with search tables of its own gets only the third format's script before its
    // migration, which adds to the second's just the table of characters. A file of the fourth
    // format has this format's search tables without the index of drafts left posting, and one of
    // the fifth has that index; each of them keeps summaries without the update time's text.
    static const std::vector<std::vector<SchemaObject>> schemas = {
        schemaMadeBy({formerBaseScript, firstSearchScript}),
        schemaMadeBy({formerBaseScript, secondSearchScript, thirdSearchScript}),
        schemaMadeBy({formerBaseScript, thirdSearchScript}),
        schemaMadeBy({formerBaseScript, searchScript}),
        schemaMadeBy({formerBaseScript, searchScript, postingIndexScript})};
    return schemas;
}

const std::vector<SchemaObject>& formerIndexes()
{
    static const std::vector<SchemaObject> objects = [] {
        std::vector<SchemaObject> added;
        for (const SchemaObject& object : schemaMadeBy({baseScript, formerRevisionIndexScript}))
            if (std::find(ownSchema().begin(), ownSchema().end(), object) == ownSchema().end())
                added.push_back(object);
        return added;
    }();
    return objects;
}

// The schema of a workspace made before the store kept summaries, which the open brings up to date.
const std::vector<SchemaObject>& schemaBeforeSummaries()
{
    static const std::vector<SchemaObject> objects = [] {
        std::vector<SchemaObject> earlier;
        for (const SchemaObject& object : ownSchema())
            if (!object[2].startsWith("record_summaries") && !object[2].startsWith("record_search"))
                earlier.push_back(object);
        return earlier;
    }();
    return objects;
}

} // namespace quillmere::store_schema
