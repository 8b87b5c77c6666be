#pragma once
// The backup feature's work in the window: at launch, the removal of the working files that a
// killed export or restore left; then the daily backup check every 15 minutes (a scheduled run,
// which backs up at most once a day), and the check of the timer's registration, at launch and
// then daily, which registers the timer again after an update of the program. Neither check runs
// in a test workspace.

namespace quillmere {
class JobRegistry;
class PlatformServices;
class Workspace;
namespace backup {
class BackupStatus;
}
} // namespace quillmere

namespace quillmere::backup {

void registerJobs(JobRegistry& jobs, Workspace& workspace, BackupStatus& status, PlatformServices& platform);

} // namespace quillmere::backup
