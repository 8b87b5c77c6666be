#include "backup/BackupJobs.h"

#include "backup/BackupStatus.h"
#include "backup/DailyBackup.h"
#include "platform/PlatformServices.h"
#include "platform/jobs/JobRegistry.h"
#include "workspace/Workspace.h"

using namespace std::chrono_literals;

namespace quillmere::backup {

void registerJobs(JobRegistry& jobs, Workspace& workspace, BackupStatus& status, PlatformServices& platform)
{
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
