/*
 * Makes the daily archive and keeps the timer that triggers it registered. The window's commands
 * go through checkDailyBackup, which calls `run` on a worker thread, turns its result into a
 * notice, an error or a notification, and then rereads the settings. `run` and refreshRegistration
 * open their own database connections and share state with the window through the stored settings.
 * Each takes its own lock file before reading those settings, so the decision and the work that
 * follows belong to one holder.
 */
#include "backup/DailyBackup.h"

#include "backup/BackupStatus.h"
#include "backup/WorkspaceArchive.h"
#include "base/Error.h"
#include "base/PosixFile.h"
#include "model/ScheduleDate.h"
#include "platform/notifications/Notifications.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceLocation.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>

namespace quillmere::DailyBackup {

namespace {

// The lock files this process holds: flock keeps two descriptors of one process apart too, but
// this also keeps a second run of the same process from opening the file at all.
QMutex heldMutex;
// Keyed by the path as spelled, and read or changed only under heldMutex.
QSet<QString> held;

// An exclusive, non-blocking whole-file lock in the workspace folder, held while it lives.
class FolderLock {
public:
    // Callers treat the last two differently: busy lets a scheduled run or a registration check
    // end quietly, while failed is thrown as an error.
    enum class Outcome { taken, busy, failed };
    explicit FolderLock(const QString& path)
        : m_path(path)
    {
        {
            // The path is entered before the file is opened, and the mutex is let go in between,
            // so another thread learns at once that the lock is busy.
            QMutexLocker locker(&heldMutex);
            if (held.contains(path)) {
                m_outcome = Outcome::busy;
                return;
            }
            held.insert(path);
        }
        m_fd.fd = posix::lockFile(QFile::encodeName(path));
        if (m_fd.fd >= 0) {
            m_outcome = Outcome::taken;
            return;
        }
        // errno is read before any other call can change it. EWOULDBLOCK means that another
        // descriptor holds the lock.
        m_outcome = errno == EWOULDBLOCK ? Outcome::busy : Outcome::failed;
        QMutexLocker locker(&heldMutex);
        // The destructor gives back only a taken lock, so an attempt that did not get the file
        // must remove its entry here. Otherwise the path would look busy until the process ends.
        held.remove(path);
    }
    ~FolderLock()
    {
        // A busy lock must not touch the set, because the entry there belongs to the other holder.
        if (m_outcome != Outcome::taken)
            return;
        QMutexLocker locker(&heldMutex);
        held.remove(m_path);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    Outcome outcome() const { return m_outcome; }

private:
    QString m_path;
    posix::Descriptor m_fd;
    Outcome m_outcome = Outcome::failed;
};

// A missing value, or one of another type such as the string "true", counts as off.
bool enabledIn(const QJsonObject& settings)
{
    const QJsonValue value = settings.value(Keys::enabled);
    return value.isBool() && value.toBool();
}

std::optional<QDateTime> storedTime(const QJsonObject& settings, const QString& key)
{
    const QJsonValue value = settings.value(key);
    if (!value.isString())
        return std::nullopt;
    return scheduleDate(value.toString());
}

// Whether a scheduled run at `now` has nothing to do: today's archive is there, or the last
// attempt is less than an hour old (an attempt stamped in the future holds nothing back).
bool scheduledRunIsDone(const QJsonObject& settings, const QDateTime& now)
{
    // Days are compared in local time, and the file must still exist, so deleting today's archive
    // makes a new one due. After a success at 23:50, a check at 00:05 passes this test as a new
    // day, but the attempt test below still holds it back until 00:50.
    const std::optional<QDateTime> success = storedTime(settings, Keys::lastSuccess);
    const QString lastFile = settings.value(Keys::lastFile).toString();
    if (success && success->toLocalTime().date() == now.toLocalTime().date() && !lastFile.isEmpty()
        && QFileInfo::exists(lastFile))
        return true;
    if (const std::optional<QDateTime> attempt = storedTime(settings, Keys::lastAttempt)) {
        const qint64 since = attempt->msecsTo(now);
        // Milliseconds: an attempt 59 minutes old holds the run back, one exactly 3,600,000 ms old
        // does not.
        if (since >= 0 && since < 3600 * 1000)
            return true;
    }
    return false;
}

// Writes the given settings in one transaction of their own (or inside the open one).
void writeTogether(WorkspaceDatabase& database, const QList<std::pair<QString, QJsonValue>>& values)
{
    // SQLite refuses a BEGIN inside an open transaction. In that case the values join the open
    // one, and commit or rollback is left to whoever began it.
    const bool owns = !database.inTransaction();
    if (owns)
        database.execute("BEGIN IMMEDIATE");
    try {
        for (const auto& [key, value] : values)
            database.set(key, value);
        if (owns)
            database.execute("COMMIT");
    } catch (...) {
        if (owns) {
            // A failing ROLLBACK is swallowed so that the caller gets the exception that caused
            // it.
            try {
                database.execute("ROLLBACK");
            } catch (...) {
            }
        }
        throw;
    }
}

const QString failureTitle = QStringLiteral("Daily backup failed");

QCoro::Task<void> notifyFailure(Notifications* notifications, const QString& message)
{
    if (!notifications)
        co_return;
    try {
        co_await notifications->deliver({failureTitle, message, QString(), QStringLiteral("daily-backup")});
    } catch (const std::exception&) {
        // The failure is kept in the workspace settings and shown in Settings; a desktop without a
        // notification service loses only the reminder.
    }
}

void rereadSettings(Workspace& workspace)
{
    if (!workspace.database())
        return;
    // The run has already ended when this is called, so a failed reread must not replace its
    // result.
    try {
        workspace.refreshAfterExternalWrite();
    } catch (const std::exception&) {
    }
}

} // namespace

QString directory()
{
    return defaultWorkspaceDirectory();
}

bool usesTestWorkspace()
{
    // The qualified name reaches the function of the outer namespace. Without it this function
    // would call itself endlessly.
    return quillmere::usesTestWorkspace();
}

QString archiveName(const QDateTime& now)
{
    // Numbers are padded with zeros, so March becomes 03 and names sort by day. The random end
    // keeps a second archive of the same day from taking the first one's name.
    const QDate day = now.toLocalTime().date();
    return QStringLiteral("Quillmere Daily %1-%2-%3-%4.zip")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8));
}

QString backupFolder(const QJsonObject& settings)
{
    const QJsonValue folder = settings.value(Keys::folder);
    return folder.isString() ? folder.toString() : QString();
}

std::optional<QString> run(const QString& folder, const QDateTime& now, bool requested, const CancellationToken& cancel,
                           const Progress& progress)
{
    const QDir workspaceFolder(folder);
    const QString databasePath = workspaceFolder.filePath(QStringLiteral("workspace.sqlite"));
    if (!QFileInfo::exists(databasePath)) {
        if (!requested)
            return std::nullopt;
        throw WorkspaceError(QStringLiteral("Open a workspace before backing it up."));
    }
    // Held until the function returns. Settings are read only after this, so a run that gets the
    // lock next sees the outcome of the one before and does not make a second scheduled archive.
    FolderLock lock(workspaceFolder.filePath(lockFileName));
    if (lock.outcome() == FolderLock::Outcome::failed)
        throw WorkspaceError(QStringLiteral("Couldn\u2019t lock the daily backup."));
    if (lock.outcome() == FolderLock::Outcome::busy) {
        if (!requested)
            return std::nullopt;
        throw WorkspaceError(QStringLiteral("Quillmere is already backing up this workspace."));
    }

    WorkspaceDatabase database(databasePath, WorkspaceDatabase::RowCheck::onDemand);
    const QJsonObject settings = database.settings();
    if (!requested && !enabledIn(settings))
        return std::nullopt;
    const QString target = backupFolder(settings);
    if (target.isEmpty()) {
        if (!requested)
            return std::nullopt;
        throw WorkspaceError(QStringLiteral("Choose a backup folder in Settings."));
    }
    if (!requested && scheduledRunIsDone(settings, now))
        return std::nullopt;

    // One stamp, taken from the start of the run, serves as both attempt and success time. The
    // attempt is stored before the work, so even a run that crashes holds scheduled runs back for
    // an hour.
    const QString stamp = workspaceTimestamp(now);
    database.set(Keys::lastAttempt, stamp);
    try {
        // Checked inside the try, so that a folder on an unplugged drive is recorded in lastError.
        if (!QFileInfo(target).isDir())
            throw WorkspaceError(
                QStringLiteral("Reconnect the daily backup folder or choose another folder in Settings."));
        const QString archive = QDir(target).filePath(archiveName(now));
        // The archive is written from this snapshot, not from the database as it changes
        // meanwhile.
        const WorkspaceDatabase::Snapshot snapshot = database.snapshot();
        WorkspaceArchive::write(snapshot.records, snapshot.settings, folder, archive, now, std::nullopt, cancel, progress);
        // Stored only after the archive is written, and together, so that a new success time never
        // stands beside the old file name or an old error.
        writeTogether(database, {{Keys::lastSuccess, stamp}, {Keys::lastFile, archive}, {Keys::lastError, QString()}});
        return archive;
    } catch (const std::exception& failure) {
        // Stopped by the writer: nothing was written and nothing went wrong, so the last failure
        // shown stays the last real one.
        if (cancel.isCancelled())
            throw;
        // Recording the failure is a best effort. If that fails too, the original exception still
        // goes to the caller.
        try {
            database.set(Keys::lastError, errorDescription(failure));
        } catch (...) {
        }
        throw;
    }
}

// The folder is taken by value because the coroutine outlives the call expression when it
// suspends. The agent is a reference and must live until the task ends.
QCoro::Task<bool> refreshRegistration(QString folder, LaunchAgent& agent)
{
    if (usesTestWorkspace())
        co_return false;
    const std::optional<QString> version = agent.registrationVersion();
    if (!version)
        co_return false;
    const QString databasePath = QDir(folder).filePath(QStringLiteral("workspace.sqlite"));
    if (!QFileInfo::exists(databasePath))
        co_return false;
    // Lives in the coroutine's frame, so the lock stays held across each co_await below.
    FolderLock lock(QDir(folder).filePath(registrationLockFileName));
    if (lock.outcome() == FolderLock::Outcome::failed)
        throw WorkspaceError(QStringLiteral("Couldn\u2019t lock the backup helper registration."));
    if (lock.outcome() == FolderLock::Outcome::busy)
        co_return false;
    WorkspaceDatabase database(databasePath, WorkspaceDatabase::RowCheck::onDemand);
    QJsonObject settings = database.settings();
    if (!enabledIn(settings))
        co_return false;
    const LaunchAgentStatus status = co_await agent.status();
    const QJsonValue stored = settings.value(Keys::registration);
    const bool recorded = stored.isString();
    bool reRegister = false;
    if (status == LaunchAgentStatus::enabled && recorded && stored.toString() == *version)
        co_return false;
    if (status == LaunchAgentStatus::enabled) {
        // Leaves a mark before the timer is removed. If the program stops between removal and
        // registration, the next check finds notRegistered with a stored string and registers
        // again.
        if (!recorded)
            database.set(Keys::registration, QString());
        co_await agent.unregisterAgent();
        reRegister = true;
    } else if (status == LaunchAgentStatus::notRegistered) {
        // Without a stored string there is no sign of an earlier registration, so the timer is
        // left alone.
        reRegister = recorded;
    }
    if (!reRegister)
        co_return false;
    // Read again because the writer may have switched daily backups off while the calls above were
    // waiting.
    settings = database.settings();
    if (!enabledIn(settings))
        co_return false;
    co_await agent.registerAgent();
    // Written only after registerAgent succeeds. If that throws, the stored string is still the
    // old or empty one, so the next check tries again.
    database.set(Keys::registration, *version);
    co_return true;
}

QCoro::Task<RunEnd> checkDailyBackup(Workspace& workspace, bool requested, Notifications* notifications,
                                     CancellationToken cancel, Progress progress)
{
    if (!requested && !enabledIn(workspace.settings()))
        co_return RunEnd::skipped;
    const std::optional<QString> folder = workspace.directory();
    if (!folder)
        co_return RunEnd::skipped;
    // Captures copies and no reference to the workspace, because it runs on another thread.
    auto job = [folder = *folder, now = workspace.now(), requested, cancel,
                progress = std::move(progress)]() -> std::pair<std::optional<QString>, QString> {
        try {
            return {run(folder, now, requested, cancel, progress), QString()};
        } catch (const std::exception& failure) {
            // The failure travels back as text in the pair, so no exception has to cross the
            // thread boundary.
            return {std::nullopt, errorDescription(failure)};
        }
    };
    auto running = QtConcurrent::run(std::move(job));
    const std::pair<std::optional<QString>, QString> outcome = co_await std::move(running);
    const std::optional<QString>& archive = outcome.first;
    const QString& failure = outcome.second;
    RunEnd end = archive ? RunEnd::saved : RunEnd::skipped;
    // Cancelled only if the run also failed. A cancel that arrives after the archive is finished
    // still ends as saved.
    if (!failure.isEmpty() && cancel.isCancelled()) {
        end = RunEnd::cancelled;
    } else if (!failure.isEmpty()) {
        end = RunEnd::failed;
        if (requested)
            workspace.setError(failure);
        else
            co_await notifyFailure(notifications, failure);
    } else if (requested && archive) {
        workspace.setNotice(QStringLiteral("Backup ZIP saved"));
    }
    // `run` wrote through its own connection, so the window's settings are stale after a failure
    // as well as after a success.
    rereadSettings(workspace);
    co_return end;
}

QCoro::Task<void> setDailyBackupEnabled(Workspace& workspace, backup::BackupStatus& status, LaunchAgent& agent,
                                        bool enabled, Notifications* notifications)
{
    try {
        // Saved before the timer is touched, so the choice stands even when the timer cannot be
        // changed.
        workspace.set(Keys::enabled, enabled);
        if (!usesTestWorkspace()) {
            const LaunchAgentStatus current = co_await agent.status();
            // Other states are left alone when switching on, so a registration that is enabled or
            // awaits approval is not made twice.
            if (enabled && (current == LaunchAgentStatus::notRegistered || current == LaunchAgentStatus::notFound)) {
                co_await agent.registerAgent();
                workspace.set(Keys::registration, agent.registrationVersion().value_or(QString()));
            } else if (!enabled
                       && (current == LaunchAgentStatus::enabled || current == LaunchAgentStatus::requiresApproval)) {
                co_await agent.unregisterAgent();
            }
            status.setBackupRegistrationError(std::nullopt);
        }
    } catch (const std::exception& failure) {
        // Said at once, and kept in the section while daily backups are on: a timer that could not
        // be installed (a program path it refuses, no systemd) is not waited for.
        workspace.setError(errorDescription(failure));
        status.setBackupRegistrationError(errorDescription(failure));
    }
    // Also runs when the timer could not be registered. It counts as a scheduled run, so it skips
    // quietly while no folder is chosen.
    if (enabled)
        co_await checkDailyBackup(workspace, false, notifications);
}

QCoro::Task<void> refreshDailyBackupRegistration(Workspace& workspace, backup::BackupStatus& status, LaunchAgent& agent)
{
    if (!enabledIn(workspace.settings()) || !workspace.directory())
        co_return;
    try {
        const bool registered = co_await refreshRegistration(*workspace.directory(), agent);
        // The registration is recorded by a connection of its own: its setting is taken in, and a
        // workspace that has not read its lists leaves them unread.
        if (registered)
            workspace.catchUp();
        status.setBackupRegistrationError(std::nullopt);
    } catch (const std::exception& failure) {
        status.setBackupRegistrationError(errorDescription(failure));
    }
}

QCoro::Task<void> useDailyBackupFolder(Workspace& workspace, QString folder, Notifications* notifications)
{
    if (!workspace.database())
        co_return;
    try {
        // The old folder's results are cleared along with the change. With lastFile empty,
        // scheduledRunIsDone no longer takes an archive in the old folder for today's backup.
        workspace.withChanges([&] {
            for (const QString& key : {Keys::lastSuccess, Keys::lastFile, Keys::lastAttempt, Keys::lastError, Keys::bookmark})
                workspace.set(key, QString());
            workspace.set(Keys::folder, folder);
        });
    } catch (const std::exception& failure) {
        workspace.setError(errorDescription(failure));
    }
    co_await checkDailyBackup(workspace, false, notifications);
}

} // namespace quillmere::DailyBackup
