#include "app/RegisterJobs.h"

#include "app/AppServices.h"
#include "ideas/IdeaJobs.h"
#include "newsletters/NewsletterJobs.h"
#include "platform/jobs/JobRegistry.h"
#include "publishing/PublishingJobs.h"
#include "scheduling/SchedulingJobs.h"
#include "scheduling/SchedulingStatus.h"
#include "workspace/Workspace.h"

using namespace std::chrono_literals;

namespace quillmere {

const QString workspaceRefreshJob = QStringLiteral("workspace refresh");

void registerJobs(JobRegistry& jobs, Workspace& workspace, AppServices& services,
                  std::optional<ProcessActivity>& scheduledActivity)
{
    jobs.add({workspaceRefreshJob, 2s, [&workspace]() -> QCoro::Task<void> {
                  workspace.refreshAfterExternalWrite();
                  co_return;
              }});
    publishing::registerJobs(jobs, workspace);
    scheduling::registerJobs(jobs, workspace, scheduledActivity);
    newsletters::registerJobs(jobs, workspace);
    ideas::registerJobs(jobs, workspace, services.ideaStatus(), services.platform());
}

void showScheduleReminder(AppServices& services, const QString& draftID)
{
    services.schedulingStatus().setScheduleReminderDraftID(draftID);
}

void checkScheduledActivity(std::optional<ProcessActivity>& held, const Workspace& workspace)
{
    scheduling::updateScheduledActivity(held, workspace);
}

} // namespace quillmere
