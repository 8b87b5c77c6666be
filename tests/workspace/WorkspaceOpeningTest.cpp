// A workspace opened in the background: what it answers before its records are read, that every
// read of them waits for the open, the one announcement once it is in, and the files it opens at
// once instead. A workspace opened on demand: what it answers from the store before anything
// needs every record, and the first need reading them.

#include "support/ErrorText.h"
#include "support/WorkspaceFiles.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sqlite3.h>

namespace quillmere::test {
namespace {

// The look at every row runs at idle priority and gets a core only when nothing else wants one:
// on a machine loaded by other work (a CI runner, the sanitized build) that can take minutes.
constexpr int idleLookLimitMs = 180'000;

class OpeningTest : public WorkspaceFixture {
protected:
    std::unique_ptr<Workspace> openInBackground() const
    {
        return std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::inBackground);
    }
    // A workspace of two projects, the second selected and ordered first, and a project in Trash.
    void twoProjects()
    {
        const WorkspaceRecord second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}});
        const WorkspaceRecord trashed = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Gone")}});
        workspace->trashLibraryItem(trashed);
        workspace->selectProject(second.id());
        workspace->moveProject(second.id(), projectID);
        for (int i = 0; i < 40; ++i)
            draft(QStringLiteral("Draft %1").arg(i));
        workspace.reset();
    }
};

TEST_F(OpeningTest, ItAnswersFromItsFirstLookThenAnnouncesItsRecordsOnce)
{
    twoProjects();
    const Workspace now(folder.path());
    auto opening = openInBackground();

    // Nothing is read yet, and the first look answers as the opened workspace will.
    EXPECT_FALSE(opening->isLoaded());
    EXPECT_EQ(opening->settings(), now.settings());
    EXPECT_EQ(opening->projectID(), now.projectID());
    ASSERT_EQ(opening->projects().size(), now.projects().size());
    for (qsizetype i = 0; i < now.projects().size(); ++i)
        EXPECT_EQ(opening->projects()[i].fields, now.projects()[i].fields) << i;
    ASSERT_TRUE(opening->project());
    EXPECT_EQ(opening->project()->fields, now.project()->fields);
    EXPECT_EQ(opening->directory(), now.directory());
    EXPECT_FALSE(opening->startupError());
    EXPECT_FALSE(opening->databaseDamaged());

    QSignalSpy loaded(opening.get(), &Workspace::loaded);
    QSignalSpy records(opening.get(), &Workspace::recordsChanged);
    QSignalSpy trashed(opening.get(), &Workspace::trashedRecordsChanged);
    QSignalSpy settings(opening.get(), &Workspace::settingsChanged);
    QSignalSpy project(opening.get(), &Workspace::projectIDChanged);
    QSignalSpy failed(opening.get(), &Workspace::startupErrorChanged);
    ASSERT_TRUE(loaded.wait(10000));
    QTest::qWait(50);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(records.count(), 1);
    EXPECT_EQ(trashed.count(), 1);
    // What the first look showed did not change.
    EXPECT_EQ(settings.count(), 0);
    EXPECT_EQ(project.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(opening->isLoaded());
    ASSERT_EQ(opening->records().size(), now.records().size());
    for (qsizetype i = 0; i < now.records().size(); ++i)
        EXPECT_EQ(opening->records()[i].fields, now.records()[i].fields) << i;
    EXPECT_EQ(opening->trashedRecords().size(), now.trashedRecords().size());
}

TEST_F(OpeningTest, EveryReadAndWriteWaitsForTheOpenAndTheAnnouncementStillComes)
{
    twoProjects();
    const Workspace now(folder.path());
    {
        auto opening = openInBackground();
        EXPECT_EQ(opening->records().size(), now.records().size());
        EXPECT_TRUE(opening->isLoaded());
    }
    auto opening = openInBackground();
    QSignalSpy loaded(opening.get(), &Workspace::loaded);
    QSignalSpy records(opening.get(), &Workspace::recordsChanged);
    // A save before the open is in writes after it, on what is stored.
    WorkspaceRecord added = WorkspaceRecord::newRecord(QStringLiteral("draft"), opening->projectID(), opening->now());
    added.setText(QStringLiteral("content"), QStringLiteral("Written while opening"));
    const WorkspaceRecord saved = opening->save(added);
    EXPECT_EQ(opening->records().size(), now.records().size() + 1);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_GE(records.count(), 1);
    EXPECT_EQ(Workspace(folder.path()).records().size(), now.records().size() + 1);
    EXPECT_EQ(opening->records().first().id(), saved.id());
}

TEST_F(OpeningTest, AHeldAnnouncementWaitsForItsRelease)
{
    twoProjects();
    auto opening = openInBackground();
    opening->holdOpenAnnouncement(true);
    QSignalSpy loaded(opening.get(), &Workspace::loaded);
    EXPECT_FALSE(loaded.wait(400));
    opening->holdOpenAnnouncement(false);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(OpeningTest, WorkGivenWhileItOpensRunsOnTheOpeningThreadAndTheAnnouncementWaitsForIt)
{
    twoProjects();
    QString chosen;
    qsizetype expected = 0;
    {
        Workspace now(folder.path());
        chosen = now.projectID();
        now.visitSummaries(RecordKind::draft, std::nullopt, [&expected](const RecordSummary&) {
            ++expected;
            return true;
        });
    }
    ASSERT_GE(expected, 40);

    Workspace opening(folder.path(), nullptr, Workspace::Opening::inBackgroundOnDemand);
    QSignalSpy loaded(&opening, &Workspace::loaded);
    const std::thread::id eventLoop = std::this_thread::get_id();
    struct Seen {
        std::mutex lock;
        std::condition_variable changed;
        bool released = false;
        QStringList order;
        std::optional<std::thread::id> thread;
        QString project;
        qsizetype drafts = 0;
    };
    auto seen = std::make_shared<Seen>();
    // The first piece waits until the test lets it go; the announcement waits with it, released or
    // not.
    ASSERT_TRUE(opening.whileOpening([seen, &opening] {
        std::unique_lock<std::mutex> lock(seen->lock);
        seen->thread = std::this_thread::get_id();
        seen->project = opening.projectID();
        seen->changed.wait(lock, [&seen] { return seen->released; });
        seen->order << QStringLiteral("first");
    }));
    ASSERT_TRUE(opening.whileOpening([seen, &opening] {
        qsizetype drafts = 0;
        opening.visitSummaries(RecordKind::draft, std::nullopt, [&drafts](const RecordSummary&) {
            ++drafts;
            return true;
        });
        const std::lock_guard<std::mutex> lock(seen->lock);
        seen->drafts = drafts;
        seen->order << QStringLiteral("second");
    }));
    EXPECT_FALSE(loaded.wait(300));
    EXPECT_FALSE(opening.isLoaded());
    {
        const std::lock_guard<std::mutex> lock(seen->lock);
        seen->released = true;
    }
    seen->changed.notify_all();
    ASSERT_TRUE(loaded.wait(10000));
    {
        const std::lock_guard<std::mutex> lock(seen->lock);
        EXPECT_EQ(seen->order, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
        ASSERT_TRUE(seen->thread.has_value());
        EXPECT_NE(*seen->thread, eventLoop);
        EXPECT_EQ(seen->project, chosen);
        EXPECT_EQ(seen->drafts, expected);
    }
    // Once in, nothing more is taken.
    bool ran = false;
    EXPECT_FALSE(opening.whileOpening([&ran] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(OpeningTest, WorkGivenAfterTheOpenEndedRunsBeforeTheHeldAnnouncementAndFailureLosesNothing)
{
    twoProjects();
    Workspace opening(folder.path(), nullptr, Workspace::Opening::inBackgroundOnDemand);
    opening.holdOpenAnnouncement(true);
    QSignalSpy loaded(&opening, &Workspace::loaded);
    // Long enough for the open's own thread to have ended: the work gets a thread of its own.
    EXPECT_FALSE(loaded.wait(300));
    std::atomic<int> ran = 0;
    ASSERT_TRUE(opening.whileOpening([&ran] {
        ++ran;
        throw WorkspaceError(QStringLiteral("Dropped."));
    }));
    ASSERT_TRUE(opening.whileOpening([&ran] { ++ran; }));
    EXPECT_FALSE(loaded.wait(300));
    opening.holdOpenAnnouncement(false);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_FALSE(opening.projects().isEmpty());
}

TEST_F(OpeningTest, AWorkspaceClosedWhileItOpensWaitsForItsOpenAndLosesNothing)
{
    for (int i = 0; i < 300; ++i)
        draft(QStringLiteral("Draft %1").arg(i));
    const qsizetype count = workspace->records().size();
    workspace.reset();
    for (int round = 0; round < 5; ++round)
        openInBackground().reset();
    QTest::qWait(20);
    EXPECT_EQ(Workspace(folder.path()).records().size(), count);
}

TEST_F(OpeningTest, ARecordTheFirstLookDoesNotReadFailsTheOpenAsItWouldAtOnce)
{
    twoProjects();
    test::plantInFile(file(), "INSERT INTO records(id, kind, project_id, payload) VALUES ('bad', 'draft', NULL, '{\"id\": 5}')");
    const Workspace now(folder.path());
    ASSERT_TRUE(now.startupError());
    auto opening = openInBackground();
    EXPECT_FALSE(opening->startupError());
    QSignalSpy failed(opening.get(), &Workspace::startupErrorChanged);
    QSignalSpy loaded(opening.get(), &Workspace::loaded);
    ASSERT_TRUE(loaded.wait(10000));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(opening->startupError(), now.startupError());
    EXPECT_TRUE(opening->records().isEmpty());
    EXPECT_EQ(errorOf([&] { opening->requireDatabase(); }), QStringLiteral("The workspace is unavailable."));
}

// What the first look cannot read is opened at once, with what an open at once says of it.
TEST_F(OpeningTest, WhatTheFirstLookCannotReadOpensAtOnce)
{
    workspace.reset();
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a folder with no workspace yet", [this] { QDir(folder.path()).removeRecursively(); }},
        {"a planted trigger",
         [this] {
             test::plantInFile(file(), "CREATE TRIGGER IF NOT EXISTS planted AFTER INSERT ON settings BEGIN DELETE FROM records; END");
         }},
        {"a file that is no database",
         [this] {
             QFile::remove(file() + QStringLiteral("-wal"));
             QFile::remove(file() + QStringLiteral("-shm"));
             QFile garbage(file());
             ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
             garbage.write(QByteArray(8192, 'x'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        Workspace(folder.path());
        c.make();
        const Workspace now(folder.path());
        c.make();
        const Workspace opening(folder.path(), nullptr, Workspace::Opening::inBackground);
        EXPECT_TRUE(opening.isLoaded());
        EXPECT_EQ(opening.startupError(), now.startupError());
        EXPECT_EQ(opening.records().size(), now.records().size());
    }
}

// Opened on demand, the workspace answers from the store alone (nothing decoded) until something
// needs the lists; what another connection writes meanwhile reaches its settings and projects.
TEST_F(OpeningTest, OnDemandItListsAndReadsByIdWithoutReadingEveryRecordUntilTheListsAreNeeded)
{
    twoProjects();
    const Workspace now(folder.path());
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    ASSERT_FALSE(lazy.startupError());
    WorkspaceDatabase& database = lazy.requireDatabase();
    EXPECT_FALSE(lazy.recordsRead());

    EXPECT_EQ(lazy.settings(), now.settings());
    EXPECT_EQ(lazy.projectID(), now.projectID());
    ASSERT_EQ(lazy.projects().size(), now.projects().size());
    for (qsizetype i = 0; i < now.projects().size(); ++i)
        EXPECT_EQ(lazy.projects()[i].fields, now.projects()[i].fields) << i;
    ASSERT_TRUE(lazy.project());
    EXPECT_EQ(lazy.project()->fields, now.project()->fields);
    // The latest drafts, by their summaries, each read by its id as the lists hold it.
    QStringList latest;
    ASSERT_TRUE(lazy.visitSummaries(QStringLiteral("draft"), std::nullopt, [&](const RecordSummary& summary) {
        latest << summary.id;
        return latest.size() < 5;
    }));
    ASSERT_EQ(latest.size(), 5);
    for (const QString& id : latest) {
        const std::optional<WorkspaceRecord> read = lazy.storedRecord(id);
        const auto listed = std::find_if(now.records().begin(), now.records().end(),
                                         [&](const WorkspaceRecord& record) { return record.id() == id; });
        ASSERT_TRUE(read && listed != now.records().end()) << id.toStdString();
        EXPECT_EQ(read->fields, listed->fields);
        EXPECT_EQ(lazy.rowOf(id), now.rowOf(id));
    }
    EXPECT_EQ(lazy.rowOf(now.trashedRecords().first().id()), now.rowOf(now.trashedRecords().first().id()));
    EXPECT_FALSE(lazy.rowOf(QStringLiteral("missing")));
    EXPECT_EQ(lazy.searchRows(QStringLiteral("draft 3"), false), now.searchRows(QStringLiteral("draft 3"), false));
    // A pick reads each record by its row, as the lists show it, in the lists' order.
    const std::optional<QList<WorkspaceRecord>> picked = lazy.pickedRecords({{QStringLiteral("draft"), {}, {}}});
    const std::optional<QList<WorkspaceRecord>> listedPick = now.pickedRecords({{QStringLiteral("draft"), {}, {}}});
    ASSERT_TRUE(picked && listedPick);
    ASSERT_EQ(picked->size(), listedPick->size());
    for (qsizetype i = 0; i < picked->size(); ++i)
        EXPECT_EQ(picked->at(i).fields, listedPick->at(i).fields) << i;
    // Picks by kind, by id and both find what a walk of the lists finds, the trash left out.
    const QString trashedProject = now.trashedRecords().first().id();
    const QString someDraft = now.records().at(3).id();
    const QString otherDraft = now.records().at(7).id();
    struct PickCase {
        const char* name;
        QStringList kinds;
        QStringList ids;
    };
    const PickCase pickCases[] = {
        {"a rarer kind", {QStringLiteral("project")}, {}},
        {"a rarer kind and ids", {QStringLiteral("project")}, {someDraft, trashedProject, QStringLiteral("missing")}},
        {"ids alone", {}, {otherDraft, someDraft}},
        {"drafts and an id", {QStringLiteral("draft")}, {now.projectID()}},
    };
    for (const PickCase& pickCase : pickCases) {
        SCOPED_TRACE(pickCase.name);
        QList<WorkspaceDatabase::SummaryPick> picks;
        for (const QString& kind : pickCase.kinds)
            picks.append({kind, {}, {}});
        QStringList expected;
        for (const WorkspaceRecord& record : now.records())
            if (pickCase.kinds.contains(record.kind) || pickCase.ids.contains(record.id()))
                expected << record.id();
        const std::optional<QList<WorkspaceRecord>> found = lazy.pickedRecords(picks, pickCase.ids);
        ASSERT_TRUE(found);
        QStringList foundIDs;
        for (const WorkspaceRecord& record : *found)
            foundIDs << record.id();
        EXPECT_EQ(foundIDs, expected);
        EXPECT_FALSE(expected.isEmpty());
    }

    // Another connection adds a project and a setting: a catch-up shows both, still reading no list.
    {
        Workspace other(folder.path());
        WorkspaceRecord third = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), other.now());
        third.setText(QStringLiteral("name"), QStringLiteral("Third"));
        other.save(third);
        other.set(QStringLiteral("personalProfile"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Ann")}});
    }
    lazy.catchUp();
    EXPECT_EQ(lazy.projects().size(), now.projects().size() + 1);
    EXPECT_EQ(lazy.settings().value(QStringLiteral("personalProfile")).toObject().value(QStringLiteral("name")),
              QStringLiteral("Ann"));
    EXPECT_EQ(database.decodedRowCount(), 0U);
    EXPECT_FALSE(lazy.recordsRead());

    // The first need of the lists reads every record; a save then goes on as in any workspace.
    const Workspace after(folder.path());
    EXPECT_EQ(lazy.records().size(), after.records().size());
    EXPECT_TRUE(lazy.recordsRead());
    EXPECT_GE(database.decodedRowCount(), size_t(after.records().size() + after.trashedRecords().size()));
    EXPECT_EQ(lazy.trashedRecords().size(), after.trashedRecords().size());
    EXPECT_TRUE(lazy.pickedRecords({{QStringLiteral("draft"), {}, {}}}));
    WorkspaceRecord added = WorkspaceRecord::newRecord(QStringLiteral("draft"), lazy.projectID(), lazy.now());
    added.setText(QStringLiteral("content"), QStringLiteral("Saved on demand"));
    const WorkspaceRecord saved = lazy.save(added);
    EXPECT_EQ(lazy.records().first().id(), saved.id());
}

// A transaction needs the lists: the first one reads them, and a row that is no record fails it
// with the sentence an open at once gives, while the reads by id and the listings go on.
// The project's records of a kind, and one record by its id, as the lists would give them, read
// without the lists.
TEST_F(OpeningTest, OnDemandItemsAndOneRecordAreReadWithoutTheLists)
{
    for (int i = 0; i < 6; ++i)
        draft(QStringLiteral("Draft %1").arg(i));
    const WorkspaceRecord gone = draft(QStringLiteral("Trashed"));
    workspace->trashLibraryItem(gone);
    idea(QStringLiteral("One"));
    idea(QStringLiteral("Two"));
    const WorkspaceRecord other = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Other")}});
    WorkspaceRecord elsewhere = WorkspaceRecord::newRecord(QStringLiteral("draft"), other.id(), workspace->now());
    elsewhere.setText(QStringLiteral("content"), QStringLiteral("In the other project"));
    elsewhere = workspace->save(elsewhere);
    workspace->selectProject(projectID);
    workspace.reset();

    const Workspace now(folder.path());
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    for (const QString kind : {QStringLiteral("draft"), QStringLiteral("idea"), QStringLiteral("newsletter")}) {
        SCOPED_TRACE(kind.toStdString());
        const QList<WorkspaceRecord> read = lazy.items(kind);
        const QList<WorkspaceRecord> listed = now.items(kind);
        ASSERT_EQ(read.size(), listed.size());
        for (qsizetype i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i].fields, listed[i].fields) << i;
    }
    EXPECT_GE(lazy.items(QStringLiteral("draft")).size(), 6);
    EXPECT_EQ(lazy.listedRecord(elsewhere.id())->fields, now.listedRecord(elsewhere.id())->fields);
    EXPECT_FALSE(lazy.listedRecord(gone.id()));
    EXPECT_FALSE(now.listedRecord(gone.id()));
    EXPECT_FALSE(lazy.listedRecord(QStringLiteral("missing")));
    EXPECT_FALSE(lazy.recordsRead());
}

// What a listener looks up while a change is told is the record as stored: the change's own
// version of what it wrote, nothing for a record in the trash, the transaction's write inside a
// transaction the listener opens, and the newest version once that nested write is told.
TEST_F(OpeningTest, OnDemandListenersLookUpWhatTheChangeWroteAsStored)
{
    WorkspaceRecord kept = draft(QStringLiteral("Kept"));
    const WorkspaceRecord gone = draft(QStringLiteral("Trashed"));
    workspace->trashLibraryItem(gone);
    workspace.reset();

    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    const QString content = QStringLiteral("content");
    QStringList seen;
    bool wroteWhileTold = false;
    QObject::connect(&lazy, &Workspace::recordsChanged, [&] {
        const std::optional<WorkspaceRecord> found = lazy.listedRecord(kept.id());
        ASSERT_TRUE(found);
        seen << (*found)[content];
        EXPECT_FALSE(lazy.listedRecord(gone.id()));
        if (std::exchange(wroteWhileTold, true))
            return;
        lazy.withChanges([&] {
            WorkspaceRecord again = *found;
            again.setText(content, QStringLiteral("Written while told"));
            lazy.save(again);
            EXPECT_EQ((*lazy.listedRecord(kept.id()))[content], QStringLiteral("Written while told"));
        });
    });
    kept = *lazy.listedRecord(kept.id());
    kept.setText(content, QStringLiteral("Saved"));
    lazy.save(kept);

    EXPECT_EQ(seen, (QStringList{QStringLiteral("Saved"), QStringLiteral("Written while told")}));
    EXPECT_EQ((*lazy.listedRecord(kept.id()))[content], QStringLiteral("Written while told"));
    EXPECT_EQ((*lazy.storedRecord(kept.id()))[content], QStringLiteral("Written while told"));
    EXPECT_FALSE(lazy.recordsRead());
}

// A transaction that writes and then nests a change that writes nothing (or fails, caught) is
// still told at its commit, with what it wrote, while the lists stay unread.
TEST_F(OpeningTest, OnDemandATransactionIsToldAfterANestedChangeThatWroteNothing)
{
    WorkspaceRecord kept = draft(QStringLiteral("Kept"));
    workspace.reset();

    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    const QString content = QStringLiteral("content");
    const struct {
        const char* name;
        std::function<void()> nested;
    } cases[] = {
        {"a nested change that writes nothing", [&] { lazy.withChanges([] {}); }},
        {"a nested change that fails",
         [&] {
             try {
                 lazy.withChanges([] { throw WorkspaceError(QStringLiteral("No.")); });
             } catch (const WorkspaceError&) {
             }
         }},
        {"a catch-up", [&] { lazy.catchUp(); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList told;
        const QMetaObject::Connection listening = QObject::connect(&lazy, &Workspace::recordsChanged, [&] {
            for (const WorkspaceRecord& record : lazy.lastRecordsChange().added)
                told << record[content];
        });
        const QString words = QStringLiteral("Round %1").arg(++round);
        lazy.withChanges([&] {
            WorkspaceRecord next = *lazy.listedRecord(kept.id());
            next.setText(content, words);
            lazy.save(next);
            c.nested();
        });
        QObject::disconnect(listening);
        EXPECT_EQ(told, QStringList{words});
        EXPECT_EQ((*lazy.listedRecord(kept.id()))[content], words);
    }
    EXPECT_FALSE(lazy.recordsRead());
}

// A listener looks a record up as stored even when another process wrote it after the change
// this workspace last followed: while a setting is told, and while a change of its own is told.
TEST_F(OpeningTest, OnDemandListenersSeeWhatAnotherProcessStored)
{
    const WorkspaceRecord kept = draft(QStringLiteral("Kept"));
    workspace.reset();
    const QString content = QStringLiteral("content");
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    Workspace other(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto write = [&](Workspace& writer, const QString& words) {
        WorkspaceRecord record = *writer.storedRecord(kept.id());
        record.setText(content, words);
        writer.save(record);
    };
    write(lazy, QStringLiteral("Saved here"));
    write(other, QStringLiteral("Saved elsewhere"));

    QStringList seen;
    const auto look = [&] { seen << (*lazy.listedRecord(kept.id()))[content]; };
    const QMetaObject::Connection settings = QObject::connect(&lazy, &Workspace::settingsChanged, look);
    lazy.set(QStringLiteral("someSetting"), true);
    QObject::disconnect(settings);
    EXPECT_EQ(seen, QStringList{QStringLiteral("Saved elsewhere")});

    // Another process writes the record while this workspace tells its own change of it.
    lazy.refreshAfterExternalWrite();
    seen.clear();
    bool written = false;
    QObject::connect(&lazy, &Workspace::recordsChanged, [&] {
        if (!std::exchange(written, true))
            write(other, QStringLiteral("Saved elsewhere again"));
        look();
    });
    write(lazy, QStringLiteral("Saved here again"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("Saved elsewhere again")});
    EXPECT_EQ((*lazy.listedRecord(kept.id()))[content], QStringLiteral("Saved elsewhere again"));
}

// Opened on demand, the projects are those stored after every change that may hold one: a
// project added, renamed or put in Trash by another process, and any change the log cannot name;
// a change of other records, here or elsewhere, leaves them as they were.
TEST_F(OpeningTest, OnDemandTheProjectsFollowEveryChangeOfAProject)
{
    twoProjects();
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    ASSERT_FALSE(lazy.startupError());
    Workspace other(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto names = [&] {
        QStringList shown;
        for (const WorkspaceRecord& project : lazy.projects())
            shown << project[QStringLiteral("name")];
        std::sort(shown.begin(), shown.end());
        return shown;
    };
    const auto rename = [&other](const QString& from, const QString& to) {
        other.catchUp();
        for (WorkspaceRecord project : other.projects())
            if (project[QStringLiteral("name")] == from) {
                project.setText(QStringLiteral("name"), to);
                other.save(project);
                return;
            }
        FAIL() << "no project " << from.toStdString();
    };
    const auto draftIn = [](Workspace& writer, const QString& words) {
        WorkspaceRecord written = WorkspaceRecord::newRecord(QStringLiteral("draft"), writer.projectID(), writer.now());
        written.setText(QStringLiteral("content"), words);
        writer.save(written);
    };
    const QStringList start = names();
    ASSERT_EQ(start.size(), 2);

    struct Step {
        const char* what;
        std::function<void()> write;
        QStringList after;
    };
    const QString first = start.first() == QStringLiteral("Second") ? start.last() : start.first();
    const std::vector<Step> steps = {
        {"a draft saved here", [&] { draftIn(lazy, QStringLiteral("Here")); }, start},
        {"a draft saved elsewhere", [&] { draftIn(other, QStringLiteral("Elsewhere")); }, start},
        {"a project renamed elsewhere", [&] { rename(QStringLiteral("Second"), QStringLiteral("Renamed elsewhere")); },
         QStringList{first, QStringLiteral("Renamed elsewhere")}},
        {"a project added elsewhere", [&] {
             WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), other.now());
             project.setText(QStringLiteral("name"), QStringLiteral("Added"));
             other.save(project);
         }, QStringList{QStringLiteral("Added"), first, QStringLiteral("Renamed elsewhere")}},
        {"a project put in Trash elsewhere", [&] {
             for (const WorkspaceRecord& project : other.projects())
                 if (project[QStringLiteral("name")] == QStringLiteral("Added"))
                     other.trashLibraryItem(project);
         }, QStringList{first, QStringLiteral("Renamed elsewhere")}},
        {"a project renamed by a writer that keeps no log", [&] {
             plantInFile(file(), "UPDATE records SET payload = json_set(payload, '$.name', 'By hand') "
                                 "WHERE kind = 'project' AND json_extract(payload, '$.name') = 'Renamed elsewhere'");
         }, QStringList{QStringLiteral("By hand"), first}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.write();
        lazy.refreshAfterExternalWrite();
        QStringList after = step.after;
        std::sort(after.begin(), after.end());
        EXPECT_EQ(names(), after);
        EXPECT_FALSE(lazy.recordsRead());
    }
}

// A row that is no record fails an open on demand as it fails an open at once. One that another
// process writes after the open is met by the first transaction, whether or not the look at every
// row ran in the background first (as the window starts it), while the reads by id go on.
TEST_F(OpeningTest, OnDemandARowThatIsNoRecordFailsTheOpenOrTheFirstTransactionAfterIt)
{
    twoProjects();
    const char* const plant = "INSERT INTO records (id, kind, project_id, payload) VALUES ('bad', 'idea', NULL, '{not json')";
    test::plantInFile(file(), plant);
    const Workspace now(folder.path());
    ASSERT_TRUE(now.startupError());
    {
        const Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
        EXPECT_EQ(lazy.startupError(), now.startupError());
    }
    test::plantInFile(file(), "DELETE FROM records WHERE id = 'bad'");

    for (const bool lookedInBackground : {false, true}) {
        SCOPED_TRACE(lookedInBackground);
        Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
        ASSERT_FALSE(lazy.startupError());
        if (lookedInBackground) {
            lazy.checkDatabaseInBackground();
            ASSERT_TRUE(QTest::qWaitFor([&] { return lazy.database()->rowsCheckedInBackground(); }, idleLookLimitMs));
        }
        test::plantInFile(file(), plant);
        const QString first = lazy.projects().first().id();
        EXPECT_TRUE(lazy.storedRecord(first));

        EXPECT_EQ(errorOf([&] { lazy.withChanges([] {}); }), *now.startupError());
        EXPECT_TRUE(lazy.records().isEmpty());
        EXPECT_EQ(errorOf([&] { lazy.put(WorkspaceRecord::newRecord(QStringLiteral("idea"), first, lazy.now())); }),
                  *now.startupError());
        EXPECT_TRUE(lazy.storedRecord(first));
        test::plantInFile(file(), "DELETE FROM records WHERE id = 'bad'");
    }
}

// The window starts the look at every row in the background once it is shown: the first save
// then reads no row of its own, a save that comes before the look is done still looks, and
// closing the workspace stops a look under way.
TEST_F(OpeningTest, OnDemandTheLookAtEveryRowInTheBackgroundSparesTheFirstSave)
{
    for (int i = 0; i < 300; ++i)
        draft(QStringLiteral("Draft %1").arg(i));
    workspace.reset();

    const auto rowsReadOnSave = [&](bool waitForTheLook) {
        Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
        lazy.checkDatabaseInBackground();
        if (waitForTheLook)
            EXPECT_TRUE(QTest::qWaitFor([&] { return lazy.database()->rowsCheckedInBackground(); }, idleLookLimitMs));
        int reads = 0;
        sqlite3_trace_v2(
            lazy.database()->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* counted, void* statement, void*) {
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                if (sql && std::strcmp(sql, "SELECT kind, payload FROM records") == 0)
                    ++*static_cast<int*>(counted);
                return 0;
            },
            &reads);
        WorkspaceRecord added = WorkspaceRecord::newRecord(QStringLiteral("draft"), lazy.projectID(), lazy.now());
        added.setText(QStringLiteral("content"), QStringLiteral("Saved first"));
        const WorkspaceRecord saved = lazy.save(added);
        sqlite3_trace_v2(lazy.database()->handle(), 0, nullptr, nullptr);
        EXPECT_EQ(lazy.storedRecord(saved.id())->fields.value(QStringLiteral("content")).toString(),
                  QStringLiteral("Saved first"));
        EXPECT_FALSE(lazy.recordsRead());
        return reads;
    };
    EXPECT_EQ(rowsReadOnSave(true), 0);
    EXPECT_LE(rowsReadOnSave(false), 1);

    // Closed while the look is under way: the close waits for no more than the look's stop.
    Workspace closing(folder.path(), nullptr, Workspace::Opening::onDemand);
    closing.checkDatabaseInBackground();
}


// Opened on demand, a write here or in another process is told from the change log: the records
// it put in as stored, those it touched by kind and id, and the lists still unread. What the log
// cannot name (a record deleted outright, a writer that keeps no log) is a whole change.
TEST_F(OpeningTest, OnDemandWritesHereAndElsewhereAreToldWithoutReadingTheLists)
{
    twoProjects();
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    ASSERT_FALSE(lazy.startupError());
    WorkspaceDatabase& database = lazy.requireDatabase();
    QSignalSpy told(&lazy, &Workspace::recordsChanged);
    const auto in = [](const QList<WorkspaceRecord>& records, const QString& id) -> const WorkspaceRecord* {
        const auto found = std::find_if(records.begin(), records.end(), [&](const WorkspaceRecord& record) { return record.id() == id; });
        return found == records.end() ? nullptr : &*found;
    };

    WorkspaceRecord fresh = WorkspaceRecord::newRecord(QStringLiteral("draft"), lazy.projectID(), lazy.now());
    fresh.setText(QStringLiteral("content"), QStringLiteral("Written on demand"));
    const WorkspaceRecord saved = lazy.save(fresh);
    EXPECT_EQ(told.count(), 1);
    {
        // Its own writes are told exactly: a new record left nothing.
        const Workspace::RecordsChange& change = lazy.lastRecordsChange();
        EXPECT_FALSE(change.whole);
        EXPECT_FALSE(change.removedAsStored);
        EXPECT_TRUE(change.removed.isEmpty());
        EXPECT_EQ(change.trashedDelta, 0);
        ASSERT_TRUE(in(change.added, saved.id()));
        EXPECT_EQ(in(change.added, saved.id())->fields, lazy.storedRecord(saved.id())->fields);
    }
    lazy.setBookmarked(saved, true);
    EXPECT_EQ(told.count(), 2);
    EXPECT_FALSE(lazy.lastRecordsChange().removedAsStored);
    ASSERT_TRUE(in(lazy.lastRecordsChange().added, saved.id()));
    EXPECT_TRUE(in(lazy.lastRecordsChange().added, saved.id())->isBookmarked());
    ASSERT_TRUE(in(lazy.lastRecordsChange().removed, saved.id()));
    EXPECT_FALSE(in(lazy.lastRecordsChange().removed, saved.id())->isBookmarked());
    const WorkspaceRecord bookmarked = *lazy.storedRecord(saved.id());
    const WorkspaceRecord edited = lazy.updatePostText(bookmarked, QStringLiteral("Title"), QStringLiteral("Edited"), std::nullopt, std::nullopt);
    EXPECT_EQ(edited[QStringLiteral("content")], QStringLiteral("Edited"));
    EXPECT_TRUE(edited.isBookmarked());
    EXPECT_EQ(errorOf([&] { lazy.updatePostText(bookmarked, QStringLiteral("T"), QStringLiteral("Stale"), std::nullopt, std::nullopt); }),
              QStringLiteral("This item changed. Reopen the latest version before editing."));
    EXPECT_EQ(lazy.storedRecord(saved.id())->body(), QStringLiteral("Edited"));

    // Another process moves one draft to the trash and edits another.
    QString trashedID;
    QString editedID;
    {
        Workspace other(folder.path());
        QList<WorkspaceRecord> drafts;
        for (const WorkspaceRecord& record : other.records())
            if (record.kind == QLatin1String("draft") && record.id() != saved.id())
                drafts.append(record);
        ASSERT_GE(drafts.size(), 2);
        trashedID = drafts.at(0).id();
        editedID = drafts.at(1).id();
        other.trashLibraryItem(drafts.at(0));
        WorkspaceRecord changed = drafts.at(1);
        changed.setText(QStringLiteral("content"), QStringLiteral("Changed elsewhere"));
        other.save(changed);
    }
    const int before = told.count();
    lazy.catchUp();
    EXPECT_EQ(told.count(), before + 1);
    {
        // Another's are told by stand-ins: what left by its kind and id.
        const Workspace::RecordsChange& change = lazy.lastRecordsChange();
        EXPECT_FALSE(change.whole);
        EXPECT_TRUE(change.removedAsStored);
        EXPECT_TRUE(in(change.removed, trashedID));
        EXPECT_FALSE(in(change.added, trashedID));
        ASSERT_TRUE(in(change.added, editedID));
        EXPECT_EQ(in(change.added, editedID)->body(), QStringLiteral("Changed elsewhere"));
    }
    // Editing the trashed draft here meets the trash, as with the lists read.
    WorkspaceRecord inTrash = *lazy.storedRecord(trashedID);
    inTrash.setText(QStringLiteral("content"), QStringLiteral("Too late"));
    EXPECT_EQ(errorOf([&] { lazy.save(inTrash); }), QStringLiteral("This item is in Trash. Restore it before editing."));

    // Deleted for good, the record leaves no row to name it.
    {
        Workspace other(folder.path());
        const auto found = std::find_if(other.trashedRecords().begin(), other.trashedRecords().end(),
                                        [&](const WorkspaceRecord& record) { return record.id() == trashedID; });
        ASSERT_NE(found, other.trashedRecords().end());
        other.deleteLibraryItem(*found);
    }
    lazy.catchUp();
    EXPECT_TRUE(lazy.lastRecordsChange().whole);
    // A writer that keeps no change log.
    lazy.catchUp();
    const quint64 reload = lazy.lastRecordsChange().reload;
    test::plantInFile(file(), "UPDATE records SET payload = json_set(payload, '$.content', 'Raw') WHERE kind = 'draft'");
    lazy.refreshAfterExternalWrite();
    EXPECT_GT(lazy.lastRecordsChange().reload, reload);
    EXPECT_TRUE(lazy.lastRecordsChange().whole);

    EXPECT_FALSE(lazy.recordsRead());
    EXPECT_EQ(database.decodedRowCount(), 0U);
}

// The save rules that look at other records answer before the lists are read as after.
TEST_F(OpeningTest, OnDemandTheSaveRulesSeeTheRecordsTheyCheck)
{
    const WorkspaceRecord article = add(QStringLiteral("article"), {{QStringLiteral("title"), QStringLiteral("Long")}});
    const WorkspaceRecord other = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Other")}});
    WorkspaceRecord elsewhere = WorkspaceRecord::newRecord(QStringLiteral("article"), other.id(), workspace->now());
    elsewhere.setText(QStringLiteral("title"), QStringLiteral("Elsewhere"));
    elsewhere = workspace->save(elsewhere);
    const WorkspaceRecord linked = add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("Linked")},
                                                                 {QStringLiteral("xArticleID"), article.id()}});
    const QString projectID = workspace->projectID();
    workspace.reset();

    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto saveDraft = [&](const QString& articleID, const std::optional<WorkspaceRecord>& base) {
        WorkspaceRecord record = base ? *base : WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, lazy.now());
        record.setText(QStringLiteral("title"), QStringLiteral("Draft"));
        record.setText(QStringLiteral("xArticleID"), articleID);
        return errorOf([&] { lazy.save(record); });
    };
    EXPECT_EQ(saveDraft(article.id(), std::nullopt), QString());
    EXPECT_EQ(saveDraft(elsewhere.id(), std::nullopt), QStringLiteral("Choose an X article from this project."));
    EXPECT_EQ(saveDraft(QStringLiteral("missing"), std::nullopt), QStringLiteral("Choose an X article from this project."));
    // A draft keeping the article it has is not asked again.
    EXPECT_EQ(saveDraft(article.id(), lazy.storedRecord(linked.id())), QString());
    // A project made in a transaction is one for the rest of it.
    lazy.withChanges([&] {
        WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), lazy.now());
        project.setText(QStringLiteral("name"), QStringLiteral("New"));
        project = lazy.save(project);
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), project.id(), lazy.now());
        draft.setText(QStringLiteral("content"), QStringLiteral("In the new project"));
        lazy.save(draft);
    });
    EXPECT_EQ(lazy.projects().size(), 3);
}

} // namespace
} // namespace quillmere::test
