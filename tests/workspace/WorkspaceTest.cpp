/*
 * Runs Workspace against real SQLite files in temporary folders and checks both what callers see
 * and what ends up on disk. The fixture keeps one open workspace that tests close and reopen;
 * tests of damaged, altered or unavailable databases build a Workspace of their own. Writes from
 * outside go in through peerExec or a helper process, so the workspace has to notice them as
 * foreign commits or wait for their lock. Because the lists in memory and the rows in the file can
 * drift apart, many tests compare the two after a failure, a rollback or a reload. Blocks that
 * close a workspace before its file is altered or compared are part of the order the tests need.
 */
#include "support/ErrorText.h"
#include "support/WorkspaceFiles.h"
#include "support/WorkspaceFixture.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace quillmere;
using quillmere::test::errorOf;

using WorkspaceTest = quillmere::test::WorkspaceFixture;

// --- opening and seeding --------------------------------------------------------

TEST_F(WorkspaceTest, ANewFolderIsCreatedPrivateAndSeededOnce)
{
    test::TempFolder base;
    // None of the three levels exists yet, so opening has to create the parents as well as the
    // last folder.
    const QString nested = base.file(QStringLiteral("a/b/studio"));
    Workspace fresh(nested);
    // The message after an assertion is evaluated when it fails, so the optional error is not
    // dereferenced on the passing path.
    ASSERT_FALSE(fresh.startupError()) << fresh.startupError()->toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(nested).constData(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read, write and
    // enter for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The topmost created parent must be private too; a check of the last folder alone would miss
    // parents made with wider default permissions.
    ASSERT_EQ(::stat(QFile::encodeName(base.file(QStringLiteral("a"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ASSERT_EQ(fresh.records().size(), 3);
    EXPECT_EQ(fresh.settings().value(QStringLiteral("initialized")), QJsonValue(true));
    const auto project = fresh.project();
    ASSERT_TRUE(project);
    EXPECT_EQ(project->title(), QStringLiteral("The independent studio"));
    // The project key is also the prefix of item references: the seeded draft below is THE-001.
    EXPECT_EQ((*project)[QStringLiteral("projectKey")], QStringLiteral("THE"));
    const auto drafts = fresh.items(QStringLiteral("draft"));
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0][QStringLiteral("referenceId")], QStringLiteral("THE-001"));
    EXPECT_EQ(drafts[0].title(), QStringLiteral("Tools you can keep"));
    EXPECT_EQ(fresh.items(QStringLiteral("source"))[0].title(), QStringLiteral("Show the unfinished thing"));
    // A project, a draft and a source, each marked sample; ideas arrive later, from the writer or research.
    EXPECT_TRUE(fresh.items(QStringLiteral("idea")).isEmpty());
    for (const WorkspaceRecord& record : fresh.records())
        EXPECT_EQ(record.fields.value(QStringLiteral("sample")), QJsonValue(true)) << record.kind.toStdString();
}

// Two half-empty states must both stop seeding: the "initialized" setting without records, and
// records without the setting. Seeding in the first would bring back samples the user had deleted;
// in the second it would mix samples into existing work.
TEST_F(WorkspaceTest, SeedingHappensAtMostOnce)
{
    workspace.reset();
    // Clears the records but leaves the settings, so "initialized" is still stored when the
    // workspace opens again.
    peerExec(file(), QStringLiteral("DELETE FROM records"));
    open();
    EXPECT_TRUE(workspace->records().isEmpty());
    EXPECT_EQ(workspace->projectID(), QString());

    // Records without the "initialized" key: left alone.
    workspace.reset();
    peerExec(file(), QStringLiteral("DELETE FROM settings; INSERT INTO records (id, kind, payload) VALUES "
                                    "('p', 'project', '{\"id\":\"p\",\"name\":\"Mine\"}')"));
    open();
    EXPECT_EQ(workspace->records().size(), 1);
    // Opening does not add the missing key either; the file keeps the settings it had.
    EXPECT_FALSE(workspace->settings().contains(QStringLiteral("initialized")));
}

TEST_F(WorkspaceTest, TheSelectionFallsBackToTheFirstLiveProject)
{
    const WorkspaceRecord other = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Other")}});
    workspace->selectProject(other.id());
    // Reopening drops what was in memory, so the selection seen next must have come from the file.
    open();
    EXPECT_EQ(workspace->projectID(), other.id());
    workspace->trashLibraryItem(*find(other.id()));
    open();
    // With the selected project in the trash, the choice moves to the first entry of projects(),
    // here the seeded project.
    EXPECT_EQ(workspace->projectID(), workspace->projects().first().id());
    EXPECT_NE(workspace->projectID(), other.id());
}

TEST_F(WorkspaceTest, AnUnavailableWorkspaceSaysSo)
{
    // A plain file stands where a parent folder is needed. Creating the folder below it then fails
    // whatever rights the user running the test has, which removing permissions would not ensure
    // for root.
    QFile blocker(folder.file(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Workspace broken(folder.file(QStringLiteral("not-a-folder/studio")));
    ASSERT_TRUE(broken.startupError());
    EXPECT_FALSE(broken.database());
    const QString unavailable = QStringLiteral("The workspace is unavailable.");
    EXPECT_EQ(errorOf([&] { broken.reload(); }), unavailable);
    EXPECT_EQ(errorOf([&] { broken.catchUp(); }), unavailable);
    EXPECT_EQ(errorOf([&] { broken.put(WorkspaceRecord::newRecord(QStringLiteral("publication"), QString(), QDateTime::currentDateTimeUtc())); }), unavailable);
    EXPECT_EQ(errorOf([&] { broken.set(QStringLiteral("k"), 1); }), unavailable);
    bool ran = false;
    // The refusal must come before the body runs, or side effects in the body would happen without
    // a transaction around them.
    EXPECT_EQ(errorOf([&] { broken.withChanges([&] { ran = true; }); }), unavailable);
    EXPECT_FALSE(ran);
    broken.refreshAfterExternalWrite(); // does nothing
    // Unlike the calls above, selectProject does not throw here; the refusal is read from error().
    broken.selectProject(QStringLiteral("x"));
    EXPECT_EQ(broken.error(), unavailable);
}

TEST_F(WorkspaceTest, ADamagedDatabaseFileIsRefusedInOneSentenceAndLeftAsItWas)
{
    test::TempFolder base;
    {
        // The inner block closes this workspace before its file is read, so the bytes copied below
        // are those of a finished database.
        Workspace good(base.file(QStringLiteral("good")));
        ASSERT_FALSE(good.startupError());
    }
    QFile source(base.file(QStringLiteral("good/workspace.sqlite")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    QByteArray noise(8192, '\0');
    // Fills the buffer with a repeatable pattern, so a failure can be reproduced: index 0 gives 7,
    // index 1 gives 138, and index 2 gives 269 % 251 = 18. The first byte already differs from the
    // "S" that starts a SQLite header.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) % 251);
    // The two cases fail at different depths. The noise has no SQLite header, while the first 3000
    // bytes of a real file keep a valid header and lose the pages behind it.
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"random bytes", noise},
        {"truncated", whole.left(3000)},
    };
    for (const auto& [name, bytes] : files) {
        const QString folder = base.file(QString::fromUtf8(name));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(QStringLiteral("workspace.sqlite")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        Workspace broken(folder);
        ASSERT_TRUE(broken.startupError()) << name;
        EXPECT_EQ(*broken.startupError(), QStringLiteral("The workspace database is damaged.")) << name;
        // Reads the file back while the refused workspace still exists, so the comparison covers
        // what its constructor did.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes) << name << ": the file is left as it was";
    }
}

TEST_F(WorkspaceTest, AFileWithSchemaObjectsTheStoreDoesNotMakeIsRefusedBeforeAnyWrite)
{
    const QString refusal =
        QStringLiteral("The workspace database contains triggers, views or other objects that Quillmere does not create.");
    // Each entry is SQL run on a freshly seeded file. The last one keeps a name the store uses but
    // changes the indexed columns, so comparing names alone would let it through.
    const struct {
        const char* name;
        const char* sql;
    } planted[] = {
        {"a trigger that empties the records on the next insert",
         "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN DELETE FROM records; END;"},
        {"a view", "CREATE VIEW peek AS SELECT id, payload FROM records;"},
        {"an index of its own", "CREATE INDEX records_payload ON records(payload);"},
        {"a table of its own", "CREATE TABLE notes (x TEXT);"},
        {"an index of a known name made another way",
         "DROP INDEX records_kind; CREATE INDEX records_kind ON records(kind, id);"},
    };
    test::TempFolder base;
    for (const auto& c : planted) {
        const QString folder = base.file(QString::fromUtf8(c.name));
        const QString file = QDir(folder).filePath(QStringLiteral("workspace.sqlite"));
        qsizetype seeded = 0;
        {
            // The block closes the seeded workspace before the file is altered behind its back,
            // and keeps the record count for comparison.
            Workspace made(folder);
            ASSERT_FALSE(made.startupError()) << c.name;
            seeded = made.records().size();
        }
        test::plantInFile(file, c.sql);
        // Taken after planting, so a difference later can come from the refused opening and not
        // from the planted SQL.
        const QByteArray before = test::fileBytes(file);

        Workspace refused(folder);
        ASSERT_TRUE(refused.startupError()) << c.name;
        EXPECT_EQ(*refused.startupError(), refusal) << c.name;
        // No database is handed out after a refusal, so callers cannot get round it by using the
        // connection directly.
        EXPECT_FALSE(refused.database()) << c.name;
        EXPECT_EQ(errorOf([&] { refused.set(QStringLiteral("k"), 1); }), QStringLiteral("The workspace is unavailable."));
        EXPECT_EQ(test::fileBytes(file), before) << c.name << ": nothing is written";
        // Counts through plain SQLite, since a Workspace would refuse this file. For the planted
        // trigger the count matters most: a single insert during opening would have emptied the
        // table.
        sqlite3* raw = nullptr;
        // Read-only, so that the check itself cannot alter the file.
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(raw, "SELECT count(*) FROM records", -1, &count, nullptr);
        ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int64(count, 0), seeded) << c.name;
        sqlite3_finalize(count);
        sqlite3_close_v2(raw);
    }
}

TEST_F(WorkspaceTest, TheConnectionIsDefensiveAndTrustsNothingInTheSchema)
{
    WorkspaceDatabase& database = workspace->requireDatabase();
    int defensive = 0;
    // A value of -1 asks SQLite to report the setting without changing it; the current state lands
    // in the last argument.
    ASSERT_EQ(sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive), SQLITE_OK);
    EXPECT_EQ(defensive, 1);
    EXPECT_EQ(database.oneInteger("PRAGMA trusted_schema"), 0);
    // Defensive mode keeps the schema itself out of reach of any statement.
    EXPECT_NE(errorOf([&] {
                  database.execute("PRAGMA writable_schema = ON; "
                                   "UPDATE sqlite_schema SET sql = 'CREATE TABLE x (y)' WHERE name = 'settings'");
              }),
              QString());
    // An error alone would not show that the schema survived, so this also checks that no row took
    // the new text.
    EXPECT_EQ(database.oneInteger("SELECT count(*) FROM sqlite_schema WHERE sql = 'CREATE TABLE x (y)'"), 0);
}

TEST_F(WorkspaceTest, AWorkspaceFoundDamagedTakesNoMoreWritesAndLeavesTheFileAsItWas)
{
    test::TempFolder base;
    // Damage where the next save reaches it (the index of record kinds), and where no save goes
    // (the index of agent chats), which only the quick check finds: run now, or by a process told
    // to check before writing (an agent session), at its first write and never while it reads.
    enum class Check { none, now, beforeWriting };
    // The page column names the index whose root page is overwritten, and check says what is meant
    // to discover the damage.
    const struct {
        const char* name;
        const char* page;
        Check check;
    } cases[] = {
        {"a save reaches the damage", "records_kind", Check::none},
        {"the quick check finds it", "agent_chats_project", Check::now},
        {"the first write checks first", "agent_chats_project", Check::beforeWriting},
    };
    for (const auto& c : cases) {
        const QString folder = base.file(QString::fromUtf8(c.name));
        const QString file = QDir(folder).filePath(QStringLiteral("workspace.sqlite"));
        { Workspace made(folder); ASSERT_FALSE(made.startupError()); }
        // Done while no workspace has the file open, so no connection holds an intact copy of the
        // page in its cache.
        test::damageRootPage(file, c.page);
        const QByteArray before = test::fileBytes(file);
        {
            Workspace damaged(folder);
            // Opening must succeed here: this damage lies in an index page that opening does not
            // read, unlike the broken files refused at startup above.
            ASSERT_FALSE(damaged.startupError()) << c.name << ": " << damaged.startupError()->toStdString();
            if (c.check == Check::beforeWriting)
                damaged.checkDatabaseBeforeWriting();
            // Asking for the check before writing must not run it at once, so the workspace still
            // counts as sound.
            EXPECT_FALSE(damaged.databaseDamaged()) << c.name;
            // Attached before anything can find the damage, so the count at the end covers the
            // whole sequence.
            QSignalSpy found(&damaged, &Workspace::databaseDamagedChanged);
            const qsizetype records = damaged.records().size();
            // Builds the draft in memory; the file is first asked to change at the save below.
            WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), damaged.projectID(), damaged.now());
            draft.setText(QStringLiteral("content"), QStringLiteral("Words that must not go into a damaged file."));
            EXPECT_FALSE(damaged.databaseDamaged()) << c.name << ": reading checks nothing";
            if (c.check == Check::now)
                damaged.checkDatabase();
            const QString sentence = QStringLiteral("The workspace database is damaged.");
            // The sentence is the same by all three routes. In the first case the save meets the
            // damaged index itself, because a new record needs an entry in records_kind; in the
            // other two a check stops it.
            EXPECT_EQ(errorOf([&] { damaged.save(draft); }), sentence) << c.name;
            EXPECT_TRUE(damaged.databaseDamaged()) << c.name;
            // Writes that would not touch the damaged page are refused all the same.
            EXPECT_EQ(errorOf([&] { damaged.set(QStringLiteral("k"), 1); }), sentence) << c.name;
            EXPECT_EQ(errorOf([&] {
                          damaged.put(WorkspaceRecord::newRecord(QStringLiteral("publication"), QString(), damaged.now()));
                      }),
                      sentence)
                << c.name;
            // Checking again once the damage is known must not send the signal a second time.
            damaged.checkDatabase();
            EXPECT_EQ(found.size(), 1) << c.name << ": said once";
            // Refusing writes does not empty the lists, so the user can still read and copy what
            // was loaded.
            EXPECT_EQ(damaged.records().size(), records) << c.name;
        }
        // Compared after the block has closed the workspace, so a write made while closing would
        // show up as well.
        EXPECT_EQ(test::fileBytes(file), before) << c.name << ": the file is not written";
    }
}

TEST_F(WorkspaceTest, TheQuickCheckRunsOffTheMainThreadAndPassesASoundFile)
{
    workspace->checkDatabaseInBackground();
    QSignalSpy found(workspace.get(), &Workspace::databaseDamagedChanged);
    // A false result is the pass here: wait runs the event loop for half a second and no damage
    // signal arrives.
    EXPECT_FALSE(found.wait(500));
    EXPECT_FALSE(workspace->databaseDamaged());
    // A sound file still takes writes after the check; on a damaged one this call would throw.
    workspace->set(QStringLiteral("k"), 1);

    test::TempFolder base;
    const QString folder = base.file(QStringLiteral("damaged"));
    { Workspace made(folder); ASSERT_FALSE(made.startupError()); }
    // Uses the index that ordinary saves do not reach, so the signal has to come from the
    // background check.
    test::damageRootPage(QDir(folder).filePath(QStringLiteral("workspace.sqlite")), "agent_chats_project");
    Workspace damaged(folder);
    QSignalSpy damage(&damaged, &Workspace::databaseDamagedChanged);
    damaged.checkDatabaseInBackground();
    // Returns as soon as the signal arrives; the five seconds are an upper limit for slow
    // machines.
    ASSERT_TRUE(damage.wait(5000));
    EXPECT_TRUE(damaged.databaseDamaged());
}

TEST_F(WorkspaceTest, DefaultFolderComesFromTheEnvironment)
{
    test::TempFolder base;
    qputenv("QUILLMERE_NATIVE_WORKSPACE", base.file(QStringLiteral("env-studio")).toUtf8());
    Workspace fromEnvironment;
    // Removed straight after construction, before any assertion, so later tests in the same
    // process do not open this folder by default.
    qunsetenv("QUILLMERE_NATIVE_WORKSPACE");
    EXPECT_EQ(fromEnvironment.directory(), base.file(QStringLiteral("env-studio")));
    EXPECT_FALSE(fromEnvironment.startupError());
}

// --- reload, refresh, settings --------------------------------------------------

TEST_F(WorkspaceTest, ReloadNormalisesWhatItShows)
{
    const QString pid = workspace->projectID();
    // Stores a record with the given fields as they are, including shapes that reload is expected
    // to correct. The fields are taken by value because the id and project are added to them.
    auto raw = [&](const QString& kind, const QString& id, QJsonObject fields) {
        fields.insert(QStringLiteral("id"), id);
        fields.insert(QStringLiteral("projectId"), pid);
        storeRaw(WorkspaceRecord(kind, fields));
    };
    // The two LinkedIn articles differ in writingOnly alone: without it the article is left out of
    // the lists, with it the article is shown.
    raw(QStringLiteral("article"), QStringLiteral("li-hidden"), {{QStringLiteral("platform"), QStringLiteral("linkedin")}});
    raw(QStringLiteral("article"), QStringLiteral("li-writing"),
        {{QStringLiteral("platform"), QStringLiteral("linkedin")}, {QStringLiteral("writingOnly"), true}});
    raw(QStringLiteral("draft"), QStringLiteral("queued"),
        {{QStringLiteral("linkedinArticleID"), QStringLiteral("a")},
         {QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QStringLiteral("queued")},
                                                  {QStringLiteral("slotAt"), QStringLiteral("2030-01-01T00:00:00.000Z")},
                                                  {QStringLiteral("pickedAt"), QStringLiteral("p")}}}});
    raw(QStringLiteral("idea"), QStringLiteral("skipped"), {{QStringLiteral("status"), QStringLiteral("skipped")}});
    // An empty string and a number are both malformed trash times; neither may put the record in
    // the trash.
    raw(QStringLiteral("source"), QStringLiteral("empty-trash"), {{QStringLiteral("trashedAt"), QString()}});
    raw(QStringLiteral("source"), QStringLiteral("bad-trash"), {{QStringLiteral("trashedAt"), 5}});
    workspace->reload();

    EXPECT_FALSE(find(QStringLiteral("li-hidden")));
    EXPECT_TRUE(find(QStringLiteral("li-writing")));
    // Three things change on the way into the lists: the LinkedIn article id goes, "queued"
    // becomes "ready", and the slot time is cleared. Other schedule fields such as pickedAt stay.
    const WorkspaceRecord queued = *find(QStringLiteral("queued"));
    EXPECT_FALSE(queued.fields.contains(QStringLiteral("linkedinArticleID")));
    EXPECT_EQ(queued.scheduleStatus(), QStringLiteral("ready"));
    EXPECT_EQ(queued.schedule().value(QStringLiteral("slotAt")).toString(), QString());
    EXPECT_EQ(queued.schedule().value(QStringLiteral("pickedAt")).toString(), QStringLiteral("p"));
    // The stored payload still has the old field, so the clean-up happens to the copy shown and
    // reading does not rewrite the file.
    EXPECT_TRUE(workspace->database()->optionalText("SELECT payload FROM records WHERE id = 'queued'")->contains(
        QStringLiteral("linkedinArticleID")));

    auto inTrash = [&](const QString& id) {
        for (const WorkspaceRecord& r : workspace->trashedRecords())
            if (r.id() == id)
                return true;
        return false;
    };
    // A skipped idea counts as trashed through its status, although it has no trashedAt.
    EXPECT_TRUE(inTrash(QStringLiteral("skipped")));
    EXPECT_FALSE(inTrash(QStringLiteral("empty-trash")));
    EXPECT_FALSE(inTrash(QStringLiteral("bad-trash")));
}

TEST_F(WorkspaceTest, ExternalCommitsAreNoticedOnce)
{
    QSignalSpy reloads(workspace.get(), &Workspace::recordsChanged);
    workspace->refreshAfterExternalWrite();
    EXPECT_EQ(reloads.count(), 0);
    workspace->set(QStringLiteral("own"), 1); // our own writes never count
    draft();
    // Adding the draft may itself have signalled, so the count starts again from zero before the
    // refresh is tested.
    reloads.clear();
    workspace->refreshAfterExternalWrite();
    EXPECT_EQ(reloads.count(), 0);

    peerExec(file(), QStringLiteral("INSERT INTO records (id, kind, payload) VALUES "
                                    "('ext', 'source', '{\"id\":\"ext\",\"title\":\"From outside\"}')"));
    workspace->refreshAfterExternalWrite();
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_TRUE(find(QStringLiteral("ext")));
    // The refresh before this one has already taken in the peer's commit, so with nothing new
    // there is no second reload.
    workspace->refreshAfterExternalWrite();
    EXPECT_EQ(reloads.count(), 1);

    // A failing reload lands in error instead of escaping.
    peerExec(file(), QStringLiteral("UPDATE records SET payload = '[]' WHERE id = 'ext'"));
    // The payload is now valid JSON but an array instead of an object. The kind column still says
    // source, which is why the message names a source record.
    workspace->refreshAfterExternalWrite();
    EXPECT_EQ(workspace->error(), QStringLiteral("The workspace contains an invalid source record."));
}

TEST_F(WorkspaceTest, SettingsAndNotifications)
{
    QSignalSpy settingsSpy(workspace.get(), &Workspace::settingsChanged);
    QSignalSpy errorSpy(workspace.get(), &Workspace::errorChanged);
    workspace->set(QStringLiteral("theme"), QStringLiteral("dark"));
    EXPECT_EQ(settingsSpy.count(), 1);
    EXPECT_EQ(workspace->settings().value(QStringLiteral("theme")), QJsonValue(QStringLiteral("dark")));
    workspace->setError(QStringLiteral("Once."));
    // Setting the same text again is no change, so the signal count stays at one.
    workspace->setError(QStringLiteral("Once."));
    EXPECT_EQ(errorSpy.count(), 1);
    // What agent access being switched off clears is tested with the agent status (tests/agents).
}

TEST_F(WorkspaceTest, UuidText)
{
    // The first 32 digits are grouped 8-4-4-4-12, the trailing "ffff" is dropped, and the letters
    // keep their case.
    EXPECT_EQ(Workspace::uuidText(QStringLiteral("0123456789abcdefABCDEF0123456789ffff")),
              QStringLiteral("01234567-89ab-cdef-ABCD-EF0123456789"));
}

// --- projects -------------------------------------------------------------------

TEST_F(WorkspaceTest, ProjectOrderAndMoves)
{
    const QString first = workspace->projectID();
    const QString b = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("B")}}).id();
    const QString c = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("C")}}).id();
    const QString d = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("D")}}).id();
    auto order = [&] {
        QStringList ids;
        for (const WorkspaceRecord& p : workspace->projects())
            ids.append(p.id());
        return ids;
    };
    EXPECT_EQ(order(), (QStringList{d, c, b, first})); // newest first without an order

    // The stored list repeats b and names an unknown project. Neither may add an entry: the result
    // still has the four projects once each.
    workspace->set(QStringLiteral("projectOrder"), QJsonArray{b, first, b, QStringLiteral("gone")});
    EXPECT_EQ(order(), (QStringList{d, c, b, first}));
    workspace->set(QStringLiteral("projectOrder"), QJsonArray{first, b});
    // Projects missing from the stored list come first, newest first, followed by the listed ones:
    // d and c, then first and b.
    EXPECT_EQ(order(), (QStringList{d, c, first, b}));
    workspace->set(QStringLiteral("projectOrder"), QJsonArray{first, 3});
    EXPECT_EQ(order(), (QStringList{d, c, b, first})); // malformed order counts as none

    workspace->set(QStringLiteral("projectOrder"), QJsonArray{first, b, c, d});
    // A moved project takes the position its target had. Here c is at index 2 of first, b, c, d;
    // taking first out and inserting it at 2 gives b, c, first, d, so a move down lands after the
    // target.
    workspace->moveProject(first, c);
    EXPECT_EQ(order(), (QStringList{b, c, first, d}));
    // Moving up lands before the target: c is at index 1, so d goes in there and pushes c and
    // first down.
    workspace->moveProject(d, c);
    EXPECT_EQ(order(), (QStringList{b, d, c, first}));
    // A number moves by that many places. The last project cannot go further down, so the order
    // stays.
    workspace->moveProject(first, 1);
    EXPECT_EQ(order(), (QStringList{b, d, c, first}));
    // Three more moves that change nothing: up from the top, onto itself, and of an unknown
    // project.
    workspace->moveProject(b, -1);
    workspace->moveProject(b, b);
    workspace->moveProject(QStringLiteral("nobody"), b);
    EXPECT_EQ(order(), (QStringList{b, d, c, first}));
    workspace->moveProject(c, -1);
    EXPECT_EQ(order(), (QStringList{b, c, d, first}));
    EXPECT_EQ(workspace->database()->settings().value(QStringLiteral("projectOrder")).toArray().size(), 4);

    // An unknown id is accepted and stored as the selection; project() then has no value, so
    // callers must test it.
    workspace->selectProject(QStringLiteral("nobody"));
    EXPECT_FALSE(workspace->project());
    EXPECT_EQ(workspace->database()->settings().value(QStringLiteral("selectedProjectID")), QJsonValue(QStringLiteral("nobody")));
}

// --- transactions ---------------------------------------------------------------

TEST_F(WorkspaceTest, AFailedBodyLeavesTheDatabaseAndListsAsBefore)
{
    const qsizetype before = workspace->records().size();
    const QString failure = errorOf([&] {
        workspace->withChanges([&] {
            workspace->database()->put(WorkspaceRecord::newRecord(QStringLiteral("source"), workspace->projectID(), workspace->now()));
            workspace->reload();
            // The reload inside the transaction sees the uncommitted row. That puts the lists
            // ahead of the file, which makes the check after the rollback meaningful.
            EXPECT_EQ(workspace->records().size(), before + 1);
            throw WorkspaceError(QStringLiteral("Stop here."));
        });
    });
    EXPECT_EQ(failure, QStringLiteral("Stop here."));
    // Rolling back the rows is not enough; the lists must return to their old state as well.
    EXPECT_EQ(workspace->records().size(), before);
    EXPECT_EQ(workspace->database()->oneInteger("SELECT count(*) FROM records"), before);
    EXPECT_FALSE(workspace->database()->inTransaction());
}

TEST_F(WorkspaceTest, AFailedCommitLeavesTheListsAsStored)
{
    const qsizetype before = workspace->records().size();
    workspace->database()->execute("PRAGMA foreign_keys = ON");
    const QString failure = errorOf([&] {
        workspace->withChanges([&] {
            workspace->database()->put(WorkspaceRecord::newRecord(QStringLiteral("source"), workspace->projectID(), workspace->now()));
            // A deferred constraint makes the COMMIT itself fail.
            workspace->database()->execute(
                "CREATE TEMP TABLE parent (id INTEGER PRIMARY KEY);"
                "CREATE TEMP TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                "INSERT INTO child VALUES (7);");
            // Brings the new record into the lists before the commit fails, so they would stay
            // wrong unless they are read again afterwards.
            workspace->reload();
        });
    });
    EXPECT_FALSE(failure.isEmpty());
    // SQLite keeps the transaction open when COMMIT fails on a deferred constraint, so an explicit
    // rollback is needed to get here.
    EXPECT_FALSE(workspace->database()->inTransaction());
    EXPECT_EQ(workspace->database()->oneInteger("SELECT count(*) FROM records"), before);
    EXPECT_EQ(workspace->records().size(), before);

    // The same holds for save.
    workspace->database()->execute("CREATE TEMP TABLE parent2 (id INTEGER PRIMARY KEY);"
                            "CREATE TEMP TABLE child2 (p INTEGER REFERENCES parent2(id) DEFERRABLE INITIALLY DEFERRED);"
                            "CREATE TEMP TRIGGER dangle AFTER INSERT ON main.records BEGIN INSERT INTO child2 VALUES (9); END;");
    // The trigger adds a child row whose parent 9 does not exist whenever a record is inserted, so
    // the save fails at its commit. Being temporary, trigger and tables belong to this connection
    // and are not stored in the workspace file.
    EXPECT_FALSE(errorOf([&] { draft(); }).isEmpty());
    EXPECT_EQ(workspace->records().size(), before);
}

TEST_F(WorkspaceTest, JoinedCallsCommitOrRollBackTogether)
{
    const qsizetype before = workspace->records().size();
    workspace->withChanges([&] {
        workspace->withChanges([&] {
            workspace->database()->put(WorkspaceRecord::newRecord(QStringLiteral("source"), workspace->projectID(), workspace->now()));
        });
        // The inner call has returned but the transaction is still open: a joined call leaves the
        // commit to the outermost one.
        EXPECT_TRUE(workspace->database()->inTransaction());
        workspace->database()->put(WorkspaceRecord::newRecord(QStringLiteral("source"), workspace->projectID(), workspace->now()));
        workspace->reload();
    });
    EXPECT_EQ(workspace->database()->oneInteger("SELECT count(*) FROM records"), before + 2);

    EXPECT_FALSE(errorOf([&] {
                     workspace->withChanges([&] {
                         draft(); // a joined save
                         throw WorkspaceError(QStringLiteral("Outer failure."));
                     });
                 }).isEmpty());
    // The joined save returned normally, yet its row is gone, because the outer failure rolls back
    // everything in the transaction.
    EXPECT_EQ(workspace->database()->oneInteger("SELECT count(*) FROM records"), before + 2);
    EXPECT_EQ(workspace->records().size(), before + 2);
}

TEST_F(WorkspaceTest, AnotherProcessHoldingTheLockMakesTheTransactionWait)
{
    QProcess holder;
    // The peer takes the database lock, prints "locked", and holds on for the given number of
    // milliseconds.
    holder.start(quillmere::test::besideTest(WORKSPACE_PEER), {QStringLiteral("hold"), file(), QStringLiteral("400")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    // Waiting for this line ensures the lock is held before the save starts; otherwise the save
    // could get in first and the test would prove nothing.
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
    QElapsedTimer timer;
    timer.start();
    const WorkspaceRecord saved = draft(); // waits for the peer's commit, then writes
    // The limit is half of the 400 ms hold, since part of that time may have passed before the
    // timer started.
    EXPECT_GE(timer.elapsed(), 200);
    EXPECT_TRUE(find(saved.id()));
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(holder.exitCode(), 0);
}

TEST_F(WorkspaceTest, ALockHeldPastTheBusyTimeoutFailsAtBegin)
{
    QProcess holder;
    // The hold must outlast the workspace's busy timeout; if that timeout is raised, this number
    // has to grow with it.
    holder.start(quillmere::test::besideTest(WORKSPACE_PEER), {QStringLiteral("hold"), file(), QStringLiteral("6500")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    bool ran = false;
    const QString failure = errorOf([&] { workspace->withChanges([&] { ran = true; }); });
    EXPECT_EQ(failure, QStringLiteral("The workspace is busy in another program; try again in a moment."));
    // The lock is asked for when the transaction begins, so a busy database is reported before the
    // body has done any work.
    EXPECT_FALSE(ran);
    EXPECT_FALSE(workspace->database()->inTransaction());
    ASSERT_TRUE(holder.waitForFinished(10000));
}

TEST_F(WorkspaceTest, AgentWritesNeedAgentAccessAsStored)
{
    // Access needs the JSON value true itself. The text "true" and the number 1 are refused just
    // as false is.
    for (const QJsonValue& value : {QJsonValue(false), QJsonValue(QStringLiteral("true")), QJsonValue(1)}) {
        workspace->set(QStringLiteral("mcpEnabled"), value);
        bool ran = false;
        EXPECT_EQ(errorOf([&] { workspace->updateFromAgent([&] { ran = true; }); }),
                  QStringLiteral("Turn on agent access in Quillmere Settings."));
        EXPECT_FALSE(ran);
    }
    // Turned on by another process: the check sees the stored value, not the stale copy.
    peerExec(file(), QStringLiteral("UPDATE settings SET value = 'true' WHERE key = 'mcpEnabled'"));
    // The workspace last set this value to 1 itself, so success shows that the stored value is
    // read again. The body's result is passed back to the caller.
    EXPECT_EQ(workspace->updateFromAgent([&] { return 42; }), 42);
}

// On a workspace left on disk, restoring a revision reads the item by its id, refuses a stale copy
// or one of another kind, and leaves the lists unread.
TEST_F(WorkspaceTest, OnAWorkspaceLeftOnDiskRestoringARevisionReadsOnlyItsItem)
{
    WorkspaceRecord d = draft(QStringLiteral("First text"));
    d.setText(QStringLiteral("content"), QStringLiteral("Second text"));
    d = workspace->save(d);
    // Unrelated records that a restore would load if it went through the full lists.
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    // The replacement reads the same folder on demand. It is constructed before the old workspace
    // is destroyed, so both are open for a moment.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    const QList<ContentRevision> history = workspace->revisionHistory(d);
    ASSERT_EQ(history.size(), 2);
    WorkspaceRecord otherKind = d;
    // The id stays the same and just the kind differs, so a lookup by id finds the item and the
    // kind check has to refuse it.
    otherKind.kind = QStringLiteral("script");
    const QString refusal = QStringLiteral("This item changed. Reopen the latest version before restoring.");
    EXPECT_EQ(errorOf([&] { workspace->restoreRevision(otherKind, history.last()); }), refusal);
    // History runs from newest to oldest, so last() is the first text. The copy d came from the
    // earlier workspace but still matches what is stored, so it is accepted.
    const WorkspaceRecord restored = workspace->restoreRevision(d, history.last());
    EXPECT_EQ(restored[QStringLiteral("content")], QStringLiteral("First text"));
    // The restore has changed the stored item, which makes the same d stale.
    EXPECT_EQ(errorOf([&] { workspace->restoreRevision(d, history.first()); }), refusal);
    EXPECT_EQ((*workspace->storedRecord(d.id()))[QStringLiteral("content")], QStringLiteral("First text"));
    // Guards the purpose of opening on demand: neither the history, the restore nor the refusals
    // may cause the full record lists to be read.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(WorkspaceTest, RestoringRevisions)
{
    WorkspaceRecord d = draft(QStringLiteral("First text"));
    d.setText(QStringLiteral("content"), QStringLiteral("Second text"));
    d = workspace->save(d);
    const QList<ContentRevision> history = workspace->revisionHistory(d);
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.last().text, QStringLiteral("First text"));

    const WorkspaceRecord restored = workspace->restoreRevision(d, history.last());
    EXPECT_EQ(restored[QStringLiteral("content")], QStringLiteral("First text"));
    // Restoring adds a revision instead of cutting the history back: the two earlier ones remain
    // and the restored text is the third.
    EXPECT_EQ(workspace->revisionHistory(restored).size(), 3);
    // The copy from before the restore is stale now.
    EXPECT_EQ(errorOf([&] { workspace->restoreRevision(d, history.first()); }),
              QStringLiteral("This item changed. Reopen the latest version before restoring."));

    WorkspaceRecord script = add(QStringLiteral("script"), {{QStringLiteral("title"), QStringLiteral("S")},
                                                             {QStringLiteral("body"), QStringLiteral("one")}});
    // Kept from before the edit, when "one" is the text in the history. For a script the revisions
    // follow the body field, where a draft uses content.
    const ContentRevision old = workspace->revisionHistory(script).first();
    script.setText(QStringLiteral("body"), QStringLiteral("two"));
    script = workspace->save(script);
    EXPECT_EQ(workspace->restoreRevision(script, old)[QStringLiteral("body")], QStringLiteral("one"));

    for (const char* status : {"posting", "posted", "uncertain"}) {
        // Fetches the item afresh for each status, then stores the altered copy directly and
        // reloads so that the lists show it.
        WorkspaceRecord posted = *find(restored.id());
        QJsonObject schedule{{QStringLiteral("status"), QString::fromLatin1(status)}};
        posted.fields.insert(QStringLiteral("schedule"), schedule);
        storeRaw(posted);
        workspace->reload();
        // The copy passed in is looked up after the reload, so it is current; being stale is not
        // what should cause the refusal.
        EXPECT_FALSE(errorOf([&] { workspace->restoreRevision(*find(restored.id()), history.first()); }).isEmpty()) << status;
    }
    WorkspaceRecord letter = add(QStringLiteral("newsletter"), {{QStringLiteral("title"), QStringLiteral("N")}});
    // The published state is likewise written straight into the store, without going through a
    // publishing step.
    letter.setText(QStringLiteral("state"), QStringLiteral("published"));
    storeRaw(letter);
    workspace->reload();
    EXPECT_FALSE(errorOf([&] { workspace->restoreRevision(*find(letter.id()), history.first()); }).isEmpty());
}
