#include "backup/BackupJobs.h"

#include "backup/BackupStatus.h"
#include "backup/DailyBackup.h"
#include "backup/WorkingFiles.h"
#include "platform/PlatformServices.h"
#include "platform/jobs/JobRegistry.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

using namespace std::chrono_literals;

namespace quillmere::backup {

namespace {

// Outside any coroutine: GCC 12 destroys a coroutine's local copied from a returned reference twice.
void removeAbandonedFiles(const Workspace& workspace)
{
    const std::optional<QString> directory = workspace.directory();
    const std::shared_ptr<WorkspaceDatabase> database = workspace.database();
    if (directory && database)
        working::removeAbandoned(*directory, [&database] { return database->records(); });
}

} // namespace

void registerJobs(JobRegistry& jobs, Workspace& workspace, BackupStatus& status, PlatformServices& platform)
{
    // At launch, and daily for a window left open: what an export or restore killed half way left.
    jobs.add(JobRegistry::Job{.name = QStringLiteral("abandoned backup files"),
                              .interval = 24h,
                              .action = [&workspace]() -> QCoro::Task<void> {
                                  removeAbandonedFiles(workspace);
                                  co_return;
                              },
                              .runsInTestWorkspace = true});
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
