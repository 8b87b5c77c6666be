// A workspace file shared by several connections: each commit names the rows it wrote, so the
// others read only those rows, and a file from an earlier build gains the log when opened.
#include "support/WorkspaceFiles.h"
#include "support/TestSupport.h"
#include "workspace/RecordSummary.h"
#include "workspace/WorkspaceDatabase.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using namespace quillmere;

namespace {

class ChangeLogTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    QString path() const { return folder.file(QStringLiteral("workspace.sqlite")); }

    void SetUp() override
    {
        // Written by an earlier build: no change log, no note of archived texts, no revisions yet.
        const QString fixture = qEnvironmentVariable("QUILLMERE_TEST_DATA") + QStringLiteral("/workspace/earlier-build.sqlite");
        ASSERT_TRUE(QFile::copy(fixture, path()));
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }

    // Every record as a full read of a fresh connection sees it.
    static QStringList contents(WorkspaceDatabase& db)
    {
        QStringList all;
        for (const WorkspaceRecord& record : db.records())
            all.append(record.kind + u' ' + QString::fromUtf8(QJsonDocument(record.fields).toJson(QJsonDocument::Compact)));
        return all;
    }
    // What a fresh connection reads; opening it may write (it archives texts written by hand),
    // so it is asked only after the connection under test has read.
    QStringList stored() const
    {
        WorkspaceDatabase fresh(path());
        return contents(fresh);
    }
    void expectAsStored(WorkspaceDatabase& db, const char* what = "")
    {
        const QStringList seen = contents(db);
        EXPECT_EQ(seen, stored()) << what;
    }

    // Counts the statements run on `db`'s connection whose text holds `holding`.
    struct Counted {
        const char* holding;
        int count = 0;
    };
    static void countStatements(WorkspaceDatabase& db, Counted& counted)
    {
        sqlite3_trace_v2(
            db.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* counter, void*, void* sql) {
                auto* counted = static_cast<Counted*>(counter);
                if (std::strstr(static_cast<const char*>(sql), counted->holding))
                    ++counted->count;
                return 0;
            },
            &counted);
    }

    static WorkspaceRecord draft(const QString& id, const QString& content)
    {
        return WorkspaceRecord(QStringLiteral("draft"), QJsonObject{{QStringLiteral("id"), id},
                                                                    {QStringLiteral("projectId"), QStringLiteral("p1")},
                                                                    {QStringLiteral("title"), id},
                                                                    {QStringLiteral("content"), content},
                                                                    {QStringLiteral("updatedAt"), QStringLiteral("2025-02-01T00:00:00.000Z")}});
    }

    void rawExec(const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

} // namespace

TEST_F(ChangeLogTest, AFileFromAnEarlierBuildOpensWithEveryRecordAndArchivesItsTexts)
{
    WorkspaceDatabase db(path());
    const QStringList all = contents(db);
    ASSERT_EQ(all.size(), 4);
    EXPECT_TRUE(all.filter(QStringLiteral("Kept words")).size() == 1 && all.filter(QStringLiteral("OLD-2")).size() == 1);
    EXPECT_EQ(db.revisionHistory(QStringLiteral("d1")).size(), 1);
    EXPECT_EQ(db.revisionHistory(QStringLiteral("d2")).size(), 1);
    // Both drafts' texts are noted as archived, so the next open does not hash them again.
    EXPECT_EQ(db.oneInteger("SELECT count(*) FROM archived_texts"), 2);

    // A save notes its own archived text; a text changed behind the store's back is archived at
    // the next open all the same.
    db.put(draft(QStringLiteral("d1"), QStringLiteral("Saved words")));
    const std::optional<QString> noted = db.optionalText("SELECT digest FROM archived_texts WHERE row = 2");
    EXPECT_EQ(db.revisionHistory(QStringLiteral("d1")).size(), 2);
    rawExec("UPDATE records SET payload = json_set(payload, '$.content', 'Changed while closed') WHERE id = 'd2'");
    for (int open = 0; open < 2; ++open) {
        WorkspaceDatabase again(path());
        EXPECT_EQ(again.revisionHistory(QStringLiteral("d1")).size(), 2);
        EXPECT_EQ(again.revisionHistory(QStringLiteral("d2")).size(), 2);
        EXPECT_EQ(again.optionalText("SELECT digest FROM archived_texts WHERE row = 2"), noted);
    }
    // Once every text is archived, an open reads the notes and writes nothing.
    WorkspaceDatabase settled(path());
    EXPECT_EQ(sqlite3_total_changes64(settled.handle()), 0);
}

TEST_F(ChangeLogTest, AnotherConnectionsCommitsAreReadRowByRow)
{
    WorkspaceDatabase reader(path());
    WorkspaceDatabase writer(path());
    expectAsStored(reader);
    Counted fullReads{"ORDER BY records.rowid DESC"};
    countStatements(reader, fullReads);

    const std::vector<std::pair<const char*, std::function<void()>>> commits = {
        {"an edit", [&] { writer.put(draft(QStringLiteral("d1"), QStringLiteral("Edited elsewhere"))); }},
        {"a new draft with its identifier", [&] { writer.put(draft(QStringLiteral("d3"), QStringLiteral("New"))); }},
        {"a removal", [&] { writer.remove(QStringLiteral("d2"), QStringLiteral("draft")); }},
        {"a setting", [&] { writer.set(QStringLiteral("theme"), QStringLiteral("dark")); }},
        {"two saves in one transaction", [&] {
             writer.execute("BEGIN IMMEDIATE");
             writer.put(draft(QStringLiteral("d1"), QStringLiteral("Once")));
             writer.put(draft(QStringLiteral("d4"), QStringLiteral("Twice")));
             writer.execute("COMMIT");
         }},
    };
    for (const auto& [what, commit] : commits) {
        commit();
        expectAsStored(reader, what);
        EXPECT_EQ(fullReads.count, 0) << what;
    }
    EXPECT_TRUE(contents(reader).filter(QStringLiteral("Kept words")).isEmpty()) << "d1 edited";
    EXPECT_TRUE(contents(reader).filter(QStringLiteral("More words")).isEmpty()) << "d2 removed";

    // A writer that keeps no log (an earlier build, a hand-made change) is still seen: by reading
    // every row.
    rawExec("UPDATE records SET payload = json_set(payload, '$.content', 'By hand') WHERE id = 'd4'");
    expectAsStored(reader);
    EXPECT_EQ(fullReads.count, 1);
    rawExec("DELETE FROM records WHERE id = 's1'");
    expectAsStored(reader);
    EXPECT_EQ(contents(reader).size(), 4);

    // A rolled-back transaction leaves nothing in the log.
    const qint64 logged = reader.oneInteger("SELECT max(sequence) FROM record_changes");
    writer.execute("BEGIN IMMEDIATE");
    writer.put(draft(QStringLiteral("d5"), QStringLiteral("Never")));
    writer.execute("ROLLBACK");
    EXPECT_EQ(reader.oneInteger("SELECT max(sequence) FROM record_changes"), logged);
    expectAsStored(reader);
}

// A transaction that only reads commits while another connection writes, even with rows this
// connection wrote outside a transaction still to be logged: the log and their summaries wait for
// its next write, and are written then.
TEST_F(ChangeLogTest, AReadOnlyCommitWhileAnotherConnectionWritesLeavesTheLogToTheNextWrite)
{
    WorkspaceDatabase db(path());
    WorkspaceDatabase other(path());
    db.buildSummaries();
    db.run("UPDATE records SET payload = json_set(payload, '$.content', 'Outside a transaction') WHERE id = 'd1'");
    other.execute("BEGIN IMMEDIATE");
    db.execute("BEGIN");
    EXPECT_EQ(db.oneInteger("SELECT count(*) FROM records WHERE id = 'd1'"), 1);
    EXPECT_NO_THROW(db.execute("COMMIT"));
    other.execute("COMMIT");

    const qint64 logged = db.oneInteger("SELECT coalesce(max(sequence), 0) FROM record_changes");
    db.put(draft(QStringLiteral("d3"), QStringLiteral("Later")));
    // A row written outside a transaction is logged as "read everything" (row 0).
    EXPECT_EQ(db.oneInteger("SELECT count(*) FROM record_changes WHERE sequence > CAST(? AS INTEGER) AND row = 0",
                            {QString::number(logged)}),
              1);
    EXPECT_EQ(db.searchRows(searchFolded(QStringLiteral("outside a transaction")), false)->size(), 1u);
}

// Whichever order the commits land in between two catch-ups, the reader ends with what is stored;
// commits that all keep the log are still read row by row.
TEST_F(ChangeLogTest, AnUnloggedCommitBesideLoggedOnesIsReadInEitherOrder)
{
    WorkspaceDatabase reader(path());
    WorkspaceDatabase writer(path());
    reader.put(draft(QStringLiteral("d3"), QStringLiteral("first")));
    Counted fullReads{"ORDER BY records.rowid DESC"};
    countStatements(reader, fullReads);
    reader.records();

    int step = 0;
    const auto logged = [&] { writer.put(draft(QStringLiteral("d1"), QStringLiteral("logged %1").arg(++step))); };
    const auto own = [&] { reader.put(draft(QStringLiteral("d3"), QStringLiteral("own %1").arg(++step))); };
    const auto unlogged = [&] {
        rawExec(QByteArray("UPDATE records SET payload = json_set(payload, '$.content', 'raw "
                           + QByteArray::number(++step) + "') WHERE id = 'd2'")
                    .constData());
    };
    struct Case {
        const char* name;
        std::vector<std::function<void()>> commits;
        bool readInFull;
    };
    const std::vector<Case> cases = {
        {"logged only", {logged, logged}, false},
        {"own saves and logged ones", {own, logged, own, logged}, false},
        {"logged, then unlogged", {logged, unlogged}, true},
        {"unlogged, then logged", {unlogged, logged}, true},
        {"unlogged between two logged", {logged, unlogged, logged}, true},
        {"own save, unlogged, then logged", {own, unlogged, logged}, true},
        {"logged, own save, then unlogged", {logged, own, unlogged}, true},
        {"logged again afterwards", {logged}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fullReads.count = 0;
        for (const auto& commit : c.commits)
            commit();
        expectAsStored(reader);
        EXPECT_EQ(fullReads.count, c.readInFull ? 1 : 0);
    }
}

// The data version moves with every commit another connection makes, however this connection
// stood when it landed: idle, asking again and again, or inside a transaction of its own (whose
// snapshot keeps the old version until it ends). A commit of its own moves nothing.
TEST_F(ChangeLogTest, TheDataVersionFollowsEveryCommitOfAnotherConnection)
{
    WorkspaceDatabase db(path());
    WorkspaceDatabase other(path());
    qint32 version = db.dataVersion();
    EXPECT_EQ(db.dataVersion(), version);

    other.put(draft(QStringLiteral("d1"), QStringLiteral("Elsewhere")));
    EXPECT_NE(db.dataVersion(), version);
    version = db.dataVersion();

    db.put(draft(QStringLiteral("d2"), QStringLiteral("Here")));
    EXPECT_EQ(db.dataVersion(), version);

    for (const char* begin : {"BEGIN", "BEGIN IMMEDIATE"}) {
        SCOPED_TRACE(begin);
        db.execute(begin);
        EXPECT_EQ(db.oneInteger("SELECT count(*) FROM records WHERE id = 'd1'"), 1);
        EXPECT_EQ(db.dataVersion(), version);
        if (std::strcmp(begin, "BEGIN") == 0) {
            // Committed while this connection reads its snapshot, which keeps the version it had.
            other.put(draft(QStringLiteral("d1"), QStringLiteral("During a read")));
            EXPECT_EQ(db.dataVersion(), version);
        }
        db.execute("COMMIT");
        if (std::strcmp(begin, "BEGIN") == 0) {
            EXPECT_NE(db.dataVersion(), version);
            version = db.dataVersion();
        }
        EXPECT_EQ(db.dataVersion(), version);
    }
    other.set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_NE(db.dataVersion(), version);
    version = db.dataVersion();

    // Committed while a statement of this connection is part way through its rows: asked then,
    // the version is the statement's snapshot's; asked once the statement ended, it has moved.
    sqlite3_stmt* reading = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "SELECT id FROM records", -1, &reading, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
    other.put(draft(QStringLiteral("d1"), QStringLiteral("During a statement")));
    EXPECT_EQ(db.dataVersion(), version);
    sqlite3_finalize(reading);
    EXPECT_NE(db.dataVersion(), version);
}

// A pick made again looks only at the rows the log names since it was last made, and ends where a
// fresh pick would, whoever wrote: this connection, another one, a writer that keeps no log, or a
// transaction still open (whose pick is made afresh).
TEST_F(ChangeLogTest, APickMadeAgainFollowsTheLogToWhatAFreshPickFinds)
{
    WorkspaceDatabase db(path());
    WorkspaceDatabase other(path());
    db.buildSummaries();
    Counted picksMade{"ORDER BY"};
    countStatements(db, picksMade);
    const auto scheduled = [](const QString& id, const char* status) {
        WorkspaceRecord record = draft(id, QStringLiteral("Words of ") + id);
        record.fields.insert(QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QString::fromLatin1(status)}});
        return record;
    };
    const QList<QList<WorkspaceDatabase::SummaryPick>> picks = {
        {{.kind = QStringLiteral("draft"), .scheduleStates = {ScheduleStatus::queued}, .longFormStates = {}}},
        {{.kind = QStringLiteral("draft"), .scheduleStates = {}, .longFormStates = {}}},
        {{.kind = QStringLiteral("source"), .scheduleStates = {}, .longFormStates = {}}},
    };
    const auto expectAsAFreshPick = [&](const char* what, int picksExpected) {
        WorkspaceDatabase fresh(path());
        picksMade.count = 0;
        for (const auto& pick : picks)
            EXPECT_EQ(db.pickedRows(pick), fresh.pickedRows(pick)) << what;
        EXPECT_EQ(picksMade.count, picksExpected) << what;
    };
    expectAsAFreshPick("the first picks", 3);
    expectAsAFreshPick("nothing written", 0);

    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"queued here", [&] { db.put(scheduled(QStringLiteral("d1"), "queued")); }},
        {"queued elsewhere", [&] { other.put(scheduled(QStringLiteral("d9"), "queued")); }},
        {"posted elsewhere", [&] { other.put(scheduled(QStringLiteral("d9"), "posted")); }},
        {"removed elsewhere", [&] { other.remove(QStringLiteral("d1"), QStringLiteral("draft")); }},
        {"two in one transaction here", [&] {
             db.execute("BEGIN IMMEDIATE");
             db.put(scheduled(QStringLiteral("d2"), "queued"));
             db.put(scheduled(QStringLiteral("d7"), "queued"));
             EXPECT_TRUE(db.pickedRows(picks.first()));
             db.execute("COMMIT");
         }},
    };
    for (const auto& [what, write] : writes) {
        write();
        expectAsAFreshPick(what, 0);
    }
    // A writer that keeps no log: everything is picked again.
    rawExec("UPDATE record_summaries SET state = NULL WHERE id = 'd2'");
    expectAsAFreshPick("unlogged", 3);
    EXPECT_EQ(db.pickedRows(picks.first())->size(), 1u);
}

// Drafts left posting by a publish, which every process that settles publishes looks for as it
// starts, are found through an index of those drafts alone rather than by reading every summary.
// A file of the fourth format, which lacks that index, keeps its schema until its migration,
// which adds the index and makes the summaries again, but rewrites no search row.
TEST_F(ChangeLogTest, DraftsLeftPostingArePickedThroughTheirOwnIndex)
{
    const auto scheduled = [](const QString& id, const char* status) {
        WorkspaceRecord record = draft(id, QStringLiteral("Words of ") + id);
        record.fields.insert(QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QString::fromLatin1(status)}});
        return record;
    };
    const QList<WorkspaceDatabase::SummaryPick> pick = {
        {.kind = QStringLiteral("draft"), .scheduleStates = {ScheduleStatus::posting}, .longFormStates = {}},
        {.kind = QStringLiteral("source"), .scheduleStates = {}, .longFormStates = {}},
    };
    {
        WorkspaceDatabase db(path());
        db.buildSummaries();
    }
    // As the program of the fourth format left the file, with a search row only that program's
    // rows hold (a migration that rebuilt the search rows would lose it). Its summaries, which
    // lack the update time's text, are made again.
    rawExec(QByteArray(test::formerSummariesStatements()
             + "PRAGMA user_version = 4; UPDATE record_summaries SET title = 'Kept as it was' WHERE id = 'd2';"
               "UPDATE record_search_letters SET letters = 'kept' WHERE row = (SELECT rowid FROM records WHERE id = 'd2')")
                .constData());
    EXPECT_TRUE(WorkspaceDatabase::glance(path()));
    const auto indexes = [](WorkspaceDatabase& db) {
        return db.oneInteger("SELECT count(*) FROM sqlite_schema WHERE name = 'record_summaries_posting'");
    };
    {
        WorkspaceDatabase before(path());
        EXPECT_EQ(indexes(before), 0);
        EXPECT_FALSE(before.pickedRows(pick));
    }
    WorkspaceDatabase db(path());
    db.buildSummaries();
    EXPECT_EQ(indexes(db), 1);
    EXPECT_EQ(db.oneInteger("PRAGMA user_version"), WorkspaceDatabase::fileFormat);
    EXPECT_NE(db.optionalText("SELECT title FROM record_summaries WHERE id = 'd2'"), QStringLiteral("Kept as it was"));
    EXPECT_EQ(db.optionalText("SELECT updated_at FROM record_summaries WHERE id = 'd2'"),
              db.recordByID(QStringLiteral("d2")).value_or(WorkspaceRecord())[QStringLiteral("updatedAt")]);
    EXPECT_EQ(db.optionalText("SELECT letters FROM record_search_letters WHERE row = (SELECT rowid FROM records WHERE id = 'd2')"),
              QStringLiteral("kept"));
    db.put(scheduled(QStringLiteral("d1"), "posting"));
    db.put(scheduled(QStringLiteral("d2"), "queued"));
    db.put(scheduled(QStringLiteral("d3"), "posting"));
    db.remove(QStringLiteral("d3"), QStringLiteral("draft"));
    db.put(WorkspaceRecord(QStringLiteral("source"), QJsonObject{{QStringLiteral("id"), QStringLiteral("s1")},
                                                                 {QStringLiteral("projectId"), QStringLiteral("p1")},
                                                                 {QStringLiteral("title"), QStringLiteral("A source")}}));
    const auto idsPicked = [&](WorkspaceDatabase& from) {
        QStringList ids;
        const std::vector<qint64> rows = from.pickedRows(pick).value();
        for (const qint64 row : rows)
            ids.append(from.recordAtRow(row).value().id());
        ids.sort();
        return ids;
    };

    // The pick's own statement, as the connection ran it, is served by the index.
    QByteArray pickStatement;
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* kept, void* statement, void*) {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            if (sql && std::strstr(sql, "ORDER BY 1 DESC"))
                *static_cast<QByteArray*>(kept) = sql;
            return 0;
        },
        &pickStatement);
    EXPECT_EQ(idsPicked(db), (QStringList{QStringLiteral("d1"), QStringLiteral("s1")}));
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    ASSERT_FALSE(pickStatement.isEmpty());
    QByteArray plan;
    {
        sqlite3_stmt* explain = nullptr;
        const QByteArray explained = "EXPLAIN QUERY PLAN " + pickStatement;
        ASSERT_EQ(sqlite3_prepare_v2(db.handle(), explained.constData(), -1, &explain, nullptr), SQLITE_OK);
        while (sqlite3_step(explain) == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(explain, 3)) + QByteArray("\n");
        sqlite3_finalize(explain);
    }
    EXPECT_TRUE(plan.contains("record_summaries_posting")) << plan.constData();
    EXPECT_FALSE(plan.contains("SCAN record_summaries")) << plan.constData();

    // The index follows the drafts in and out of posting, here and in another connection.
    WorkspaceDatabase other(path());
    other.put(scheduled(QStringLiteral("d1"), "uncertain"));
    other.put(scheduled(QStringLiteral("d2"), "posting"));
    EXPECT_EQ(idsPicked(db), (QStringList{QStringLiteral("d2"), QStringLiteral("s1")}));
    WorkspaceDatabase fresh(path());
    EXPECT_EQ(idsPicked(fresh), (QStringList{QStringLiteral("d2"), QStringLiteral("s1")}));
    EXPECT_EQ(fresh.oneInteger("SELECT count(*) FROM record_summaries INDEXED BY record_summaries_posting\n"
                               "WHERE state = 'posting' AND kind = 'draft'"),
              1);
}

TEST_F(ChangeLogTest, RecordsAtManyRowsAreReadWithOneStatementInTheOrderAsked)
{
    WorkspaceDatabase db(path());
    db.buildSummaries();
    for (const char* id : {"r1", "r2", "r3"})
        db.put(draft(QString::fromLatin1(id), QStringLiteral("Words of ") + QString::fromLatin1(id)));
    const std::vector<qint64> rows =
        db.pickedRows({{.kind = QStringLiteral("draft"), .scheduleStates = {}, .longFormStates = {}}}).value();
    ASSERT_GE(rows.size(), 3u);
    // Asked backwards, with a row that is gone in between and the first row named twice.
    std::vector<qint64> asked(rows.rbegin(), rows.rend());
    const qint64 gone = *std::max_element(rows.begin(), rows.end()) + 1000;
    asked.insert(asked.begin() + 1, gone);
    asked.push_back(asked.front());

    Counted reads{"json_each"};
    countStatements(db, reads);
    const std::vector<std::optional<WorkspaceRecord>> found = db.recordsAtRows(asked);
    EXPECT_EQ(reads.count, 1);
    ASSERT_EQ(found.size(), asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
        if (asked[i] == gone)
            EXPECT_FALSE(found[i].has_value());
        else
            EXPECT_EQ(found[i], db.recordAtRow(asked[i])) << i;
    }
}
