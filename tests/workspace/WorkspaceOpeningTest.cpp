// A workspace opened in the background: what it answers before its records are read, that every
// read of them waits for the open, the one announcement once it is in, and the files it opens at
// once instead.

#include "support/WorkspaceFiles.h"
#include "support/WorkspaceFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace quillmere::test {
namespace {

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

} // namespace
} // namespace quillmere::test
