// The built program in its daily-backup mode, as the systemd timer starts it: quiet with nothing
// to do, an archive when a backup is due, kept out by a run that holds the lock, and a failure
// kept in the workspace, written to standard error and posted as a desktop notification.
#include "backup/BackupZip.h"
#include "backup/DailyBackup.h"
#include "platform/archive/ZipArchive.h"
#include "platform/notifications/Notifications.h"
#include "support/LockHolder.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <signal.h>

namespace quillmere {
namespace {

namespace Keys = DailyBackup::Keys;

// The session bus is shared by every test running at the same time, so a window another test
// started may post to this service while it holds the name: each notification keeps the process
// that posted it.
class NotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<std::pair<qint64, QStringList>> shown;
    QList<QStringList> shownBy(qint64 pid) const
    {
        QList<QStringList> from;
        for (const auto& [sender, texts] : shown) {
            if (sender == pid)
                from << texts;
        }
        return from;
    }

public Q_SLOTS:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
                const QVariantMap&, int)
    {
        const QDBusReply<uint> pid = connection().interface()->servicePid(message().service());
        shown << std::pair{pid.isValid() ? qint64(pid.value()) : qint64(-1), QStringList{app, summary, body}};
        return 7;
    }
};

struct Outcome {
    qint64 pid = 0;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class DailyBackupProgram : public ::testing::Test {
protected:
    test::TempFolder scratch;
    QString workspace = scratch.file(QStringLiteral("workspace"));
    QString target = scratch.file(QStringLiteral("Backups of mine"));

    // Runs `quillmere --daily-backup` for the workspace, turning the event loop while it runs so
    // that a notification service in this process can answer it. `libraries` is a folder searched
    // first for the shared libraries it loads, ahead of any the environment already names (a
    // library preloaded from one of those must still be found).
    Outcome run(const QString& mode = QStringLiteral("--daily-backup"), const QString& libraries = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!libraries.isEmpty()) {
            const QString inherited = env.value(QStringLiteral("LD_LIBRARY_PATH"));
            env.insert(QStringLiteral("LD_LIBRARY_PATH"), inherited.isEmpty() ? libraries : libraries + u':' + inherited);
        }
        env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), workspace);
        env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.file(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        process.start(test::programPath(), {mode});
        const qint64 pid = process.processId();
        EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000));
        return {pid, process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }
    void makeWorkspace(const QString& folder)
    {
        QDir().mkpath(workspace);
        QDir().mkpath(target);
        Workspace created(workspace);
        created.set(Keys::enabled, true);
        created.set(Keys::folder, folder);
    }
    QJsonObject settings() const { return WorkspaceDatabase(QDir(workspace).filePath(QStringLiteral("workspace.sqlite"))).settings(); }
    QStringList archives() const { return QDir(target).entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden); }
};

TEST_F(DailyBackupProgram, WithoutAWorkspaceSkipsQuietly)
{
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.out.isEmpty());
    EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(workspace).filePath(QStringLiteral("workspace.sqlite"))));
}

TEST_F(DailyBackupProgram, ATestWorkspaceNeverTouchesTheTimer)
{
    makeWorkspace(target);
    const Outcome outcome = run(QStringLiteral("--refresh-daily-backup-registration"));
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, "No change to the daily backup registration.\n");
    EXPECT_FALSE(QFileInfo::exists(scratch.file(QStringLiteral("config/systemd"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(workspace).filePath(DailyBackup::registrationLockFileName)));
}

TEST_F(DailyBackupProgram, BacksUpOnceADayAndRecordsItsRun)
{
    makeWorkspace(target);
    const Outcome first = run();
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.isEmpty() && first.err.isEmpty()) << first.err.toStdString();
    ASSERT_EQ(archives().size(), 1);
    const QString archive = QDir(target).filePath(archives().first());
    test::TempFolder staged;
    const QHash<QString, QString> entries = zip_archive::extract(archive, staged.path(), backup::backupZipRules());
    EXPECT_TRUE(entries.contains(QStringLiteral("data.json")));

    const QJsonObject stored = settings();
    EXPECT_EQ(stored.value(Keys::lastFile).toString(), archive);
    EXPECT_FALSE(stored.value(Keys::lastSuccess).toString().isEmpty());
    EXPECT_EQ(stored.value(Keys::lastSuccess), stored.value(Keys::lastAttempt));
    EXPECT_EQ(stored.value(Keys::lastError), QJsonValue(QString()));

    // The timer fires again the same day: nothing more.
    EXPECT_EQ(run().status, 0);
    EXPECT_EQ(archives().size(), 1);
}

TEST_F(DailyBackupProgram, WithoutAWorkingLibarchiveFailsWithItsSentenceAndLeavesNoArchive)
{
    // The program loads libarchive only to write the archive: here it finds one without its functions.
    makeWorkspace(target);
    const QString sentence = QStringLiteral("Quillmere could not load libarchive to read or write the backup ZIP "
                                            "(archive_entry_filetype is missing from libarchive).");
    const Outcome outcome = run(QStringLiteral("--daily-backup"), QStringLiteral(FAKE_LIBARCHIVE_FOLDER));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(QString::fromUtf8(outcome.err), sentence + QLatin1Char('\n'));
    EXPECT_EQ(settings().value(Keys::lastError).toString(), sentence);
    EXPECT_TRUE(archives().isEmpty()) << archives().join(u' ').toStdString();
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(DailyBackupProgram, ARunHoldingTheLockKeepsASecondOneOut)
{
    makeWorkspace(target);
    test::LockHolder other(QFile::encodeName(QDir(workspace).filePath(DailyBackup::lockFileName)), {});
    ASSERT_TRUE(other.holding());
    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
    EXPECT_TRUE(archives().isEmpty());
    EXPECT_TRUE(settings().value(Keys::lastAttempt).isUndefined());
    other.stop();
    EXPECT_EQ(run().status, 0);
    EXPECT_EQ(archives().size(), 1);
}

// The backup killed (SIGKILL) while it writes the archive: the folder never shows a partial
// archive under a backup's name, the workspace opens whole, and the next run ends cleanly with
// either no archive or a complete one.
TEST_F(DailyBackupProgram, KilledWhileWritingLeavesNoPartialArchive)
{
    makeWorkspace(target);
    QDir().mkpath(QDir(workspace).filePath(QStringLiteral("images")));
    {
        // A name the archive takes (lower case): the backup then writes these 300 MB, and is killed doing so.
        QFile image(QDir(workspace).filePath(QStringLiteral("images/4b1e7f0a-2c3d-4e5f-8a9b-0c1d2e3f4a5b.png")));
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        const QByteArray piece(1024 * 1024, 'k');
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(image.write(piece), piece.size());
    }
    const auto visibleArchives = [&] { return QDir(target).entryList({QStringLiteral("*.zip")}, QDir::Files); };
    const auto workingFiles = [&] { return QDir(target).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden); };

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), workspace);
    env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.file(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.file(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.start(test::programPath(), {QStringLiteral("--daily-backup")});
    ASSERT_TRUE(process.waitForStarted(10000));
    // Killed once its working file has begun to fill.
    const bool writing = test::waitUntil([&] {
        for (const QString& name : workingFiles())
            if (QFileInfo(QDir(target).filePath(name)).size() > 0)
                return true;
        return process.state() == QProcess::NotRunning;
    }, 60000);
    ASSERT_TRUE(writing);
    ASSERT_NE(process.state(), QProcess::NotRunning) << "the backup ended before it could be killed";
    ::kill(pid_t(process.processId()), SIGKILL);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);

    // Whatever the kill interrupted, a backup's name holds a complete archive or nothing; a hidden
    // working file beside the archives is all a killed run may leave.
    for (const QString& name : visibleArchives()) {
        test::TempFolder staged;
        const QHash<QString, QString> entries =
            zip_archive::extract(QDir(target).filePath(name), staged.path(), backup::backupZipRules());
        EXPECT_TRUE(entries.contains(QStringLiteral("data.json"))) << name.toStdString();
    }
    {
        Workspace reopened(workspace);
        EXPECT_FALSE(reopened.startupError());
    }
    const Outcome next = run();
    EXPECT_EQ(next.status, 0) << next.err.toStdString();
    for (const QString& name : visibleArchives()) {
        test::TempFolder staged;
        const QHash<QString, QString> entries =
            zip_archive::extract(QDir(target).filePath(name), staged.path(), backup::backupZipRules());
        EXPECT_TRUE(entries.contains(QStringLiteral("data.json"))) << name.toStdString();
    }
}

TEST_F(DailyBackupProgram, AFailureIsKeptWrittenAndPostedAsANotification)
{
    const QString reconnect = QStringLiteral("Reconnect the daily backup folder or choose another folder in Settings.");
    makeWorkspace(scratch.file(QStringLiteral("gone")));

    NotificationService fake;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("daily-backup-notify"));
    const bool serving = bus.isConnected()
                         && test::waitUntil([&] { return bus.registerService(DBusNotifications::service); }, 20000)
                         && bus.registerObject(DBusNotifications::path, &fake, QDBusConnection::ExportAllSlots);

    const Outcome outcome = run();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(QString::fromUtf8(outcome.err), reconnect + QLatin1Char('\n'));
    EXPECT_EQ(settings().value(Keys::lastError).toString(), reconnect);
    if (serving) {
        const QList<QStringList> shown = fake.shownBy(outcome.pid);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0], (QStringList{QStringLiteral("Quillmere"), QStringLiteral("Daily backup failed"), reconnect}));
        bus.unregisterService(DBusNotifications::service);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("daily-backup-notify"));
    if (!serving)
        GTEST_SKIP() << "no session bus for the notification";
}

} // namespace
} // namespace quillmere

#include "DailyBackupProgramTest.moc"
