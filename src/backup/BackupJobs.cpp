#include "backup/BackupJobs.h"

#include "backup/BackupStatus.h"
#include "backup/DailyBackup.h"
#include "backup/WorkingFiles.h"
#include "base/Logging.h"
#include "platform/PlatformServices.h"
#include "platform/jobs/JobRegistry.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

using namespace std::chrono_literals;

namespace quillmere::backup {

namespace {

// A failure only leaves the files for the next start, export or restore.
void removeAbandonedFiles(const Workspace& workspace)
{
    const std::optional<QString> directory = workspace.directory();
    const std::shared_ptr<WorkspaceDatabase> database = workspace.database();
    if (!directory || !database)
        return;
    try {
        working::removeAbandoned(*directory, [&database] { return database->records(); });
    } catch (const std::exception& failure) {
        qCWarning(logStore).noquote() << "abandoned backup files stay until the next try:" << failure.what();
    }
}

} // namespace

void registerJobs(JobRegistry& jobs, Workspace& workspace, BackupStatus& status, PlatformServices& platform)
{
    // At launch, in a test workspace too: what an export or restore killed half way left. Later
    // exports and restores clear it as they start.
    jobs.addStartupStep(QStringLiteral("abandoned backup files"), [&workspace] { removeAbandonedFiles(workspace); });
    jobs.add(JobRegistry::Job{.name = QStringLiteral("daily backup"),
                              .interval = 900s,
                              .action = [&workspace, &platform]() -> QCoro::Task<void> {
                                  co_await DailyBackup::checkDailyBackup(workspace, false, platform.notifications());
                              }});
    jobs.add(JobRegistry::Job{.name = QStringLiteral("daily backup registration"),
                              .interval = 24h,
                              .action = [&workspace, &status, &platform]() -> QCoro::Task<void> {
                                  co_await DailyBackup::refreshDailyBackupRegistration(workspace, status,
                                                                                       platform.launchAgent());
                              }});
}

} // namespace quillmere::backup
