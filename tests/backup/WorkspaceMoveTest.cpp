// Moving and importing whole workspace folders, and a restore killed half way: the built program's
// --stage-workspace copies a workspace with its media, reading videos by their content name in the
// source's own folder whatever path the record holds, with every automation off and a companion
// identity of its own; a source database carrying a trigger, a view or any object the store
// never makes, or no database at all, is refused before anything is written; a restore killed with SIGKILL in a child process leaves a workspace that opens whole,
// either as it was or fully restored; and what a restore or an export killed half way leaves
// behind (placed media no record names, staging folders, a half-written archive, a move's hidden
// copy) is removed by the program's next start, the next export and the next move, while working
// files other processes still hold and files that only look alike stay.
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

#include <functional>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillmere::moving {
namespace {

using namespace backuptest;

// The entries of `folder` whose names start with `prefix`.
QStringList named(const QString& folder, const QString& prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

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
    workspace->set(QStringLiteral("companionAccountKey"), QString(64, u'a'));
    workspace->set(QStringLiteral("companionSetupPending"), true);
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
    EXPECT_TRUE(settings.value(QStringLiteral("companionAccountKey")).isNull());
    EXPECT_EQ(settings.value(QStringLiteral("companionSetupPending")), false);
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
    EXPECT_EQ(failure(folder.path()), QStringLiteral("Choose a Quillmere workspace folder containing workspace.sqlite."));
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral(".workspace-import-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// Foreign databases of every other kind: a view, a table or index the store never makes, a file
// that is no database, and the move of one; each is refused with its sentence before anything
// is written, the source file stays byte for byte as it was, and no working folder stays.
TEST_F(WorkspaceMoveTest, ForeignDatabasesAreRefusedBeforeAnythingIsWrittenAndTheSourceStaysAsItWas)
{
    const QString foreign = QStringLiteral("The source workspace database contains triggers or views that Quillmere does not use.");
    const QString unknown = QStringLiteral("The workspace database contains triggers, views or other objects that Quillmere does not create.");
    struct Case {
        const char* name;
        const char* sql; // run on a fresh workspace's file; none: the file is overwritten with other bytes
        QString sentence;
    };
    const Case cases[] = {
        {"a view", "CREATE VIEW everything AS SELECT * FROM records;", foreign},
        {"a table of its own", "CREATE TABLE stash (x TEXT);", unknown},
        {"an index of its own", "CREATE INDEX records_payload ON records(payload);", unknown},
        {"not a database", nullptr, QStringLiteral("The source workspace database is damaged.")},
    };
    const auto failure = [](const std::function<void()>& body) {
        try {
            body();
        } catch (const Error& error) {
            return error.message();
        }
        return QString();
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        test::TempFolder source;
        {
            Workspace other(source.path());
            ASSERT_FALSE(other.startupError());
        }
        const QString database = source.file(QStringLiteral("workspace.sqlite"));
        if (item.sql) {
            sqlite3* handle = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &handle), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(handle, "PRAGMA journal_mode = DELETE;", nullptr, nullptr, nullptr), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(handle, item.sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(handle);
        } else {
            writeFile(database, QByteArray(8192, 'x'));
        }
        const QByteArray original = readAll(database);

        EXPECT_EQ(failure([&] { WorkspaceMigration::prepareImport(source.path(), folder.path(), workspace->now()); }),
                  item.sentence);
        const QString destination = elsewhere.file(QStringLiteral("moved-") + QString::number(&item - cases));
        EXPECT_EQ(failure([&] { WorkspaceMigration::stage(source.path(), destination, workspace->now()); }), item.sentence);

        EXPECT_EQ(readAll(database), original);
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_TRUE(named(folder.path(), QStringLiteral(".workspace-import-")).isEmpty());
        EXPECT_TRUE(named(elsewhere.path(), QStringLiteral(".quillmere-migration-")).isEmpty());
    }
}

// A move killed with SIGKILL while it copies leaves its hidden folder beside the destination; the
// next move into the same folder removes it, and not the folder of a move still running nor a
// folder that only looks alike.
TEST_F(WorkspaceMoveTest, AKilledMoveLeavesNothingOnceTheNextMoveStarts)
{
    // Three images of 32 MB, each shown by a draft, so that copying takes a moment.
    for (char fill : {'a', 'b', 'c'}) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        writeFile(folder.file(QStringLiteral("images/") + name), QByteArray(32 << 20, fill));
        add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Picture %1").arg(fill)},
                                      {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), name}}}});
    }
    const QString migration = QStringLiteral(".quillmere-migration-");
    QProcess killed;
    killed.start(test::programPath(), {QStringLiteral("--stage-workspace"), folder.path(), elsewhere.file(QStringLiteral("First"))});
    ASSERT_TRUE(killed.waitForStarted());
    const bool copying = test::waitUntil([&] { return !named(elsewhere.path(), migration).isEmpty(); }, 30000);
    ::kill(pid_t(killed.processId()), SIGKILL);
    killed.waitForFinished(10000);
    ASSERT_TRUE(copying) << killed.readAllStandardError().toStdString();
    ASSERT_EQ(named(elsewhere.path(), migration).size(), 1) << "the killed move left its folder";
    EXPECT_FALSE(QFile::exists(elsewhere.file(QStringLiteral("First"))));

    // A move another process is running, and a folder of another name.
    const QString running = elsewhere.file(migration + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    ASSERT_TRUE(QDir().mkpath(running));
    const int runningLock = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(runningLock, LOCK_EX | LOCK_NB), 0);
    const QString lookalike = elsewhere.file(migration + QStringLiteral("notes"));
    ASSERT_TRUE(QDir().mkpath(lookalike));

    QProcess next;
    next.start(test::programPath(), {QStringLiteral("--stage-workspace"), folder.path(), elsewhere.file(QStringLiteral("Second"))});
    ASSERT_TRUE(next.waitForFinished(60000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
    QStringList left = named(elsewhere.path(), migration);
    left.sort();
    QStringList expected{QFileInfo(running).fileName(), QFileInfo(lookalike).fileName()};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFile::exists(elsewhere.file(QStringLiteral("Second/workspace.sqlite"))));
    ::close(runningLock);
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

// Run only as the child of the next test: exports the workspace named in the environment to the
// archive named there, until it is killed.
TEST(ExportChild, ExportsUntilKilled)
{
    const QStringList job = qEnvironmentVariable("QUILLMERE_EXPORT_CHILD").split(QLatin1Char('\n'));
    if (job.size() != 2)
        GTEST_SKIP() << "run by KilledRestoresAndExportsLeaveNothingOnceTheProgramStartsAndExportsAgain";
    Workspace source(job[0]);
    test::await(WorkspaceArchive::exportWorkspace(source, job[1]), 120000);
}

// A child test program started with one variable set, killed with SIGKILL once `moment` holds.
void killChildWhen(const QString& variable, const QString& value, const QString& filter, const std::function<bool()>& moment,
                   const std::function<void()>& thenBeforeKill = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, value);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForStarted());
    const bool reached = test::waitUntil(moment, 60000);
    if (reached && thenBeforeKill)
        thenBeforeKill();
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    ASSERT_TRUE(reached) << filter.toStdString() << ": " << child.readAllStandardError().toStdString();
}

// A working folder of another process, still in use: locked here for as long as this lives.
struct HeldFolder {
    QString path;
    int fd = -1;
    explicit HeldFolder(const QString& parent)
        : path(QDir(parent).filePath(QStringLiteral(".transfer-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()))
    {
        QDir().mkpath(path);
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldFolder() { ::close(fd); }
};

TEST_F(WorkspaceMoveTest, KilledRestoresAndExportsLeaveNothingOnceTheProgramStartsAndExportsAgain)
{
    // Three images of 32 MB, each shown by a draft, so that staging takes a moment.
    QStringList placedNames;
    for (char fill : {'a', 'b', 'c'}) {
        const QByteArray bytes(32 << 20, fill);
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        writeFile(folder.file(QStringLiteral("images/") + name), bytes);
        add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Picture %1").arg(fill)},
                                      {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), name}}}});
        placedNames.append(Workspace::uuidText(sha(bytes)) + QStringLiteral(".png"));
    }
    const QString archive = elsewhere.file(QStringLiteral("pictures.zip"));
    test::await(WorkspaceArchive::exportWorkspace(*workspace, archive));
    QSet<QString> backupIDs;
    for (const WorkspaceRecord& record : workspace->database()->records())
        backupIDs.insert(record.id());

    test::TempFolder target;
    {
        Workspace fresh(target.path());
        ASSERT_FALSE(fresh.startupError());
    }
    const QString images = target.file(QStringLiteral("images"));
    // Files that only look like leftovers: an image under a content name that no staging folder
    // holds, and the staging folder of a restore another process is still running.
    const QByteArray ownBytes = "an image the writer keeps";
    const QString ownImage = QDir(images).filePath(Workspace::uuidText(sha(ownBytes)) + QStringLiteral(".png"));
    writeFile(ownImage, ownBytes);
    const HeldFolder running(target.path());
    writeFile(running.path + QStringLiteral("/0"), "staged by a live restore");

    // The restore is killed once its media are placed, while it waits for the store's write lock.
    sqlite3* store = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(target.file(QStringLiteral("workspace.sqlite"))).constData(), &store), SQLITE_OK);
    sqlite3_busy_timeout(store, 5000);
    const auto staging = [&] { return named(target.path(), QStringLiteral(".transfer-")).size() == 2; };
    bool locked = false;
    const auto placed = [&] {
        if (!staging())
            return false;
        // Taken as soon as the child stages, before it can reach its commit.
        if (!locked)
            locked = sqlite3_exec(store, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        int found = 0;
        for (const QString& name : placedNames)
            found += QFile::exists(QDir(images).filePath(name)) ? 1 : 0;
        return locked && found == placedNames.size();
    };
    killChildWhen(QStringLiteral("QUILLMERE_RESTORE_CHILD"), archive + QLatin1Char('\n') + target.path(),
                  QStringLiteral("RestoreChild.*"), placed);
    sqlite3_exec(store, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(store);
    ASSERT_TRUE(staging()) << "the killed restore left its staging folder";

    // The program's next start removes what the killed restore left, and only that.
    test::TempFolder home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    environment.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), target.path());
    environment.remove(QStringLiteral("QUILLMERE_STARTUP_PROBE"));
    program.setProcessEnvironment(environment);
    program.start(test::programPath(), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool cleaned = test::waitUntil([&] { return named(target.path(), QStringLiteral(".transfer-")).size() == 1; }, 30000);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    ASSERT_TRUE(cleaned) << program.readAllStandardError().toStdString();
    EXPECT_EQ(named(target.path(), QStringLiteral(".transfer-")), QStringList{QFileInfo(running.path).fileName()});
    EXPECT_EQ(readAll(running.path + QStringLiteral("/0")), "staged by a live restore");
    EXPECT_EQ(named(images, QString()), QStringList{QFileInfo(ownImage).fileName()});
    {
        Workspace reopened(target.path());
        ASSERT_FALSE(reopened.startupError());
        for (const WorkspaceRecord& record : reopened.database()->records())
            EXPECT_FALSE(backupIDs.contains(record.id())) << "the killed restore committed nothing";
    }

    // An export killed while it writes leaves its archive under a working name and its staging
    // folder in the workspace; the next export removes both, and not an archive another export
    // holds nor a file of another name.
    const QString backups = elsewhere.file(QStringLiteral("backups"));
    QDir().mkpath(backups);
    const QString heldArchive
        = QDir(backups).filePath(QStringLiteral(".quillmere-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".zip"));
    writeFile(heldArchive, "being written elsewhere");
    const int heldLock = ::open(QFile::encodeName(heldArchive).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(heldLock, LOCK_EX | LOCK_NB), 0);
    writeFile(QDir(backups).filePath(QStringLiteral(".quillmere-notes.zip")), "not a working file");
    const QString destination = QDir(backups).filePath(QStringLiteral("Quillmere-backup.zip"));
    killChildWhen(QStringLiteral("QUILLMERE_EXPORT_CHILD"), folder.path() + QLatin1Char('\n') + destination,
                  QStringLiteral("ExportChild.*"), [&] {
                      for (const QString& name : named(backups, QStringLiteral(".quillmere-"))) {
                          if (QFileInfo(QDir(backups).filePath(name)).size() > (1 << 20))
                              return true;
                      }
                      return false;
                  });
    EXPECT_EQ(named(backups, QStringLiteral(".quillmere-")).size(), 3);
    EXPECT_EQ(named(folder.path(), QStringLiteral(".transfer-")).size(), 1);
    EXPECT_FALSE(QFile::exists(destination));

    test::await(WorkspaceArchive::exportWorkspace(*workspace, destination));
    EXPECT_TRUE(QFile::exists(destination));
    QStringList left = named(backups, QStringLiteral(".quillmere-"));
    left.sort();
    QStringList expected{QFileInfo(heldArchive).fileName(), QStringLiteral(".quillmere-notes.zip")};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(readAll(heldArchive), "being written elsewhere");
    EXPECT_TRUE(named(folder.path(), QStringLiteral(".transfer-")).isEmpty());
    ::close(heldLock);
}

} // namespace
} // namespace quillmere::moving
