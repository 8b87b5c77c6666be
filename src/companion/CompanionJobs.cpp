#include "companion/CompanionJobs.h"

#include "companion/SchedulePass.h"
#include "platform/jobs/JobRegistry.h"

namespace quillmere::companion {

void registerJobs(JobRegistry& jobs, Workspace& workspace, CompanionStatus& status)
{
    // The schedule pass: the upcoming and published posts into the shared schedule, the phone's
    // cancellations back into the workspace.
    jobs.add(JobRegistry::Job{.name = QStringLiteral("companion schedule"),
                              .interval = schedulePassInterval,
                              .action = [&workspace, &status] { return syncCompanion(workspace, status); }});
}

} // namespace quillmere::companion
