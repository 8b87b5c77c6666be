// The summaries and search rows the store keeps beside the records: written with every change in
// the same transaction, built once for a workspace from before them (and again after a process
// building them was killed), and read back by id and by search.
#include "support/Processes.h"
#include "support/WorkspaceFiles.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordSummary.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceSchema.h"

#include <QProcess>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using test::WorkspaceFixture;

// A plain connection, as another program would open the file, given the tokenizer that the
// search tables split their texts with.
struct Plain {
    explicit Plain(const QString& file)
    {
        sqlite3_open(QFile::encodeName(file).constData(), &handle);
        EXPECT_TRUE(store_schema::installSearchTokenizer(handle));
    }
    ~Plain() { sqlite3_close(handle); }
    Plain(const Plain&) = delete;
    Plain& operator=(const Plain&) = delete;
    void run(const QByteArray& sql) { run(sql.constData()); }
    void run(const char* sql) { ASSERT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(handle); }
    qint64 integer(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
        const qint64 value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    }
    sqlite3* handle = nullptr;
};

// The file as the store wrote it before it kept summaries.
void makeOlder(const QString& file)
{
    Plain plain(file);
    plain.run("DROP TABLE record_search_terms; DROP TABLE record_search_subtitle_terms; DROP TABLE record_search_texts;"
              "DROP TABLE record_search_folded; DROP TABLE record_search_subtitles; DROP TABLE record_search_letters;"
              "DROP TABLE record_summaries; PRAGMA user_version = 0;");
}

// The file as the first version with summaries wrote it: one search table of the four texts.
void makeFormerFormat(const QString& file)
{
    Plain plain(file);
    plain.run("DROP TABLE record_search_terms; DROP TABLE record_search_subtitle_terms; DROP TABLE record_search_texts;"
              "DROP TABLE record_search_folded; DROP TABLE record_search_subtitles; DROP TABLE record_search_letters;"
              "CREATE VIRTUAL TABLE IF NOT EXISTS record_search USING fts5(\n"
              "    reference, title, body, subtitle, tokenize = 'trigram case_sensitive 1', detail = none\n);"
              "PRAGMA user_version = 1;");
    plain.run(test::formerSummariesStatements());
}

// The file as the second version with summaries wrote it: search tables split by SQLite's own
// trigram tokenizer, which keep each text's length.
void makeSecondFormat(const QString& file)
{
    Plain plain(file);
    plain.run("DROP TABLE record_search_terms; DROP TABLE record_search_subtitle_terms; DROP TABLE record_search_texts;"
              "DROP TABLE record_search_folded; DROP TABLE record_search_subtitles;");
    plain.run(test::formerSummariesStatements());
    plain.run(store_schema::secondSearchScript);
    plain.run("CREATE INDEX content_revisions_item ON content_revisions(record_id); PRAGMA user_version = 2;");
}

// The file as the third version with summaries wrote it: the texts' index kept its own copy of
// them. Its rows are the ones the texts table of this format holds.
void makeThirdFormat(const QString& file)
{
    Plain plain(file);
    plain.run("CREATE TEMP TABLE kept AS SELECT row, reference, title, body FROM record_search_folded;"
              "DROP TABLE record_search_terms; DROP TABLE record_search_subtitle_terms; DROP TABLE record_search_texts;"
              "DROP TABLE record_search_folded;");
    plain.run(test::formerSummariesStatements());
    plain.run(store_schema::thirdSearchScript);
    plain.run("INSERT INTO record_search_texts (rowid, reference, title, body) SELECT row, reference, title, body FROM kept;"
              "PRAGMA user_version = 3;");
}

class WorkspaceSummariesTest : public WorkspaceFixture {
protected:
    // Opens the file as the window does, after its first look, once the file of an earlier
    // format was closed: the open brings it up to date.
    void openAsTheWindowDoes()
    {
        ASSERT_TRUE(WorkspaceDatabase::glance(file()));
        workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::inBackground);
        ASSERT_TRUE(test::waitUntil([&] { return workspace->isLoaded(); }));
        ASSERT_FALSE(workspace->startupError());
        expectSummariesMatchRecords();
    }

    // Every stored record's summary, as the store keeps it, against the one worked out afresh
    // from the record read by its id.
    void expectSummariesMatchRecords()
    {
        WorkspaceDatabase& database = workspace->requireDatabase();
        ASSERT_TRUE(database.summariesReady());
        int seen = 0;
        QStringList kinds;
        for (const WorkspaceRecord& record : workspace->records() + workspace->trashedRecords())
            if (!kinds.contains(record.kind))
                kinds << record.kind;
        for (const QString& kind : kinds) {
            for (const RecordSummary& kept : database.summaries(kind, std::nullopt)) {
                const std::optional<WorkspaceRecord> stored = database.recordByID(kept.id);
                ASSERT_TRUE(stored) << kept.id.toStdString();
                RecordSummary fresh = summarize(*stored);
                fresh.row = kept.row;
                EXPECT_EQ(kept, fresh) << kept.id.toStdString();
                ++seen;
            }
        }
        EXPECT_EQ(seen, Plain(file()).integer("SELECT count(*) FROM records"));
        EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM record_search_letters"), seen);
    }
    // A transaction that puts the record with a new body, then fails.
    void failToChange(const WorkspaceRecord& record)
    {
        workspace->withChanges([&] {
            WorkspaceRecord changed = record;
            changed.setText(QStringLiteral("content"), QStringLiteral("Never kept"));
            workspace->put(changed);
            throw WorkspaceError(QStringLiteral("Stop."));
        });
    }
    QStringList found(const QString& needle, bool withSubtitle = false)
    {
        QStringList ids;
        const auto rows = workspace->searchRows(needle.toCaseFolded(), withSubtitle);
        EXPECT_TRUE(rows);
        for (const qint64 row : rows.value_or(std::vector<qint64>{}))
            for (const WorkspaceRecord& record : workspace->records())
                if (workspace->rowOf(record.id()) == row)
                    ids << record.title();
        ids.sort();
        return ids;
    }
};

TEST_F(WorkspaceSummariesTest, EveryChangeKeepsItsSummaryAndSearchRowAndARollbackKeepsNone)
{
    WorkspaceRecord first = add(QStringLiteral("draft"), {{"title", "First light"}, {"content", "Morning zephyrs"},
                                                          {"platform", "x"}, {"subtitle", "Dawn"}});
    WorkspaceRecord second = add(QStringLiteral("draft"), {{"title", "Second"}, {"content", "Evening zephyrs"}});
    idea(QStringLiteral("An idea about zephyrs"));
    expectSummariesMatchRecords();
    EXPECT_EQ(found(QStringLiteral("ZEPHYRS")),
              (QStringList{QStringLiteral("First light"), QStringLiteral("Second"), QStringLiteral("Topic")}));

    // An edit, a bookmark, the trash and a deletion each bring the summary along.
    first.setText(QStringLiteral("content"), QStringLiteral("Rewritten at noon"));
    first = workspace->save(first);
    workspace->setBookmarked(first, true);
    workspace->trashLibraryItem(second);
    expectSummariesMatchRecords();
    EXPECT_EQ(found(QStringLiteral("zephyrs")), QStringList{QStringLiteral("Topic")});
    EXPECT_EQ(found(QStringLiteral("noon")), QStringList{QStringLiteral("First light")});
    EXPECT_EQ(found(QStringLiteral("dawn")), QStringList{});
    EXPECT_EQ(found(QStringLiteral("dawn"), true), QStringList{QStringLiteral("First light")});
    EXPECT_EQ(found(first[QStringLiteral("referenceId")]), QStringList{QStringLiteral("First light")});
    workspace->deleteLibraryItem(*find(second.id()));
    expectSummariesMatchRecords();

    // A transaction that fails leaves the summaries as the records: as they were.
    EXPECT_ANY_THROW(failToChange(first));
    expectSummariesMatchRecords();
    EXPECT_EQ(found(QStringLiteral("never")), QStringList{});

    // A record read by its id is the one the lists hold.
    EXPECT_EQ(workspace->storedRecord(first.id()), find(first.id()));
    EXPECT_EQ(workspace->storedRecord(QStringLiteral("no-such-id")), std::nullopt);
}

// Every row of the search tables as text, and whether both indexes agree with their texts.
QStringList searchRows(const QString& file)
{
    Plain plain(file);
    QStringList rows;
    for (const char* sql : {"SELECT 't', rowid, reference, title, body FROM record_search_texts ORDER BY rowid",
                            "SELECT 's', rowid, subtitle FROM record_search_subtitles ORDER BY rowid",
                            "SELECT 'l', row, hex(letters), hex(subtitle_letters) FROM record_search_letters ORDER BY row"}) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(plain.handle, sql, -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
            rows << columns.join(u'|');
        }
        sqlite3_finalize(statement);
    }
    // Checked against their texts too, which for the texts' index are another table's.
    for (const char* check : {"INSERT INTO record_search_texts (record_search_texts, rank) VALUES ('integrity-check', 1)",
                              "INSERT INTO record_search_subtitles (record_search_subtitles, rank) VALUES ('integrity-check', 1)"})
        rows << QString::fromUtf8(sqlite3_exec(plain.handle, check, nullptr, nullptr, nullptr) == SQLITE_OK
                                      ? "consistent"
                                      : sqlite3_errmsg(plain.handle));
    return rows;
}

// The terms the named tokenizer (case-sensitive) gives for the text, in order, as a query or
// as a document.
std::vector<std::string> termsOf(sqlite3* handle, const char* name, QByteArrayView text, int flags)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr);
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    void* context = nullptr;
    fts5_tokenizer methods{};
    EXPECT_TRUE(api && api->xFindTokenizer(api, name, &context, &methods) == SQLITE_OK);
    const char* arguments[] = {"case_sensitive", "1"};
    Fts5Tokenizer* tokenizer = nullptr;
    EXPECT_EQ(methods.xCreate(context, arguments, 2, &tokenizer), SQLITE_OK);
    std::vector<std::string> terms;
    methods.xTokenize(tokenizer, &terms, flags, text.data(), int(text.size()),
                      [](void* into, int, const char* term, int length, int, int) {
                          static_cast<std::vector<std::string>*>(into)->emplace_back(term, size_t(length));
                          return SQLITE_OK;
                      });
    methods.xDelete(tokenizer);
    return terms;
}

TEST(SearchTokenizerTest, GivesADocumentEachTermOfTheTrigramTokenizerOnceAndAQueryAllOfThem)
{
    Plain plain(QStringLiteral(":memory:"));
    std::vector<QByteArray> texts = {
        "", "ab", "abc", "Hello hello HELLO hello", "text\x01\x01",
        "東京の夜と東京の朝", "👩‍💻 ships 🚢🚢🚢 and 🚢", "e\xCC\x81te\xCC\x81 caf\xC3\xA9",
        // What the trigram tokenizer writes otherwise: U+FFFF and U+FFFE, an overlong NUL, a
        // surrogate, stray and cut-short sequences, a NUL, the last code point and one past it.
        "\xEF\xBF\xBF and \xEF\xBF\xBE ab", "\xC0\x80" "abc", "\xED\xA0\x80 lone", "\x80\x80" "abc",
        "abc\xE6\x9D", QByteArray("a\0bcd", 5), "\xF4\x8F\xBF\xBF xyz", "\xF4\x90\x80\x80 xyz",
        // Eight characters at a time: a NUL or a lead byte in the middle of eight, and terms of
        // ASCII beside terms holding a wider character.
        QByteArray("sixteen letters\0 and more", 26), "plain ascii words\xC3\xA9 then more plain words",
        "abcdefgh\xE6\x9D\xB1abcdefgh\xE6\x9D\xB1ab"};
    // A long text with thousands of distinct terms, and the same with a malformed byte at its end.
    QByteArray numbers;
    for (int number = 0; number < 6000; ++number)
        numbers += QByteArray::number(number) + QString(QChar(0x4E00 + number * 7919 % 20000)).toUtf8();
    texts.push_back(numbers);
    texts.push_back(numbers + "\xFF");
    for (const QByteArray& text : texts) {
        std::vector<std::string> trigrams = termsOf(plain.handle, "trigram", text, FTS5_TOKENIZE_DOCUMENT);
        const std::vector<std::string> distinct =
            termsOf(plain.handle, store_schema::searchTokenizer, text, FTS5_TOKENIZE_DOCUMENT);
        std::set<std::string> expected(trigrams.begin(), trigrams.end());
        EXPECT_EQ(std::set<std::string>(distinct.begin(), distinct.end()), expected) << text.toHex().toStdString();
        EXPECT_EQ(distinct.size(), expected.size()) << text.toHex().toStdString();
        EXPECT_EQ(termsOf(plain.handle, store_schema::searchTokenizer, text, FTS5_TOKENIZE_QUERY),
                  termsOf(plain.handle, "trigram", text, FTS5_TOKENIZE_QUERY))
            << text.toHex().toStdString();
    }
}

TEST_F(WorkspaceSummariesTest, SavesThatKeepChangeOrDropTextsLeaveTheSearchRowsAFreshBuildWrites)
{
    WorkspaceRecord first = add(QStringLiteral("draft"), {{"title", "First"}, {"content", "Morning"}, {"subtitle", "Dawn"}});
    WorkspaceRecord second = add(QStringLiteral("draft"), {{"title", "Second"}, {"content", "Evening"}});
    // A bookmark, a state and a save of the same texts keep the texts; then a subtitle goes from
    // one draft to the other, a title changes alone, and a change rolled back is kept by nobody.
    workspace->setBookmarked(first, true);
    first = stored(first.id());
    QJsonObject schedule = first.schedule();
    schedule.insert(QStringLiteral("status"), QStringLiteral("ready"));
    first.fields.insert(QStringLiteral("schedule"), schedule);
    first = workspace->save(first);
    first = workspace->save(first);
    first.setText(QStringLiteral("subtitle"), QString());
    first = workspace->save(first);
    second.setText(QStringLiteral("subtitle"), QStringLiteral("Dusk"));
    second = workspace->save(second);
    second.setText(QStringLiteral("title"), QStringLiteral("Second, renamed"));
    second = workspace->save(second);
    EXPECT_ANY_THROW(failToChange(second));
    expectSummariesMatchRecords();
    EXPECT_EQ(found(QStringLiteral("dusk"), true), QStringList{QStringLiteral("Second, renamed")});
    EXPECT_EQ(found(QStringLiteral("dawn"), true), QStringList{});
    const QStringList kept = searchRows(file());
    EXPECT_EQ(kept.filter(QStringLiteral("consistent")).size(), 2) << kept.join(u'\n').toStdString();

    workspace.reset();
    makeOlder(file());
    open();
    ASSERT_FALSE(workspace->startupError());
    EXPECT_EQ(searchRows(file()), kept);
}

TEST_F(WorkspaceSummariesTest, AnOlderWorkspaceIsShownAtOnceAndGetsItsSummariesOnce)
{
    for (int i = 0; i < 20; ++i)
        add(QStringLiteral("draft"), {{"title", QStringLiteral("Draft %1").arg(i)}, {"content", "Body"}});
    workspace.reset();
    makeOlder(file());

    // The first look reads it as it is, without changing it.
    ASSERT_TRUE(WorkspaceDatabase::glance(file()));
    EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM sqlite_schema WHERE name = 'record_summaries'"), 0);
    // A connection open beside the build, asking before and after it.
    WorkspaceDatabase beside(file());
    EXPECT_FALSE(beside.summariesReady());
    EXPECT_FALSE(beside.summariesReady());

    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::inBackground);
    ASSERT_TRUE(test::waitUntil([&] { return workspace->isLoaded(); }));
    ASSERT_FALSE(workspace->startupError());
    expectSummariesMatchRecords();
    EXPECT_TRUE(beside.summariesReady());
    EXPECT_EQ(found(QStringLiteral("draft 1")).size(), 11); // Draft 1 and Draft 10 to 19
    EXPECT_EQ(Plain(file()).integer("PRAGMA user_version"), WorkspaceDatabase::fileFormat);
}

TEST_F(WorkspaceSummariesTest, AWorkspaceOfTheFormerSearchFormatIsShownAtOnceAndGetsTheNewSearchOnce)
{
    add(QStringLiteral("draft"), {{"title", "Kept"}, {"content", "Quiet harbour"}});
    workspace.reset();
    makeFormerFormat(file());
    ASSERT_NO_FATAL_FAILURE(openAsTheWindowDoes());
    EXPECT_EQ(found(QStringLiteral("harbour")), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(found(QStringLiteral("q")), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM sqlite_schema WHERE name = 'record_search'"), 0);
    EXPECT_EQ(Plain(file()).integer("PRAGMA user_version"), WorkspaceDatabase::fileFormat);
}

TEST_F(WorkspaceSummariesTest, AWorkspaceWhoseSearchSplitTextsWithThePlainTrigramsGetsTheNewSearchOnce)
{
    WorkspaceRecord kept = add(QStringLiteral("draft"), {{"title", "Kept"}, {"content", "Quiet harbour, quiet harbour"}});
    add(QStringLiteral("draft"), {{"title", "Other"}, {"content", "Open sea"}, {"subtitle", "Harbour lights"}});
    workspace.reset();
    makeSecondFormat(file());
    ASSERT_NO_FATAL_FAILURE(openAsTheWindowDoes());
    EXPECT_EQ(found(QStringLiteral("harbour")), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(found(QStringLiteral("harbour"), true), (QStringList{QStringLiteral("Kept"), QStringLiteral("Other")}));
    EXPECT_EQ(Plain(file()).integer("PRAGMA user_version"), WorkspaceDatabase::fileFormat);
    EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%''trigram %'"), 0);
    EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM sqlite_schema WHERE name = 'content_revisions_item'"), 0);
    EXPECT_EQ(workspace->revisionHistory(kept).size(), 1);
    // A save after the change takes its former texts out of the new tables as it put them in.
    kept.setText(QStringLiteral("content"), QStringLiteral("Calm bay"));
    workspace->save(kept);
    EXPECT_EQ(found(QStringLiteral("harbour")), QStringList{});
    EXPECT_EQ(found(QStringLiteral("calm bay")), QStringList{QStringLiteral("Kept")});
    workspace.reset();
    EXPECT_EQ(searchRows(file()).filter(QStringLiteral("consistent")).size(), 2);
}

TEST_F(WorkspaceSummariesTest, AWorkspaceWhoseTextsIndexKeptItsOwnCopyIsKeptSoUntilItGetsTheNewSearchOnce)
{
    WorkspaceRecord kept = add(QStringLiteral("draft"), {{"title", "Kept"}, {"content", "Quiet harbour"}});
    add(QStringLiteral("draft"), {{"title", "Other"}, {"content", "Open sea"}});
    workspace.reset();
    makeThirdFormat(file());

    // Written before the migration reaches it, as a connection that never builds does, its own
    // search tables stay whole for the program that made them.
    {
        WorkspaceDatabase early(file());
        EXPECT_FALSE(early.summariesReady());
        kept.setText(QStringLiteral("content"), QStringLiteral("Calm bay"));
        early.put(kept);
    }
    const QStringList early = searchRows(file());
    EXPECT_EQ(early.filter(QStringLiteral("consistent")).size(), 2) << early.join(u'\n').toStdString();
    EXPECT_EQ(early.filter(QStringLiteral("|calm bay")).size(), 1) << early.join(u'\n').toStdString();
    // Nothing of this format was added: the program that made the file finds only its own tables.
    EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM sqlite_schema WHERE name = 'record_search_folded'"), 0);

    ASSERT_NO_FATAL_FAILURE(openAsTheWindowDoes());
    EXPECT_EQ(found(QStringLiteral("calm bay")), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(found(QStringLiteral("harbour")), QStringList{});
    EXPECT_EQ(Plain(file()).integer("PRAGMA user_version"), WorkspaceDatabase::fileFormat);
    EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM sqlite_schema WHERE name = 'record_search_texts_content'"), 0);
    EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM record_search_folded"),
              Plain(file()).integer("SELECT count(*) FROM records"));
    kept.setText(QStringLiteral("content"), QStringLiteral("Harbour again"));
    workspace->save(kept);
    EXPECT_EQ(found(QStringLiteral("harbour")), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(found(QStringLiteral("calm")), QStringList{});
    workspace.reset();
    EXPECT_EQ(searchRows(file()).filter(QStringLiteral("consistent")).size(), 2);
}

// A file of the fifth format keeps summaries without the update time's text: a connection that
// writes before the migration reaches it writes them so, and the migration makes every summary
// again, with the text as stored and the video mark, and leaves the search rows as they were.
TEST_F(WorkspaceSummariesTest, AWorkspaceOfTheFifthFormatGetsItsSummariesAgainWithTheStoredUpdateTimes)
{
    WorkspaceRecord kept = add(QStringLiteral("draft"), {{"title", "Kept"}, {"content", "Quiet harbour"}});
    put(QStringLiteral("draft"), {{"title", "Offset"}, {"updatedAt", "2026-12-01T11:00+02:00"},
                                  {"video", QJsonObject{{"path", "clip.mp4"}}}});
    put(QStringLiteral("idea"), {{"text", "No time"}, {"updatedAt", QJsonValue()}});
    workspace.reset();
    {
        Plain plain(file());
        plain.run(test::formerSummariesStatements());
        plain.run(store_schema::postingIndexScript);
        plain.run("PRAGMA user_version = 5");
    }
    {
        WorkspaceDatabase early(file());
        EXPECT_FALSE(early.summariesReady());
        kept.setText(QStringLiteral("content"), QStringLiteral("Calm bay"));
        early.put(kept);
    }
    const QStringList search = searchRows(file());
    EXPECT_EQ(search.filter(QStringLiteral("consistent")).size(), 2) << search.join(u'\n').toStdString();

    ASSERT_NO_FATAL_FAILURE(openAsTheWindowDoes());
    EXPECT_EQ(Plain(file()).integer("PRAGMA user_version"), WorkspaceDatabase::fileFormat);
    EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM record_summaries WHERE video"), 1);
    EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM record_summaries WHERE updated_at = '2026-12-01T11:00+02:00'"), 1);
    EXPECT_EQ(found(QStringLiteral("calm bay")), QStringList{QStringLiteral("Kept")});
    workspace.reset();
    EXPECT_EQ(searchRows(file()), search);
}

TEST_F(WorkspaceSummariesTest, AWorkspaceOfANewerFormatIsRefusedInASentenceAndLeftAsItIs)
{
    workspace.reset();
    Plain(file()).run(QByteArray("PRAGMA user_version = " + QByteArray::number(WorkspaceDatabase::fileFormat + 1)).constData());
    const QByteArray before = test::fileBytes(file());
    open();
    ASSERT_TRUE(workspace->startupError());
    EXPECT_EQ(*workspace->startupError(),
              QStringLiteral("This workspace was saved by a newer version of Quillmere. Update Quillmere to open it."));
    workspace.reset();
    EXPECT_EQ(test::fileBytes(file()), before);
}

// A transaction that writes many records at once (an import, a restore, a build) leaves each
// search index merged into one segment, so that the few terms of each later save are merged
// beside it rather than into it.
TEST_F(WorkspaceSummariesTest, ManyRecordsWrittenAtOnceLeaveEachSearchIndexInOneSegment)
{
    const auto segments = [&](const char* table) {
        return Plain(file()).integer(QByteArray("SELECT count(DISTINCT segid) FROM ").append(table).constData());
    };
    WorkspaceRecord kept = add(QStringLiteral("draft"), {{"title", "Kept"}, {"content", "Calm"}});
    workspace->withChanges([&] {
        for (int i = 0; i < int(WorkspaceDatabase::manyRows); ++i) {
            WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, workspace->now());
            record.setText(QStringLiteral("title"), QStringLiteral("Imported %1").arg(i));
            record.setText(QStringLiteral("content"), QStringLiteral("Harbour notes %1, kept for later. ").arg(i).repeated(8));
            record.setText(QStringLiteral("subtitle"), QStringLiteral("Part %1").arg(i));
            workspace->put(record);
        }
    });
    EXPECT_EQ(segments("record_search_texts_idx"), 1);
    EXPECT_EQ(segments("record_search_subtitles_idx"), 1);
    kept.setText(QStringLiteral("content"), QStringLiteral("Quiet zephyrs"));
    workspace->save(kept);
    EXPECT_EQ(found(QStringLiteral("zephyrs")), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(found(QStringLiteral("notes 999,")), QStringList{QStringLiteral("Imported 999")});
    workspace.reset();
    EXPECT_EQ(searchRows(file()).filter(QStringLiteral("consistent")).size(), 2);
}

// Many records rewritten in one transaction (a restore over a workspace) are summarized together:
// texts changed, kept or dropped, and a subtitle gained or lost, leave the rows a fresh build writes.
TEST_F(WorkspaceSummariesTest, ManyRecordsRewrittenAtOnceLeaveTheSearchRowsAFreshBuildWrites)
{
    const int count = int(WorkspaceDatabase::manyRows);
    QList<WorkspaceRecord> records;
    workspace->withChanges([&] {
        for (int i = 0; i < count; ++i) {
            WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, workspace->now());
            record.setText(QStringLiteral("title"), QStringLiteral("Harbour %1").arg(i));
            record.setText(QStringLiteral("content"), QStringLiteral("Tide notes %1").arg(i));
            if (i % 2 == 0)
                record.setText(QStringLiteral("subtitle"), QStringLiteral("Part %1").arg(i));
            records.append(workspace->put(record));
        }
    });
    workspace->withChanges([&] {
        for (int i = 0; i < count; ++i) {
            WorkspaceRecord record = records[i];
            if (i % 3 == 0)
                record.setText(QStringLiteral("content"), QStringLiteral("Rewritten zephyrs %1").arg(i));
            else if (i % 3 == 1)
                record.setText(QStringLiteral("subtitle"), i % 2 ? QStringLiteral("Gained %1").arg(i) : QString());
            else
                record.fields.insert(QStringLiteral("bookmarked"), true);
            workspace->put(record);
        }
    });
    expectSummariesMatchRecords();
    EXPECT_EQ(found(QStringLiteral("zephyrs 999")), QStringList{QStringLiteral("Harbour 999")});
    EXPECT_EQ(found(QStringLiteral("tide notes 999")), QStringList{});
    EXPECT_EQ(found(QStringLiteral("gained 997"), true), QStringList{QStringLiteral("Harbour 997")});
    EXPECT_EQ(found(QStringLiteral("part 994"), true), QStringList{});
    const QStringList kept = searchRows(file());
    EXPECT_EQ(kept.filter(QStringLiteral("consistent")).size(), 2);

    workspace.reset();
    makeOlder(file());
    open();
    ASSERT_FALSE(workspace->startupError());
    EXPECT_EQ(searchRows(file()), kept);
}

// Builds the summaries in another process, killed `after` milliseconds into the build; the next
// open finishes what it left, and nothing the file held is lost or damaged.
TEST_F(WorkspaceSummariesTest, ABuildKilledAtAnyPointIsDoneAgainByTheNextOpen)
{
    workspace->withChanges([&] {
        for (int i = 0; i < 3000; ++i) {
            WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, workspace->now());
            record.setText(QStringLiteral("title"), QStringLiteral("Killed %1").arg(i));
            record.setText(QStringLiteral("content"), QStringLiteral("Text that a killed build must not lose. ").repeated(20));
            workspace->put(record);
        }
    });
    const qint64 records = Plain(file()).integer("SELECT count(*) FROM records");
    workspace.reset();
    int killedMidway = 0;
    for (const int after : {0, 5, 20, 50, 100, 200, 400}) {
        makeOlder(file());
        QProcess peer;
        peer.start(test::besideTest(WORKSPACE_PEER), {QStringLiteral("summaries"), file()});
        ASSERT_TRUE(peer.waitForReadyRead(30000));
        ASSERT_EQ(peer.readLine().trimmed(), "building");
        QThread::msleep(after);
        const bool finished = peer.state() == QProcess::NotRunning;
        peer.kill();
        peer.waitForFinished(10000);
        if (!finished && !peer.readAllStandardOutput().contains("built"))
            ++killedMidway;

        Plain plain(file());
        EXPECT_EQ(plain.integer("SELECT count(*) FROM records"), records);
        const qint64 version = plain.integer("PRAGMA user_version");
        const qint64 kept = plain.integer("SELECT count(*) FROM record_summaries");
        // Either none of the build is in, or all of it.
        EXPECT_TRUE((version == 0 && kept == 0) || (version == WorkspaceDatabase::fileFormat && kept == records)) << after << " ms: " << version << ", " << kept;
        open();
        ASSERT_FALSE(workspace->startupError());
        expectSummariesMatchRecords();
        EXPECT_EQ(found(QStringLiteral("killed 2999")).size(), 1);
        workspace.reset();
        EXPECT_EQ(Plain(file()).integer("SELECT count(*) FROM pragma_quick_check WHERE quick_check <> 'ok'"), 0);
    }
    // The build was stopped partway at least once (a very fast machine may finish it first).
    EXPECT_GT(killedMidway, 0);
}

} // namespace
} // namespace quillmere
