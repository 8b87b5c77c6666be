// The watch on the workspace file: another process's save reaches the open workspace with nobody
// asking it to refresh and no poll running, after an open in the background too, and through a
// write-ahead log that appeared after the watch began.
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceFileWatch.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace quillmere;

namespace {

// Long enough for a loaded machine; nothing here measures speed.
constexpr int generous = 15000;

class WorkspaceFileWatchTest : public test::WorkspaceFixture {
protected:
    // Saves a new source with the title in another process, through the store's own connection.
    void saveElsewhere(const QString& title) { saveElsewhere(file(), projectID, title); }
    static void saveElsewhere(const QString& path, const QString& project, const QString& title)
    {
        QProcess peer;
        peer.start(test::besideTest(WORKSPACE_PEER), {QStringLiteral("save"), path, project, title});
        ASSERT_TRUE(peer.waitForFinished(generous));
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    }

    static bool lists(const Workspace& open, const QString& title)
    {
        for (const WorkspaceRecord& record : open.records())
            if (record.title() == title)
                return true;
        return false;
    }
};

TEST_F(WorkspaceFileWatchTest, AnotherProcessSaveShowsWithoutARefreshAndOwnWritesReadNothing)
{
    WorkspaceFileWatch watch(*workspace);
    ASSERT_TRUE(watch.isWatching());
    EXPECT_TRUE(watch.watchedFiles().contains(file()));
    EXPECT_TRUE(watch.watchedFiles().contains(file() + QStringLiteral("-wal")));

    QSignalSpy records(workspace.get(), &Workspace::recordsChanged);
    saveElsewhere(QStringLiteral("Saved by the agent"));
    EXPECT_TRUE(test::waitUntil([&] { return lists(*workspace, QStringLiteral("Saved by the agent")); }, generous));
    EXPECT_GE(records.count(), 1);

    // Our own save announces itself once; the notices it causes, and the later looks, read nothing.
    records.clear();
    draft(QStringLiteral("Our own text"));
    EXPECT_EQ(records.count(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return watch.isLooking(); }, generous));
    EXPECT_TRUE(test::waitUntil([&] { return !watch.isLooking(); }, generous));
    EXPECT_EQ(records.count(), 1);
}

TEST_F(WorkspaceFileWatchTest, StartsWhenABackgroundOpenIsInAndStopsWhenTheWorkspaceCloses)
{
    auto opening = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::inBackground);
    WorkspaceFileWatch watch(*opening);
    EXPECT_FALSE(watch.isWatching()) << "nothing waits for the open";
    ASSERT_TRUE(test::waitUntil([&] { return opening->isLoaded(); }, generous));
    EXPECT_TRUE(watch.isWatching());

    saveElsewhere(QStringLiteral("Seen after the open"));
    EXPECT_TRUE(test::waitUntil([&] { return lists(*opening, QStringLiteral("Seen after the open")); }, generous));

    opening.reset();
    EXPECT_FALSE(watch.isWatching());
    saveElsewhere(QStringLiteral("After the close"));
    QTest::qWait(400); // a notice now reaches nothing

    // A folder that cannot be opened has no database to watch.
    test::TempFolder blocked;
    QFile plain(blocked.file(QStringLiteral("file")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    Workspace broken(blocked.file(QStringLiteral("file")));
    ASSERT_TRUE(broken.startupError());
    EXPECT_FALSE(WorkspaceFileWatch(broken).isWatching());
}

TEST_F(WorkspaceFileWatchTest, ALogMadeAfterTheWatchBeganIsWatchedToo)
{
    test::TempFolder fresh;
    const QString file = fresh.file(QStringLiteral("workspace.sqlite"));
    const QString log = file + QStringLiteral("-wal");
    // A workspace whose last connection closed: its log went with it.
    const QString project = Workspace(fresh.path()).projectID();
    ASSERT_FALSE(project.isEmpty());
    ASSERT_FALSE(QFile::exists(log));

    WorkspaceFileWatch watch(file);
    EXPECT_EQ(watch.watchedFiles(), QStringList{file});
    QSignalSpy changed(&watch, &WorkspaceFileWatch::changed);

    // Another process's first transaction makes the log; a connection of ours, opened while it
    // runs, keeps the log after that process ends, so later commits land in the log alone.
    QProcess holder;
    holder.start(test::besideTest(WORKSPACE_PEER), {QStringLiteral("hold"), file, QStringLiteral("1000")});
    ASSERT_TRUE(holder.waitForReadyRead(generous));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(holder.waitForFinished(generous));
    EXPECT_TRUE(test::waitUntil([&] { return watch.watchedFiles().contains(log); }, generous));

    EXPECT_TRUE(test::waitUntil([&] { return !watch.isLooking(); }, generous));
    changed.clear();
    saveElsewhere(file, project, QStringLiteral("Into the log"));
    EXPECT_TRUE(test::waitUntil([&] { return changed.count() > 0; }, generous));
    sqlite3_close(reader);
}

} // namespace
