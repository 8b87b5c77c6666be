#pragma once
// The daily backup: one new archive of the whole workspace per day in a folder the writer chose,
// made by the window's check every 15 minutes, by the writer's "Back Up Now", and by the systemd
// timer that starts this program with --daily-backup while the window is closed. Every run goes
// through `run`, which keeps its outcome in the workspace's settings and keeps two runs apart
// with a lock file in the workspace folder, across processes and within one. The registration of
// the timer is kept current here too: after an update of the program its version changes and the
// timer is registered again.

#include "base/CancellationToken.h"
#include "platform/launch/LaunchAgent.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {
class Notifications;
class Workspace;
namespace backup {
class BackupStatus;
}
} // namespace quillmere

namespace quillmere::DailyBackup {

namespace Keys {
inline const QString enabled = QStringLiteral("dailyBackupEnabled");
inline const QString folder = QStringLiteral("dailyBackupFolder");
inline const QString bookmark = QStringLiteral("dailyBackupBookmark");
inline const QString lastAttempt = QStringLiteral("dailyBackupLastAttempt");
inline const QString lastSuccess = QStringLiteral("dailyBackupLastSuccess");
inline const QString lastFile = QStringLiteral("dailyBackupLastFile");
inline const QString lastError = QStringLiteral("dailyBackupLastError");
inline const QString registration = QStringLiteral("dailyBackupRegistration");
} // namespace Keys

inline const QString lockFileName = QStringLiteral(".daily-backup.lock");
inline const QString registrationLockFileName = QStringLiteral(".daily-backup-registration.lock");

// The workspace folder: $QUILLMERE_NATIVE_WORKSPACE when set, else "Quillmere Native" in the
// user's data folder. Creates nothing; throws WorkspaceError when that folder cannot be located.
QString directory();

// True when QUILLMERE_NATIVE_WORKSPACE is set: the timer is then never registered or removed.
bool usesTestWorkspace();

// One backup run of the workspace in `folder` at `now`. A scheduled run (`requested` false) skips
// quietly when there is no workspace, another run holds the lock, daily backups are off, no folder
// is chosen, today's archive exists or the last attempt is less than an hour old; a requested run
// fails with a sentence in the first three cases and ignores the last two. Answers the archive
// written, or none when skipped. Blocking (for a worker thread or a command-line run); throws a
// one-sentence Error, recorded in dailyBackupLastError once the attempt was recorded. A cancelled
// `cancel` stops the archive between two pieces, as the export command's Cancel does: no working
// file stays, the backup folder is as it was, and the stop is no failure to record. `progress`,
// when given, hears the share of the archive written (0 to 1) from the thread that writes it.
using Progress = std::function<void(double done)>;
std::optional<QString> run(const QString& folder, const QDateTime& now, bool requested,
                           const CancellationToken& cancel = CancellationToken(), const Progress& progress = {});

// "Quillmere Daily " + the local date of `now` + "-" + eight random upper-case characters + ".zip".
QString archiveName(const QDateTime& now);

// The chosen backup folder from the settings; empty when none is chosen. This system keeps no
// bookmark of a folder, so the stored path is the folder.
QString backupFolder(const QJsonObject& settings);

// Keeps the timer's registration current for the workspace in `folder`: when daily backups are on
// and the registered version differs from this program's, registers again. True when it did.
// Throws a one-sentence Error.
QCoro::Task<bool> refreshRegistration(QString folder, LaunchAgent& agent);

// --- the window's commands; their failures go to the workspace's error, never out of them ---

// How a run started from the window ended.
enum class RunEnd { skipped, saved, cancelled, failed };

// One run in the background (scheduled unless `requested`), then the settings mirror is read again.
// A requested run's outcome becomes the notice "Backup ZIP saved" or the error; a scheduled run's
// failure, already kept in dailyBackupLastError, is also posted as a desktop notification. A run
// stopped through `cancel` shows nothing. `progress` is handed to `run`.
QCoro::Task<RunEnd> checkDailyBackup(Workspace& workspace, bool requested, Notifications* notifications,
                                     CancellationToken cancel = CancellationToken(), Progress progress = {});

// Switches scheduled backups on or off and registers or removes the timer to match.
QCoro::Task<void> setDailyBackupEnabled(Workspace& workspace, backup::BackupStatus& status, LaunchAgent& agent,
                                        bool enabled, Notifications* notifications);

// The launch-time refresh; a failure goes to the status's backupRegistrationError.
QCoro::Task<void> refreshDailyBackupRegistration(Workspace& workspace, backup::BackupStatus& status, LaunchAgent& agent);

// Records a folder the writer chose and clears the last-run values in one transaction (so the next
// scheduled run backs up at once, even after one today), then runs a scheduled check.
QCoro::Task<void> useDailyBackupFolder(Workspace& workspace, QString folder, Notifications* notifications);

} // namespace quillmere::DailyBackup
