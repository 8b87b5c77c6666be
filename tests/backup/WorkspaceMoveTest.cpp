// Moving and importing whole workspace folders, and a restore killed half way: the built program's
// --stage-workspace copies a workspace with its media, reading videos by their content name in the
// source's own folder whatever path the record holds, with every automation off and a companion
// identity of its own; a source database carrying a trigger is refused before anything is
// written; and a restore killed with SIGKILL in a child process leaves a workspace that opens whole,
// either as it was or fully restored.
#include "backup/RestoreApply.h"
#include "backup/WorkspaceArchive.h"
#include "backup/WorkspaceBackup.h"
#include "backup/WorkspaceMigration.h"
#include "backup/BackupTestFiles.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sqlite3.h>

namespace quillmere::moving {
namespace {

using namespace backuptest;

class WorkspaceMoveTest : public test::WorkspaceFixture {
protected:
    test::TempFolder elsewhere;
};

TEST_F(WorkspaceMoveTest, TheProgramMovesAWorkspaceWithItsMediaAndEveryAutomationOff)
{
    const QByteArray image = "\x89PNG moved image";
    const QString imageName = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    writeFile(folder.file(QStringLiteral("images/") + imageName), image);
    writeFile(folder.file(QStringLiteral("images/Notes.txt")), "skipped");
    const QByteArray videoBytes(70'000, 'v');
    const QString videoName = sha(videoBytes) + QStringLiteral(".mp4");
    writeFile(folder.file(QStringLiteral("videos/") + videoName), videoBytes);
    // A record copied from another computer: its path is only a hint at the extension.
    const WorkspaceRecord video = put(QString(RecordKind::localVideo),
                                      {{QStringLiteral("name"), QStringLiteral("Harbour.mp4")},
                                       {QStringLiteral("path"), QStringLiteral("/Users/someone/elsewhere/clip.MP4")},
                                       {QStringLiteral("hash"), sha(videoBytes)},
                                       {QStringLiteral("size"), videoBytes.size()}});
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Moved picture")},
                                  {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), imageName}}}});
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Moved film")},
                                  {QStringLiteral("video"), QJsonObject{{QStringLiteral("id"), video.id()}}}});
    workspace->set(QStringLiteral("mcpEnabled"), true);
    workspace->set(QStringLiteral("companionSharing"), true);
    workspace->set(QStringLiteral("companionWorkspaceID"), QStringLiteral("SOURCE-ID"));
    workspace->set(QStringLiteral("workSourceSchedules"),
                   QJsonObject{{QStringLiteral("p"), QJsonObject{{QStringLiteral("enabled"), true}}}});
    const qsizetype recordCount = workspace->database()->records().size();

    const QString destination = elsewhere.file(QStringLiteral("Moved workspace"));
    QProcess program;
    program.start(test::programPath(), {QStringLiteral("--stage-workspace"), folder.path(), destination});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()),
              QStringLiteral("Migrated %1 records, 1 images and 1 videos.\n").arg(recordCount));

    EXPECT_EQ(readAll(destination + QStringLiteral("/images/") + imageName), image);
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/images/Notes.txt")));
    EXPECT_EQ(readAll(destination + QStringLiteral("/videos/") + videoName), videoBytes);
    WorkspaceDatabase moved(destination + QStringLiteral("/workspace.sqlite"));
    const QJsonObject settings = moved.settings();
    for (const char* key : {"mcpEnabled", "autoPost", "ideaQueueAutomatic", "dailyBackupEnabled", "companionSharing"})
        EXPECT_EQ(settings.value(QString::fromLatin1(key)), false) << key;
    EXPECT_EQ(settings.value(QStringLiteral("replyMonitoringX")), (QJsonObject{{QStringLiteral("enabled"), false}}));
    EXPECT_EQ(settings.value(QStringLiteral("workSourceSchedules")),
              (QJsonObject{{QStringLiteral("p"), QJsonObject{{QStringLiteral("enabled"), false}}}}));
    EXPECT_NE(settings.value(QStringLiteral("companionWorkspaceID")), QStringLiteral("SOURCE-ID"));
    EXPECT_TRUE(settings.value(QStringLiteral("workspaceMigrationAt")).isString());
    for (const WorkspaceRecord& record : moved.records()) {
        if (record.id() == video.id())
            EXPECT_EQ(record[QStringLiteral("path")], destination + QStringLiteral("/videos/") + videoName);
    }
    // The source is as it was.
    EXPECT_EQ(workspace->database()->settings().value(QStringLiteral("mcpEnabled")), true);

    // A destination that exists is refused, and no working folder stays beside it.
    QProcess again;
    again.start(test::programPath(), {QStringLiteral("--stage-workspace"), folder.path(), destination});
    ASSERT_TRUE(again.waitForFinished(30000));
    EXPECT_EQ(again.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(again.readAllStandardError()),
              QStringLiteral("Choose an existing Quillmere workspace and a new destination folder.\n"));
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Moved workspace")});
}

TEST_F(WorkspaceMoveTest, ImportRefusesAForeignDatabaseWithATriggerAndItsOwnFolder)
{
    test::TempFolder source;
    {
        Workspace other(source.path());
        ASSERT_FALSE(other.startupError());
    }
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(source.file(QStringLiteral("workspace.sqlite"))).constData(), &handle), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(handle, "CREATE TRIGGER planted AFTER INSERT ON settings BEGIN DELETE FROM records; END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);

    const auto failure = [&](const QString& from) {
        try {
            WorkspaceMigration::prepareImport(from, folder.path(), workspace->now());
        } catch (const Error& error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(failure(source.path()),
              QStringLiteral("The source workspace database contains triggers or views that Quillmere does not use."));
    EXPECT_EQ(failure(folder.path()), QStringLiteral("Choose an Quillmere workspace folder containing workspace.sqlite."));
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral(".workspace-import-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// Run only as the child of the next test: restores the archive named in the environment into
// the workspace named there, until it is killed.
TEST(RestoreChild, RestoresUntilKilled)
{
    const QStringList job = qEnvironmentVariable("QUILLMERE_RESTORE_CHILD").split(QLatin1Char('\n'));
    if (job.size() != 2)
        GTEST_SKIP() << "run by KilledRestoreLeavesTheWorkspaceWhole";
    Workspace target(job[1]);
    auto staged = WorkspaceBackup::stage(job[0], job[1]);
    const WorkspaceBackup::RestorePlan plan = staged.first.restorePlan(target.database()->records());
    test::await(restore::apply(target, staged.first, staged.second, plan), 120000);
}

TEST_F(WorkspaceMoveTest, KilledRestoreLeavesTheWorkspaceWhole)
{
    // A backup large enough that its transaction takes a while.
    for (int i = 0; i < 3000; ++i)
        put(QString(RecordKind::source), {{QStringLiteral("title"), QStringLiteral("Source %1").arg(i)},
                                          {QStringLiteral("text"), QString(400, QLatin1Char('s'))}},
            projectID);
    const QString archive = elsewhere.file(QStringLiteral("big.zip"));
    test::await(WorkspaceArchive::exportWorkspace(*workspace, archive));
    QSet<QString> backupIDs;
    for (const WorkspaceRecord& record : workspace->database()->records())
        backupIDs.insert(record.id());

    int sawOld = 0;
    int sawNew = 0;
    for (int delay : {150, 300, 450, 600, 900}) {
        test::TempFolder target;
        {
            Workspace fresh(target.path());
            ASSERT_FALSE(fresh.startupError());
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUILLMERE_RESTORE_CHILD"), archive + QLatin1Char('\n') + target.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RestoreChild.*")});
        ASSERT_TRUE(child.waitForStarted());
        QThread::msleep(delay);
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);

        Workspace reopened(target.path());
        ASSERT_FALSE(reopened.startupError()) << delay;
        qsizetype restored = 0;
        for (const WorkspaceRecord& record : reopened.database()->records())
            restored += backupIDs.contains(record.id()) ? 1 : 0;
        EXPECT_TRUE(restored == 0 || restored == backupIDs.size()) << delay << " ms: " << restored << " of " << backupIDs.size();
        (restored == 0 ? sawOld : sawNew) += 1;
    }
    // Killing at different moments found both outcomes, or the machine was too fast or too slow to tell.
    std::printf("killed restores: %d left as they were, %d fully restored\n", sawOld, sawNew);
}

} // namespace
} // namespace quillmere::moving
