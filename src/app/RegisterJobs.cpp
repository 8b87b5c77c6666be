#include "app/RegisterJobs.h"

#include "accounts/AccountSession.h"
#include "app/AppServices.h"
#include "app/CompanionLibraryWiring.h"
#include "companion/CompanionJobs.h"
#include "ideas/IdeaJobs.h"
#include "newsletters/NewsletterJobs.h"
#include "platform/jobs/JobRegistry.h"
#include "publishing/PublishingJobs.h"
#include "publishing/PublisherFactory.h"
#include "publishing/PublishingQueue.h"
#include "scheduling/SchedulingJobs.h"
#include "scheduling/SchedulingStatus.h"
#include "workspace/Workspace.h"

using namespace std::chrono_literals;

namespace quillmere {

namespace {

// The job that takes in what another process wrote to the workspace. The window's file watch
// does so at once; this slow poll is only for a file system that sends no notices.
const QString workspaceRefreshJob = QStringLiteral("workspace refresh");

scheduling::DuePostServices duePostServices(Workspace& workspace, AppServices& services)
{
    // A publisher over the program's HTTP client, account session and saved R2 bucket, paced by its queue.
    auto publisher = [&workspace, publishers = publishing::PublisherFactory(services.platform(), services.accountSession(),
                                                                            services.publishingQueue())] {
        return scheduling::DuePostPublisher::of(publishers.make(workspace));
    };
    auto notify = [&services](scheduling::ScheduleReminder reminder) {
        return scheduling::deliverReminder(services.notifications(), std::move(reminder));
    };
    return {services.schedulingStatus(), std::move(publisher), std::move(notify)};
}

} // namespace

void registerJobs(JobRegistry& jobs, Workspace& workspace, AppServices& services,
                  std::optional<ProcessActivity>& scheduledActivity)
{
    // A test workspace runs it too: end-to-end tests write to the workspace from outside.
    jobs.add(JobRegistry::Job{.name = workspaceRefreshJob,
                              .interval = 30s,
                              .action = [&workspace]() -> QCoro::Task<void> {
                                  workspace.refreshAfterExternalWrite();
                                  co_return;
                              },
                              .runsInTestWorkspace = true});
    publishing::registerJobs(jobs, workspace);
    scheduling::registerJobs(jobs, workspace, scheduledActivity, duePostServices(workspace, services));
    newsletters::registerJobs(jobs, workspace);
    ideas::registerJobs(jobs, workspace, services.ideaStatus(), services.platform());
    companion::registerJobs(jobs, workspace, services.companionStatus(), companionLibraryServices(workspace, services));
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
