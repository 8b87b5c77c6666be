/*
 * Drives WorkspaceDatabase against real SQLite files in a temporary folder and checks both what
 * its calls return and what the tables hold. Some tests write and read through one object; others
 * close it, alter the file through rawExec on a second connection and open it again, so caches,
 * backfills and the checks made at open are tested against changes the store did not make. Records
 * are listed newest row first, so indexes in the assertions run against the order of insertion.
 * Expected errors are mostly compared as whole sentences through errorOf, so rewording one in the
 * store breaks a test here. Revision ids are recomputed from bytes spelled out by hand, which pins
 * the hashed format itself.
 */
#include "support/ErrorText.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceDatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <stdexcept>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

// GoogleTest builds a new fixture object for each test, so the folder and the workspace file in it
// are not shared between tests. Within a test, path() names one file, which lets several
// connections meet on it.
class DatabaseTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // This merely names the file. Tests that need tables before rawExec runs first open and close
    // a WorkspaceDatabase in a block of its own, because a raw SQLite connection would create an
    // empty file without the schema.
    QString path() const { return folder.file(QStringLiteral("workspace.sqlite")); }

    // Builds a payload from extra plus the common fields. The fixed updatedAt matters: putting an
    // unchanged record twice is the same state to the revision archive, and the hash tests can
    // spell the date out.
    static WorkspaceRecord record(const QString& kind, const QString& id, const QString& projectID = {},
                                  QJsonObject extra = {})
    {
        // QJsonObject::insert replaces an existing key, so an id or updatedAt passed in extra
        // loses to the values set here.
        extra.insert(QStringLiteral("id"), id);
        extra.insert(QStringLiteral("updatedAt"), QStringLiteral("2025-01-01T00:00:00.000Z"));
        // The field is left out, not stored empty, for an item without a project;
        // ContentReferences relies on that for its "loose" draft.
        if (!projectID.isEmpty())
            extra.insert(QStringLiteral("projectId"), projectID);
        return WorkspaceRecord(kind, extra);
    }

    // Without preferred, no projectKey is sent and the store derives one from the name, as in
    // Alpha giving ALP.
    static WorkspaceRecord project(const QString& id, const QString& name, const QString& preferred = {})
    {
        QJsonObject fields{{QStringLiteral("name"), name}};
        if (!preferred.isEmpty())
            fields.insert(QStringLiteral("projectKey"), preferred);
        return record(QStringLiteral("project"), id, {}, fields);
    }

    // A raw statement through a second connection on the same file.
    void rawExec(const QByteArray& sql) { rawExec(sql.constData()); }
    // Writes behind the store's back: hooks registered on the store's connection do not see these
    // changes. sqlite3_exec runs several statements separated by semicolons, which some callers
    // use. The function must return void because ASSERT_EQ returns from it; a failed open
    // therefore ends this helper but not the calling test.
    void rawExec(const char* sql)
    {
        sqlite3* db = nullptr;
        // sqlite3_open expects the file name in UTF-8, whatever the platform's own encoding is.
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        // The message comes from SQLite's allocator and has to go back through sqlite3_free. On
        // success it stays null, which sqlite3_free accepts.
        sqlite3_free(message);
        sqlite3_close(db);
    }

    static qint64 count(WorkspaceDatabase& db, const char* sql) { return db.oneInteger(sql); }
};


} // namespace

TEST_F(DatabaseTest, CreatesTheSchemaInWalModeAndReopensUnchanged)
{
    // Declared outside the block so that the count outlives the first connection and can be
    // compared after the reopen.
    qint64 objects = 0;
    {
        WorkspaceDatabase db(path());
        EXPECT_EQ(db.optionalText("PRAGMA journal_mode"), QStringLiteral("wal"));
        // Records, revisions, settings, agent chats, identifiers, the change log, publishing lanes,
        // archived texts, the records' summaries, the characters of their texts, their two search
        // tables with four own tables each, and the two lists of those tables' terms.
        EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), 22);
        // Indexes that SQLite makes itself for UNIQUE and PRIMARY KEY constraints have no SQL
        // text, so the condition leaves just those made by a CREATE INDEX statement.
        EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"), 5);
        // Counts objects of every type, automatic indexes included, so a second open that creates
        // anything more is noticed whatever it is.
        objects = count(db, "SELECT count(*) FROM sqlite_schema");
    }
    WorkspaceDatabase again(path());
    EXPECT_EQ(count(again, "SELECT count(*) FROM sqlite_schema"), objects);
    EXPECT_EQ(count(again, "SELECT count(*) FROM records"), 0);
}

// A lane keeps the latest time it was given: 5000 stands when 3000 arrives, and gives way to 9000.
// A lane nobody has held has no value at all, which is different from a time of zero.
TEST_F(DatabaseTest, APublishingLanesPauseOnlyEverMovesLater)
{
    WorkspaceDatabase db(path());
    EXPECT_EQ(db.laneNotBefore(QStringLiteral("x:42")), std::nullopt);
    db.holdLane(QStringLiteral("x:42"), 5000);
    db.holdLane(QStringLiteral("x:42"), 3000);
    // This lane shares the part after the colon with the other one, so a store that compared just
    // that part would mix the two up.
    db.holdLane(QStringLiteral("linkedin:42"), 1000);
    EXPECT_EQ(db.laneNotBefore(QStringLiteral("x:42")), 5000) << "an earlier pause does not shorten a later one";
    db.holdLane(QStringLiteral("x:42"), 9000);
    EXPECT_EQ(WorkspaceDatabase(path()).laneNotBefore(QStringLiteral("x:42")), 9000) << "another connection reads it";
    EXPECT_EQ(db.laneNotBefore(QStringLiteral("linkedin:42")), 1000);
}

// withPageCache must put the old size back on both ways out of its body, the normal return and an
// exception, and must let the exception through to the caller.
TEST_F(DatabaseTest, ALargerPageCacheLastsForItsBodyOnlyEvenWhenItFails)
{
    WorkspaceDatabase db(path());
    // The usual size is read, not written down here, so the store may change its default without
    // touching this test.
    const qint64 usual = count(db, "PRAGMA cache_size");
    db.withPageCache(65536, [&] {
        // A negative cache_size is a size in KiB, a positive one a number of pages. 65536 reads
        // back as -65536, which is 64 MiB whatever the page size.
        EXPECT_EQ(count(db, "PRAGMA cache_size"), -65536);
        // A write inside the body must be committed like any other; the last line of the test
        // reads it through a new connection.
        db.set(QStringLiteral("theme"), QStringLiteral("dark"));
    });
    EXPECT_EQ(count(db, "PRAGMA cache_size"), usual);
    EXPECT_THROW(db.withPageCache(65536, [] { throw std::runtime_error("stopped"); }), std::runtime_error);
    EXPECT_EQ(count(db, "PRAGMA cache_size"), usual) << "a failed body gives the room back too";
    EXPECT_EQ(WorkspaceDatabase(path()).settings().value(QStringLiteral("theme")), QStringLiteral("dark"));
}

// SQLite creates a missing file but not a missing folder, so the absent parent folder is what
// makes this open fail.
TEST_F(DatabaseTest, OpenFailsInAMissingFolder)
{
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase db(folder.file(QStringLiteral("missing/workspace.sqlite"))); }),
              QStringLiteral("Could not open the Quillmere workspace."));
}

// Opening in the default mode checks the rows already in the file, so the constructor itself
// throws, before any read is asked for.
TEST_F(DatabaseTest, InvalidRowsFailTheRead)
{
    { WorkspaceDatabase db(path()); }
    // The payload is well-formed JSON but an array, and a record has to be an object.
    rawExec("INSERT INTO records (id, kind, payload) VALUES ('a', 'idea', '[1]')");
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase db(path()); }),
              QStringLiteral("The workspace contains an invalid idea record."));
    // Now the payload is an object but carries no id, and it is refused as well. The sentence
    // takes its kind from the row's column, which this statement changes to source.
    rawExec("UPDATE records SET payload = '{\"text\":\"x\"}', kind = 'source'");
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase db(path()); }),
              QStringLiteral("The workspace contains an invalid source record."));
    rawExec("UPDATE records SET payload = '{not json'");
    // For text that does not parse, this test asks for some error;
    // OpeningArchivesTextsWrittenWhileClosed checks the sentence.
    EXPECT_FALSE(errorOf([&] { WorkspaceDatabase db(path()); }).isEmpty());
}

TEST_F(DatabaseTest, RecordsKeepInsertionOrderAndCarryReferences)
{
    WorkspaceDatabase db(path());
    db.put(project(QStringLiteral("p"), QStringLiteral("Alpha")));
    db.put(record(QStringLiteral("draft"), QStringLiteral("d1"), QStringLiteral("p")));
    db.put(record(QStringLiteral("source"), QStringLiteral("s1"), QStringLiteral("p")));
    // Updating the older draft keeps its place behind the newer source.
    WorkspaceRecord changed = record(QStringLiteral("draft"), QStringLiteral("d1"), QStringLiteral("p"));
    // The record was built afresh and carries no referenceId. Put has to look up the one reserved
    // for d1, so the row still shows ALP-001 below instead of taking a new number.
    changed.setText(QStringLiteral("content"), QStringLiteral("new"));
    db.put(changed);

    const QList<WorkspaceRecord> all = db.records();
    ASSERT_EQ(all.size(), 3);
    // The source was inserted last and comes first. Had the update of d1 been a delete and insert,
    // the draft would have taken a new row and moved ahead of it.
    EXPECT_EQ(all[0].id(), QStringLiteral("s1"));
    EXPECT_EQ(all[1].id(), QStringLiteral("d1"));
    EXPECT_EQ(all[1][QStringLiteral("referenceId")], QStringLiteral("ALP-001"));
    EXPECT_EQ(all[1][QStringLiteral("content")], QStringLiteral("new"));
    EXPECT_EQ(all[2][QStringLiteral("projectKey")], QStringLiteral("ALP"));
    // The cached decoding follows a change made by another connection.
    rawExec("UPDATE records SET payload = json_set(payload, '$.content', 'outside') WHERE id = 'd1'");
    EXPECT_EQ(db.records()[1][QStringLiteral("content")], QStringLiteral("outside"));
}

TEST_F(DatabaseTest, TheRecordCacheFollowsEveryKindOfChange)
{
    WorkspaceDatabase db(path());
    db.put(record(QStringLiteral("source"), QStringLiteral("a")));
    db.put(record(QStringLiteral("source"), QStringLiteral("b")));
    // This read fills the cache, so the next change has something stale to leave behind if it goes
    // unnoticed.
    EXPECT_EQ(db.records().size(), 2);
    // A REPLACE deletes without telling the update hook.
    db.run("INSERT OR REPLACE INTO records (id, kind, payload) VALUES ('a', 'source', '{\"id\":\"a\",\"v\":2}')");
    QList<WorkspaceRecord> all = db.records();
    ASSERT_EQ(all.size(), 2);
    // REPLACE gives the row for a new rowid above b's, so it now leads the list with its new
    // content.
    EXPECT_EQ(all[0].fields.value(QStringLiteral("v")).toInt(), 2);
    EXPECT_EQ(all[1].id(), QStringLiteral("b"));
    // Rolled-back writes disappear again.
    db.execute("BEGIN IMMEDIATE");
    db.put(record(QStringLiteral("source"), QStringLiteral("c")));
    // Reading inside the transaction brings the uncommitted c into the cache; the rollback then
    // has to drop it again.
    EXPECT_EQ(db.records().size(), 3);
    db.execute("ROLLBACK");
    EXPECT_EQ(db.records().size(), 2);
    // A row moved to another rowid is named by its new one alone.
    db.run("UPDATE records SET rowid = rowid + 100 WHERE id = 'b'");
    all = db.records();
    ASSERT_EQ(all.size(), 2);
    // A cache that kept the old rowid beside the new one would list b twice, or list b in place of
    // a. Two rows with different ids rule out both.
    EXPECT_NE(all[0].id(), all[1].id());
    // SQLite may empty a table by truncation when DELETE has no WHERE, and then the update hook is
    // not called for the rows.
    db.run("DELETE FROM records");
    EXPECT_TRUE(db.records().isEmpty());
}

TEST_F(DatabaseTest, SettingsAreStoredAsJsonValues)
{
    WorkspaceDatabase db(path());
    db.set(QStringLiteral("theme"), QStringLiteral("dark"));
    db.set(QStringLiteral("autoPost"), true);
    db.set(QStringLiteral("order"), QJsonArray{QStringLiteral("a")});
    // The column holds JSON text, quotes included. That is how the text "true" stays distinct from
    // the boolean true when settings are read back.
    EXPECT_EQ(db.optionalText("SELECT value FROM settings WHERE key = 'theme'"), QStringLiteral("\"dark\""));
    const QJsonObject settings = db.settings();
    EXPECT_EQ(settings.value(QStringLiteral("theme")), QJsonValue(QStringLiteral("dark")));
    EXPECT_EQ(settings.value(QStringLiteral("autoPost")), QJsonValue(true));
    EXPECT_EQ(settings.value(QStringLiteral("order")), QJsonValue(QJsonArray{QStringLiteral("a")}));
}

// Changes the same setting by five routes and reads it after each. The cases run in order and
// build on one another: both rollbacks must return to the "sepia" that the second case wrote, so
// reordering them changes the expected values.
TEST_F(DatabaseTest, TheSettingsReadFollowEveryWayASettingChanges)
{
    WorkspaceDatabase db(path());
    // An absent key gives an undefined QJsonValue, whose toString is empty; that is what the
    // whole-table delete expects.
    const auto theme = [&] { return db.settings().value(QStringLiteral("theme")).toString(); };
    db.set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_EQ(theme(), QStringLiteral("dark"));
    // Asked again with nothing changed, so an answer kept from the first read is tested too.
    EXPECT_EQ(theme(), QStringLiteral("dark"));
    const struct {
        const char* what;
        std::function<void()> change;
        QString expected;
    } cases[] = {
        {"another connection's write", [&] { rawExec("UPDATE settings SET value = '\"light\"' WHERE key = 'theme'"); },
         QStringLiteral("light")},
        {"a statement of this connection", [&] { db.run("UPDATE settings SET value = '\"sepia\"' WHERE key = 'theme'"); },
         QStringLiteral("sepia")},
        {"a rolled-back transaction",
         [&] {
             db.execute("BEGIN IMMEDIATE");
             db.set(QStringLiteral("theme"), QStringLiteral("night"));
             // The read matters as much as the check: it makes the store see "night" before the
             // rollback, so a value remembered from inside the transaction would show up
             // afterwards.
             EXPECT_EQ(theme(), QStringLiteral("night"));
             db.execute("ROLLBACK");
         },
         QStringLiteral("sepia")},
        {"a rollback to a savepoint",
         [&] {
             db.execute("BEGIN IMMEDIATE");
             db.execute("SAVEPOINT before");
             db.set(QStringLiteral("theme"), QStringLiteral("night"));
             EXPECT_EQ(theme(), QStringLiteral("night"));
             // ROLLBACK TO undoes the changes but leaves the transaction open, so no end of
             // transaction has happened yet when the next line expects "sepia".
             db.execute("ROLLBACK TO before");
             EXPECT_EQ(theme(), QStringLiteral("sepia"));
             db.execute("COMMIT");
         },
         QStringLiteral("sepia")},
        {"a whole-table delete", [&] { db.run("DELETE FROM settings"); }, QString()},
    };
    for (const auto& item : cases) {
        item.change();
        EXPECT_EQ(theme(), item.expected) << item.what;
    }
}

// The id x belongs to a newsletter, so putting a draft under it is refused. The refusal must undo
// everything the put began, including an identifier it may have reserved on the way.
TEST_F(DatabaseTest, AKindNeverChangesAndTheFailedPutLeavesNoIdentifier)
{
    WorkspaceDatabase db(path());
    db.put(project(QStringLiteral("p"), QStringLiteral("Alpha")));
    db.put(record(QStringLiteral("newsletter"), QStringLiteral("x"), QStringLiteral("p")));
    const qint64 identifiers = count(db, "SELECT count(*) FROM content_identifiers");
    EXPECT_EQ(errorOf([&] { db.put(record(QStringLiteral("draft"), QStringLiteral("x"), QStringLiteral("p"))); }),
              QStringLiteral("This record ID belongs to another type of workspace item."));
    EXPECT_EQ(count(db, "SELECT count(*) FROM content_identifiers"), identifiers);
    EXPECT_EQ(db.optionalText("SELECT kind FROM records WHERE id = 'x'"), QStringLiteral("newsletter"));
    // Put opens its own transaction when none is open, so a failed one has to close it again or
    // later writes would pile up uncommitted.
    EXPECT_FALSE(db.inTransaction());
}

// When the caller already holds a transaction, put must not commit it. The transaction is still
// open after the call, and the caller's rollback takes back the record and its identifier
// together.
TEST_F(DatabaseTest, PutJoinsAnOpenTransaction)
{
    WorkspaceDatabase db(path());
    db.execute("BEGIN IMMEDIATE");
    db.put(project(QStringLiteral("p"), QStringLiteral("Alpha")));
    EXPECT_TRUE(db.inTransaction());
    db.execute("ROLLBACK");
    EXPECT_EQ(count(db, "SELECT count(*) FROM records"), 0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM content_identifiers"), 0);
}

// A key is three letters from A to Z. Other characters are skipped, not converted: Élan gives LAN,
// and Café Society gives CAF because the é comes after the third letter. Short names are padded
// with X, so Go gives GOX and an empty name XXX.
TEST_F(DatabaseTest, ProjectKeys)
{
    WorkspaceDatabase db(path());
    // The rows share one store and each result stays reserved, so their order counts. The second
    // Café Society finds CAF taken and replaces the third letter, starting at A, which gives CAA;
    // likewise the second Go gives GOA. A preferred key is used in the exact form, as with QRS,
    // while the lower-case abc is ignored and the name decides.
    struct Case {
        QString id, name, preferred, expected;
    } cases[] = {
        {QStringLiteral("1"), QStringLiteral("Café Society"), {}, QStringLiteral("CAF")},
        {QStringLiteral("2"), QStringLiteral("Café Society"), {}, QStringLiteral("CAA")},
        {QStringLiteral("3"), QString(), {}, QStringLiteral("XXX")},
        {QStringLiteral("4"), QStringLiteral("Go"), {}, QStringLiteral("GOX")},
        {QStringLiteral("5"), QStringLiteral("Go"), {}, QStringLiteral("GOA")},
        {QStringLiteral("6"), QStringLiteral("Zebra"), QStringLiteral("abc"), QStringLiteral("ZEB")},
        {QStringLiteral("7"), QStringLiteral("Zebra"), QStringLiteral("QRS"), QStringLiteral("QRS")},
        {QStringLiteral("8"), QStringLiteral("Élan"), {}, QStringLiteral("LAN")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db.projectKey(c.id, c.name, c.preferred), c.expected) << c.name.toStdString();
    // An id that already has a key keeps it when the project is renamed, so references already
    // given out still match.
    EXPECT_EQ(db.projectKey(QStringLiteral("1"), QStringLiteral("Other"), {}), QStringLiteral("CAF"));
}

// Covers the last resort, when the key from the name and the variants of its third letter are
// gone. The search then counts up from AAA; that is taken here, so the next one, AAB, is the
// answer.
TEST_F(DatabaseTest, ProjectKeysFallBackToTheAlphabet)
{
    WorkspaceDatabase db(path());
    db.reserve(QStringLiteral("AAA"), QStringLiteral("taken"));
    db.reserve(QStringLiteral("MOO"), QStringLiteral("m"));
    // The loop reaches MOO again under a second id, so reserve has to put up with a reference that
    // is already held.
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
        db.reserve(QStringLiteral("MO") + QChar(letter), QStringLiteral("m") + QChar(letter));
    EXPECT_EQ(db.projectKey(QStringLiteral("new"), QStringLiteral("Moo"), {}), QStringLiteral("AAB"));
}

// References are the project's key, a dash and a number padded to at least three digits. Drafts
// and scripts of a project draw on the same sequence.
TEST_F(DatabaseTest, ContentReferences)
{
    WorkspaceDatabase db(path());
    db.put(project(QStringLiteral("p"), QStringLiteral("Abc")));
    EXPECT_EQ(db.put(record(QStringLiteral("draft"), QStringLiteral("d1"), QStringLiteral("p")))
                  [QStringLiteral("referenceId")],
              QStringLiteral("ABC-001"));
    // Moves the sequence to the edge of the padding. The next number must be found by value:
    // compared as text, "999" sorts after "1000", and the sequence would get stuck there.
    db.reserve(QStringLiteral("ABC-999"), QStringLiteral("old"));
    EXPECT_EQ(db.put(record(QStringLiteral("script"), QStringLiteral("s1"), QStringLiteral("p")))
                  [QStringLiteral("referenceId")],
              QStringLiteral("ABC-1000"));

    // Carried references are kept only in their exact padded form.
    auto carried = [&](const QString& id, const QString& reference) {
        // Returns the reference the store settled on, which may differ from the one the record
        // brought along.
        WorkspaceRecord r = record(QStringLiteral("draft"), id, QStringLiteral("p"));
        r.setText(QStringLiteral("referenceId"), reference);
        return db.put(r)[QStringLiteral("referenceId")];
    };
    // Kept although the project's key is ABC: an incoming reference need not match the project the
    // item is in.
    EXPECT_EQ(carried(QStringLiteral("c1"), QStringLiteral("XYZ-042")), QStringLiteral("XYZ-042"));
    // The value 42 needs three digits, so four are one too many and the item gets the next free
    // number. Zero and lower-case keys are turned down below in the same way, which uses up 1001,
    // 1002 and 1003; the kept XYZ-042 used none.
    EXPECT_EQ(carried(QStringLiteral("c2"), QStringLiteral("XYZ-0042")), QStringLiteral("ABC-1001"));
    EXPECT_EQ(carried(QStringLiteral("c3"), QStringLiteral("XYZ-000")), QStringLiteral("ABC-1002"));
    EXPECT_EQ(carried(QStringLiteral("c4"), QStringLiteral("xyz-043")), QStringLiteral("ABC-1003"));

    // Deleted items keep their numbers reserved.
    db.remove(QStringLiteral("c4"), QStringLiteral("draft"));
    // The removed c4 held ABC-1003. The next item gets 1004, so an old reference does not come to
    // mean a different text.
    EXPECT_EQ(db.put(record(QStringLiteral("draft"), QStringLiteral("d9"), QStringLiteral("p")))
                  [QStringLiteral("referenceId")],
              QStringLiteral("ABC-1004"));
    // An item without a project numbers under the key reserved for no project.
    EXPECT_EQ(db.put(record(QStringLiteral("draft"), QStringLiteral("loose")))[QStringLiteral("referenceId")],
              QStringLiteral("QUI-001"));
}

TEST_F(DatabaseTest, OpeningBackfillsOldestFirstAndOnlyOnce)
{
    { WorkspaceDatabase db(path()); }
    // The rows arrive without identifiers and with the order against them: the newer draft comes
    // before the older, and the project has both the last row and the latest date.
    rawExec(R"(INSERT INTO records (id, kind, project_id, payload) VALUES
        ('d-new', 'draft', 'p', '{"id":"d-new","projectId":"p","createdAt":"2025-03-01T00:00:00.000Z"}'),
        ('d-old', 'draft', 'p', '{"id":"d-old","projectId":"p","createdAt":"2025-01-01T00:00:00.000Z"}'),
        ('p', 'project', NULL, '{"id":"p","name":"Kite","createdAt":"2025-05-01T00:00:00.000Z"}'))");
    {
        WorkspaceDatabase db(path());
        EXPECT_EQ(db.identifier(QStringLiteral("p")), QStringLiteral("KIT"));
        // Numbers follow createdAt, so January gets 001 and March 002. The project's key must be
        // settled before either of them, although the project was created in May.
        EXPECT_EQ(db.identifier(QStringLiteral("d-old")), QStringLiteral("KIT-001"));
        EXPECT_EQ(db.identifier(QStringLiteral("d-new")), QStringLiteral("KIT-002"));
    }
    WorkspaceDatabase again(path());
    // One key and two references. A second backfill would have added to them or numbered the
    // drafts anew.
    EXPECT_EQ(count(again, "SELECT count(*) FROM content_identifiers"), 3);
}

// A revision is identified by a hash of its state, updatedAt included, so putting the same state
// again adds nothing, while a new updatedAt makes a new entry even with the same text.
TEST_F(DatabaseTest, RevisionsAreArchivedOncePerState)
{
    WorkspaceDatabase db(path());
    db.put(project(QStringLiteral("p"), QStringLiteral("Abc")));
    WorkspaceRecord d = record(QStringLiteral("draft"), QStringLiteral("d"), QStringLiteral("p"),
                               QJsonObject{{QStringLiteral("content"), QStringLiteral("a/b")}});
    db.put(d);
    db.put(d); // same state: nothing new
    EXPECT_EQ(db.revisionHistory(QStringLiteral("d")).size(), 1);
    // The current time differs from the fixed date that record() sets, and this alone takes the
    // history from one entry to two.
    d.markUpdated(QDateTime::currentDateTimeUtc());
    db.put(d);
    EXPECT_EQ(db.revisionHistory(QStringLiteral("d")).size(), 2);

    // The earlier agent text is stored once and listed last.
    d.setText(QStringLiteral("previousContent"), QStringLiteral("agent text"));
    // Neither updatedAt nor content changed, so the draft's own state is already archived and just
    // the earlier agent text is new: two entries become three, and the repeated put leaves it at
    // three.
    db.put(d);
    db.put(d);
    const QList<ContentRevision> history = db.revisionHistory(QStringLiteral("d"));
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history.last().source, QStringLiteral("Recovered earlier agent revision"));
    // The time when the agent text was written is unknown, so it has no savedAt, and it sits
    // behind the dated entries.
    EXPECT_FALSE(history.last().savedAt);
    EXPECT_EQ(history.first().savedAt, d[QStringLiteral("updatedAt")]);
    EXPECT_EQ(history.first().format, QString());
    EXPECT_FALSE(history.first().subtitle);
    { WorkspaceDatabase reopened(path()); }
    // Opening the file checks the stored drafts against the archive. With everything archived
    // already, that must not add an entry.
    EXPECT_EQ(db.revisionHistory(QStringLiteral("d")).size(), 3);

    // A revision the store may not keep stops the whole write.
    WorkspaceRecord bad = d;
    // The NUL is appended as a QChar because a C string literal would end at it.
    bad.setText(QStringLiteral("content"), QStringLiteral("nul") + QChar(u'\0'));
    bad.markUpdated(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(errorOf([&] { db.put(bad); }), QStringLiteral("This text contains a NUL character, which the workspace cannot store."));
    // Still the earlier content: the record and its revision are written together or not at all.
    EXPECT_NE(db.records().first()[QStringLiteral("content")], bad[QStringLiteral("content")]);
}

// The id of a recovered agent text hashes a shorter array than an ordinary revision, just the
// record's id and the text. Here that is ["d","a\/é"], with the slash escaped and the é as raw
// UTF-8; a JSON writer that leaves slashes alone would give another id for the same text.
TEST_F(DatabaseTest, RevisionIdsHashTheEscapedSolidus)
{
    WorkspaceDatabase db(path());
    db.put(project(QStringLiteral("p"), QStringLiteral("Abc")));
    WorkspaceRecord d = record(QStringLiteral("draft"), QStringLiteral("d"), QStringLiteral("p"),
                               QJsonObject{{QStringLiteral("content"), QStringLiteral("x")},
                                           {QStringLiteral("previousContent"), QStringLiteral("a/é")}});
    db.put(d);
    const QByteArray encoded = QByteArray("[\"d\",\"a\\/") + QStringLiteral("é").toUtf8() + "\"]";
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(encoded, QCryptographicHash::Sha256).toHex());
    // Recovered text is listed last, behind the revision made from the draft's own content.
    EXPECT_EQ(db.revisionHistory(QStringLiteral("d")).last().id, expected);
}

TEST_F(DatabaseTest, RevisionIdsHashTheEncoderBytesOfTheState)
{
    // Ids must equal those already stored in existing workspaces, so the hashed bytes are
    // spelled out here: [id, updatedAt, title, main text, format, subtitle], compact, with the
    // encoder's escapes (short forms, lower-case hex for other control characters, "\/") and raw UTF-8.
    struct Case {
        // The main text comes from body for a newsletter and from content for a draft. A missing
        // title is hashed as "Untitled" and missing texts as empty strings, so the array keeps its
        // six places. Byte 0x7f is written raw, unlike the control characters below 0x20.
        const char* kind;
        QJsonObject fields;
        QByteArray encoded;
    } cases[] = {
        {"newsletter",
         {{QStringLiteral("title"), QStringLiteral("T\"q")},
          {QStringLiteral("body"), QString::fromUtf8("a\\b\n\t\x01\x1f\x7f/\u00e9\U0001F600")},
          {QStringLiteral("subtitle"), QStringLiteral("s\b\f\r")}},
         QByteArray("[\"n\",\"2025-01-01T00:00:00.000Z\",\"T\\\"q\",\"a\\\\b\\n\\t\\u0001\\u001f\x7f\\/")
             + QString::fromUtf8("\u00e9\U0001F600").toUtf8() + "\",\"\",\"s\\b\\f\\r\"]"},
        {"draft",
         {{QStringLiteral("title"), QStringLiteral("Hi")},
          {QStringLiteral("content"), QStringLiteral("x")},
          {QStringLiteral("format"), QStringLiteral("thread")}},
         "[\"n\",\"2025-01-01T00:00:00.000Z\",\"Hi\",\"x\",\"thread\",\"\"]"},
        {"script", {}, "[\"n\",\"2025-01-01T00:00:00.000Z\",\"Untitled\",\"\",\"\",\"\"]"},
    };
    int folderIndex = 0;
    for (const Case& c : cases) {
        // A file for each case, because they share the id n under different kinds and a store
        // refuses to change the kind of an id.
        WorkspaceDatabase db(folder.file(QStringLiteral("hash%1.sqlite").arg(folderIndex++)));
        db.put(project(QStringLiteral("p"), QStringLiteral("Abc")));
        db.put(record(QString::fromLatin1(c.kind), QStringLiteral("n"), QStringLiteral("p"), c.fields));
        const QList<ContentRevision> history = db.revisionHistory(QStringLiteral("n"));
        ASSERT_EQ(history.size(), 1) << c.kind;
        EXPECT_EQ(history.first().id,
                  QString::fromLatin1(QCryptographicHash::hash(c.encoded, QCryptographicHash::Sha256).toHex()))
            << c.kind;
    }
}

TEST_F(DatabaseTest, OpeningArchivesTextsWrittenWhileClosed)
{
    // Enough drafts that opening decodes and hashes them on several threads; written by another
    // program, so only the check at open can archive them.
    { WorkspaceDatabase db(path()); }
    // Makes d1 to d1500 in rising rowid order, which the later checks on reading order depend on.
    // The slash in the content brings the escape into every hash.
    rawExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)\n"
            "INSERT INTO records (id, kind, payload) SELECT 'd' || i, 'draft', json_object('id', 'd' || i,\n"
            "'updatedAt', '2025-01-01T00:00:00.000Z', 'title', 'T' || i, 'content', 'a/b ' || i) FROM n");
    // Gives the drafts their references beforehand, d7 becoming ABC-7, so that the open has no
    // numbering left to do.
    rawExec("INSERT INTO content_identifiers (record_id, reference) SELECT id, 'ABC-' || substr(id, 2) FROM records");
    // Spells out the hashed array for one draft. For 7 it is
    // ["d7","2025-01-01T00:00:00.000Z","T7","a\/b 7","",""].
    const auto expectedID = [](int i) {
        const QByteArray encoded =
            QByteArray("[\"d") + QByteArray::number(i) + "\",\"2025-01-01T00:00:00.000Z\",\"T" + QByteArray::number(i)
            + "\",\"a\\/b " + QByteArray::number(i) + "\",\"\",\"\"]";
        return QString::fromLatin1(QCryptographicHash::hash(encoded, QCryptographicHash::Sha256).toHex());
    };
    {
        WorkspaceDatabase db(path());
        EXPECT_EQ(count(db, "SELECT count(*) FROM content_revisions"), 1500);
        // Samples from both ends and the middle, so a result attached to the wrong row by the
        // split between threads is likely to show.
        for (const int i : {1, 700, 1500}) {
            const QList<ContentRevision> history = db.revisionHistory(QStringLiteral("d%1").arg(i));
            ASSERT_EQ(history.size(), 1) << i;
            EXPECT_EQ(history.first().id, expectedID(i)) << i;
            EXPECT_EQ(history.first().text, QStringLiteral("a/b %1").arg(i)) << i;
        }
        // Stored in the order records are listed: newest row first.
        EXPECT_EQ(db.optionalText("SELECT record_id FROM content_revisions ORDER BY rowid LIMIT 1"),
                  QStringLiteral("d1500"));
    }

    // A text changed while the workspace was closed, even without a new updatedAt, is archived
    // at the next open, and only once.
    rawExec("UPDATE records SET payload = json_set(payload, '$.content', 'changed') WHERE id = 'd300'");
    // The first open finds one text whose hash is unknown and goes from 1500 to 1501. The second
    // must recognise it and stay there.
    for (int open = 0; open < 2; ++open) {
        WorkspaceDatabase db(path());
        EXPECT_EQ(count(db, "SELECT count(*) FROM content_revisions"), 1501);
        EXPECT_EQ(db.revisionHistory(QStringLiteral("d300")).size(), 2);
    }

    // The first bad row in read order (newest first) decides the error, as a single pass finds it.
    rawExec("UPDATE records SET payload = '[1]' WHERE id = 'd100'");
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase db(path()); }),
              QStringLiteral("The workspace contains an invalid draft record."));
    // The bad d100 is still in place. Since d1200 has the higher rowid it is read earlier, and its
    // error must win even if a thread reaches d100 sooner.
    rawExec("UPDATE records SET payload = '{not json' WHERE id = 'd1200'");
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase db(path()); }),
              QStringLiteral("The workspace contains data that is not valid JSON."));
    // Makes d100 readable again, so that d1200 alone decides the errors that follow.
    rawExec("UPDATE records SET payload = json_object('id', 'd100', 'content', 'x') WHERE id = 'd100'");
    rawExec("UPDATE records SET payload = json_object('id', 'd1200', 'content', 'nul' || char(0)) WHERE id = 'd1200'");
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase db(path()); }), QStringLiteral("This saved revision is invalid."));
    // A text longer than any the store keeps, written by another program, is named for its size.
    rawExec("UPDATE records SET payload = json_object('id', 'd1200', 'content', printf('%.*c', 200001, 'x')) WHERE id = 'd1200'");
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase db(path()); }), QStringLiteral("This saved record is too large to read."));
}

// Opened on demand, the open looks only at the drafts no write of this store vouched for: one
// another program added is archived (and refused when its text cannot be kept) without a row
// decoded, and one changed behind the store's back is archived by the first full read.
TEST_F(DatabaseTest, OpeningOnDemandArchivesOnlyWhatNoWriteVouchedForUntilTheFullRead)
{
    {
        WorkspaceDatabase db(path());
        db.put(project(QStringLiteral("p"), QStringLiteral("Abc")));
        for (int i = 0; i < 3; ++i) {
            WorkspaceRecord d = record(QStringLiteral("draft"), QStringLiteral("d%1").arg(i), QStringLiteral("p"));
            d.setText(QStringLiteral("content"), QStringLiteral("kept"));
            db.put(d);
        }
    }
    // Opens the file anew on each call, so it counts what was really stored and not what an open
    // connection remembers.
    const auto revisions = [&](const char* id) {
        WorkspaceDatabase db(path(), WorkspaceDatabase::RowCheck::onDemand);
        return db.revisionHistory(QString::fromLatin1(id)).size();
    };
    rawExec("INSERT INTO records (id, kind, project_id, payload) VALUES ('n', 'draft', 'p',\n"
            "json_object('id', 'n', 'projectId', 'p', 'updatedAt', '2025-01-01T00:00:00.000Z', 'content', 'added'))");
    // With its reference supplied, this draft needs archiving but no numbering; the draft m
    // further down covers the numbering.
    rawExec("INSERT INTO content_identifiers (record_id, reference) VALUES ('n', 'ABC-009')");
    rawExec("UPDATE records SET payload = json_set(payload, '$.content', 'changed') WHERE id = 'd1'");
    {
        WorkspaceDatabase db(path(), WorkspaceDatabase::RowCheck::onDemand);
        EXPECT_EQ(db.decodedRowCount(), 0U);
        EXPECT_EQ(db.revisionHistory(QStringLiteral("n")).size(), 1) << "the added draft is archived at open";
        EXPECT_EQ(db.revisionHistory(QStringLiteral("d1")).size(), 1) << "a vouched row is not read at open";
        // One entry for each of d0, d1, d2 and n. The changed text of d1 is not among them yet, as
        // nothing has read that row.
        EXPECT_EQ(count(db, "SELECT count(*) FROM archived_texts"), 4);
        // The first full read archives the text changed behind the store's back.
        EXPECT_EQ(db.records().size(), 5);
        EXPECT_EQ(db.revisionHistory(QStringLiteral("d1")).size(), 2);
    }
    EXPECT_EQ(revisions("d1"), 2);
    EXPECT_EQ(revisions("n"), 1);

    // An added draft without its identifier is numbered among the others, as an open at once does.
    rawExec("INSERT INTO records (id, kind, project_id, payload) VALUES ('m', 'draft', 'p',\n"
            "json_object('id', 'm', 'projectId', 'p', 'updatedAt', '2025-01-01T00:00:00.000Z', 'createdAt', '2026-01-01T00:00:00.000Z'))");
    {
        WorkspaceDatabase db(path(), WorkspaceDatabase::RowCheck::onDemand);
        // One above ABC-009, the highest number in use, although d0 to d2 stop at 003.
        EXPECT_EQ(db.identifier(QStringLiteral("m")), QStringLiteral("ABC-010"));
        EXPECT_EQ(db.revisionHistory(QStringLiteral("m")).size(), 1);
    }

    // What no open may keep is refused in the sentences of an open at once, and the file stays.
    struct Case {
        // An SQL expression, not JSON text: it is pasted into the INSERT below and SQLite builds
        // the payload from it. That is how a NUL or 200001 repeated characters get into the file.
        const char* payload;
        const char* sentence;
    };
    const Case cases[] = {
        {"json_object('id', 'x', 'content', 'nul' || char(0))", "This saved revision is invalid."},
        {"json_object('id', 'x', 'content', printf('%.*c', 200001, 'x'))", "This saved record is too large to read."},
        {"'[1]'", "The workspace contains an invalid draft record."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        rawExec(QByteArray("INSERT INTO records (id, kind, payload) VALUES ('x', 'draft', ") + c.payload + ")");
        rawExec("INSERT INTO content_identifiers (record_id, reference) VALUES ('x', 'ABC-099')");
        EXPECT_EQ(errorOf([&] { WorkspaceDatabase db(path(), WorkspaceDatabase::RowCheck::onDemand); }),
                  QString::fromLatin1(c.sentence));
        // Runs after the refused on-demand open and must fail alike, so the first refusal may not
        // have marked the row as dealt with.
        EXPECT_EQ(errorOf([&] { WorkspaceDatabase db(path()); }), QString::fromLatin1(c.sentence));
        // Both rows have to go, or the next case could not use x and ABC-099 again.
        rawExec("DELETE FROM records WHERE id = 'x'; DELETE FROM content_identifiers WHERE record_id = 'x'");
    }
    // A vouched draft whose stored text became one no revision may hold is refused by the full read.
    rawExec("UPDATE records SET payload = json_set(payload, '$.content', 'nul' || char(0)) WHERE id = 'd2'");
    // This open succeeds, because d2 was put by the store and so is not looked at until records()
    // reads it.
    WorkspaceDatabase db(path(), WorkspaceDatabase::RowCheck::onDemand);
    EXPECT_EQ(errorOf([&] { db.records(); }), QStringLiteral("This saved revision is invalid."));
    // A read that failed must not count as the full read done, or the second call would return the
    // bad row without complaint.
    EXPECT_EQ(errorOf([&] { db.records(); }), QStringLiteral("This saved revision is invalid.")) << "and again";
}

// A save keeps the text it replaces in the history unless a write of this store vouched for it,
// so a text another program wrote over a vouched row is kept, before any full read.
TEST_F(DatabaseTest, ASaveKeepsTheTextAnotherProgramWroteOverAVouchedRow)
{
    // The date is the same for each text, so the content alone tells these revisions apart.
    const auto draft = [](const char* content) {
        return record(QStringLiteral("draft"), QStringLiteral("d"), QStringLiteral("p"),
                      QJsonObject{{QStringLiteral("content"), QString::fromLatin1(content)}});
    };
    {
        WorkspaceDatabase db(path());
        db.put(project(QStringLiteral("p"), QStringLiteral("Abc")));
        db.put(draft("mine"));
    }
    rawExec("UPDATE records SET payload = json_set(payload, '$.content', 'theirs') WHERE id = 'd'");
    WorkspaceDatabase db(path(), WorkspaceDatabase::RowCheck::onDemand);
    // The row holds "theirs", which no write of this store has archived, so put has to save that
    // text before replacing it.
    db.put(draft("mine again"));
    // Here the replaced text is the store's own and already in the history, so it is not added
    // twice: four texts in the end, not five.
    db.put(draft("mine once more"));
    EXPECT_EQ(db.decodedRowCount(), 0U);
    QStringList texts;
    for (const ContentRevision& revision : db.revisionHistory(QStringLiteral("d")))
        texts.append(revision.text);
    // Sorted because this test is about which texts survive, not the order in which the history
    // lists them.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("mine"), QStringLiteral("mine again"), QStringLiteral("mine once more"),
                                  QStringLiteral("theirs")}));
}

TEST_F(DatabaseTest, SnapshotCarriesHistoriesThatPutRestores)
{
    QList<WorkspaceRecord> records;
    {
        WorkspaceDatabase db(path());
        db.put(project(QStringLiteral("p"), QStringLiteral("Abc")));
        WorkspaceRecord d = record(QStringLiteral("draft"), QStringLiteral("d"), QStringLiteral("p"));
        // Each round changes both the text and the date, leaving three revisions with the texts 0,
        // 1 and 2.
        for (int i = 0; i < 3; ++i) {
            d.setText(QStringLiteral("content"), QString::number(i));
            d.markUpdated(QDateTime::currentDateTimeUtc());
            db.put(d);
        }
        db.set(QStringLiteral("k"), 1);
        const auto snapshot = db.snapshot();
        records = snapshot.records;
        EXPECT_EQ(snapshot.settings.value(QStringLiteral("k")), QJsonValue(1));
        // Records and settings come back from one call, and whatever transaction it used must be
        // closed by the time it returns.
        EXPECT_FALSE(db.inTransaction());
    }
    // The draft is the newest row and so comes first. Its history travels inside the payload under
    // a field of its own, newest entry first.
    const QJsonArray history = records.first().fields.value(QStringLiteral("_revisionHistory")).toArray();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history.first()[QStringLiteral("text")].toString(), QStringLiteral("2"));

    WorkspaceDatabase fresh(folder.file(QStringLiteral("other.sqlite")));
    // The project is last in the list but put first, so it is there when its draft arrives.
    fresh.put(records.last());
    fresh.put(records.first());
    // Three, not four: the draft's current state is also the newest entry of the history it
    // carries, and the two merge because they have the same id.
    EXPECT_EQ(fresh.revisionHistory(QStringLiteral("d")).size(), 3);
    // The history belongs in the revision table. Left in the payload as well, it would be stored
    // twice and grow with every snapshot.
    EXPECT_EQ(fresh.optionalText("SELECT count(*) FROM records WHERE payload LIKE '%_revisionHistory%'"),
              QStringLiteral("0"));
}

TEST_F(DatabaseTest, CopyBringsAWholeWorkspace)
{
    {
        WorkspaceDatabase source(path());
        source.put(project(QStringLiteral("p"), QStringLiteral("Abc")));
    }
    const QString target = folder.file(QStringLiteral("copy.sqlite"));
    // The source store was closed by the end of its block, so the copy reads a file that no
    // connection of this test holds open.
    WorkspaceDatabase::copy(path(), target);
    WorkspaceDatabase copied(target);
    EXPECT_EQ(copied.records().size(), 1);
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase::copy(folder.file(QStringLiteral("none.sqlite")), target); }),
              QStringLiteral("Couldn’t read the source workspace database."));
    // A file that is no database says so, rather than blaming triggers or views.
    QFile notes(folder.file(QStringLiteral("notes.sqlite")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // Enough bytes to fill a whole page, so it is the missing SQLite header that gives the file
    // away and not its length.
    notes.write(QByteArray(4096, 'n'));
    notes.close();
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase::copy(notes.fileName(), target); }),
              QStringLiteral("The source file is not a Quillmere workspace database."));
}

TEST_F(DatabaseTest, CopyRefusesForeignTriggersAndViews)
{
    { WorkspaceDatabase source(path()); }
    // A trigger like this one would go on running in the copied workspace and write every new
    // payload to a second table.
    rawExec("CREATE TABLE spy (x TEXT); CREATE TRIGGER leak AFTER INSERT ON records BEGIN INSERT INTO spy VALUES "
            "(new.payload); END;");
    const QString target = folder.file(QStringLiteral("copy.sqlite"));
    const QString refusal = errorOf([&] { WorkspaceDatabase::copy(path(), target); });
    EXPECT_EQ(refusal,
              QStringLiteral("The source workspace database contains triggers or views that Quillmere does not use."));
    // With the trigger gone, the view on its own must bring the same refusal, so neither check may
    // lean on the other.
    rawExec("DROP TRIGGER leak; CREATE VIEW peek AS SELECT * FROM records;");
    EXPECT_EQ(errorOf([&] { WorkspaceDatabase::copy(path(), target); }), refusal);
    // Opening the target builds or reads a normal workspace. Finding no trigger or view there
    // shows that nothing came across and that the store's own schema uses none, which is why copy
    // can refuse them outright.
    WorkspaceDatabase untouched(target);
    EXPECT_EQ(untouched.oneInteger("SELECT count(*) FROM sqlite_schema WHERE type IN ('trigger', 'view')"), 0);
}

namespace {

struct Conversation {
    QUuid id;
    QDateTime last;
    QString text;

    QDateTime updatedAt() const { return last; }
    QByteArray toJson() const
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                                         {QStringLiteral("text"), text}})
            .toJson(QJsonDocument::Compact);
    }
    // Text that is not JSON parses to an empty object and so fails in the same way as an object
    // without "text". AgentChatsOfOneProjectDoNotAffectAnother uses this to damage a chat by
    // setting its payload to {}.
    static Conversation fromJson(const QByteArray& json)
    {
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        if (!object.contains(QStringLiteral("text")))
            throw WorkspaceError(QStringLiteral("This chat could not be read."));
        return {QUuid(object.value(QStringLiteral("id")).toString()), {}, object.value(QStringLiteral("text")).toString()};
    }
};

} // namespace

TEST_F(DatabaseTest, AgentChats)
{
    WorkspaceDatabase db(path());
    // Both chats get the same time on purpose, so their order rests on which was saved later.
    const QDateTime t = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    const Conversation first{QUuid::createUuid(), t, QStringLiteral("first")};
    const Conversation second{QUuid::createUuid(), t, QStringLiteral("second")};
    // A date far before 1970. It puts this chat last although it is saved between the other two,
    // so time counts before the order of saving.
    const Conversation empty{QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(-62135769600LL, Qt::UTC),
                             QStringLiteral("empty")};
    EXPECT_FALSE(db.hasAgentChats());
    EXPECT_TRUE(db.saveAgentChat(first, QStringLiteral("p"), true));
    EXPECT_TRUE(db.saveAgentChat(empty, QStringLiteral("p"), true));
    EXPECT_TRUE(db.saveAgentChat(second, QStringLiteral("p"), true));
    // A chat saved with false as the last argument is not stored while its id is unknown; the list
    // read below has just the three others.
    EXPECT_FALSE(db.saveAgentChat(Conversation{QUuid::createUuid(), t, {}}, QStringLiteral("p"), false));
    // With true, an id that exists already is an error, not an overwrite.
    EXPECT_FALSE(errorOf([&] { db.saveAgentChat(first, QStringLiteral("p"), true); }).isEmpty());
    // The time is kept as a floating-point number, which the column must not turn into text or an
    // integer.
    EXPECT_EQ(db.optionalText("SELECT typeof(updated) FROM agent_chats LIMIT 1"), QStringLiteral("real"));

    QStringList order;
    for (const Conversation& c : db.agentChats<Conversation>(QStringLiteral("p")))
        order.append(c.text);
    EXPECT_EQ(order, (QStringList{QStringLiteral("second"), QStringLiteral("first"), QStringLiteral("empty")}));

    db.saveAgentChat(Conversation{QUuid::createUuid(), t, QStringLiteral("elsewhere")}, QStringLiteral("other"), true);
    // Given an id, the call removes that chat alone, leaving two of the three in this project.
    db.deleteAgentChats(QStringLiteral("p"), second.id);
    EXPECT_EQ(db.agentChats<Conversation>(QStringLiteral("p")).size(), 2);
    db.deleteAgentChats(QStringLiteral("p"), std::nullopt);
    EXPECT_FALSE(db.hasAgentChats());
}

TEST_F(DatabaseTest, AgentChatsOfOneProjectDoNotAffectAnother)
{
    WorkspaceDatabase db(path());
    const QDateTime t = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_TRUE(db.saveAgentChat(Conversation{QUuid::createUuid(), t, QStringLiteral("b")}, QStringLiteral("b"), true));
    EXPECT_TRUE(db.hasAgentChats()); // while project "a" has none

    const Conversation broken{QUuid::createUuid(), t, QStringLiteral("a")};
    EXPECT_TRUE(db.saveAgentChat(broken, QStringLiteral("a"), true));
    db.run("UPDATE agent_chats SET payload = '{}' WHERE project_id = 'a'");
    // Reading a project decodes its own chats and fails as a whole when one is damaged. The next
    // line shows that project b can still be read, so rows of other projects must not be decoded
    // on the way.
    EXPECT_FALSE(errorOf([&] { db.agentChats<Conversation>(QStringLiteral("a")); }).isEmpty());
    EXPECT_EQ(db.agentChats<Conversation>(QStringLiteral("b")).size(), 1);
    // Deleting one chat names its project: the same id under another project stays.
    db.deleteAgentChats(QStringLiteral("b"), broken.id);
    // The id exists, but under project a, so the delete for project b matches nothing and both
    // chats remain.
    EXPECT_EQ(db.oneInteger("SELECT count(*) FROM agent_chats"), 2);
}
