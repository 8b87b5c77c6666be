#include "app/RegisterJobs.h"

#include "accounts/AccountSession.h"
#include "app/AppServices.h"
#include "app/CompanionLibraryWiring.h"
#include "audience/AudienceJobs.h"
#include "backup/BackupJobs.h"
#include "companion/CompanionJobs.h"
#include "companion/PublisherClaim.h"
#include "ideas/IdeaJobs.h"
#include "newsletters/NewsletterJobs.h"
#include "platform/jobs/JobRegistry.h"
#include "publishing/PublishingJobs.h"
#include "publishing/PublisherFactory.h"
#include "publishing/PublishingQueue.h"
#include "records/SchedulingStatus.h"
#include "scheduling/SchedulingJobs.h"
#include "workspace/Workspace.h"

using namespace std::chrono_literals;

namespace quillmere {

namespace {

// The job that takes in what another process wrote to the workspace. The window's file watch
// does so at once; this slow poll is only for a file system that sends no notices.
const QString workspaceRefreshJob = QStringLiteral("workspace refresh");

// The audience polls, each holding its account's publishing lane while it talks to the platform,
// without the spacing a publish leaves behind; a poll that finds the lane held waits its turn.
audience::AudienceJobServices audienceServices(Workspace& workspace, AppServices& services)
{
    auto laneTurn = [&workspace, &queue = services.publishingQueue()](SocialPlatform platform, QString accountID,
                                                                       CancellationToken cancellation)
        -> QCoro::Task<std::shared_ptr<void>> {
        // The frame keeps what it needs: the lambda may be gone when the wait ends.
        Workspace* held = &workspace;
        publishing::PublishingQueue& lanes = queue;
        std::shared_ptr<publishing::PublishingQueue::Turn> turn
            = co_await lanes.take(publishing::PublishingQueue::lane(platform, accountID), std::move(cancellation), held,
                                  KeyGate::WhenBusy::wait);
        turn->unused();
        co_return std::shared_ptr<void>(std::move(turn));
    };
    return {services.audienceStatus(), services.accountSession(), SocialTransport(services.http()), std::move(laneTurn)};
}

scheduling::DuePostServices duePostServices(Workspace& workspace, AppServices& services)
{
    // A publisher over the program's HTTP client, account session and saved R2 bucket, paced by its queue.
    // Each claims the post in the phone's schedule before sending it.
    auto claims = [&services](Workspace& claiming) { return companion::publisherClaim(claiming, services.companionStatus()); };
    auto publisher = [&workspace, publishers = publishing::PublisherFactory(services.platform(), services.accountSession(),
                                                                            services.publishingQueue(), claims)] {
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
    audience::registerJobs(jobs, workspace, audienceServices(workspace, services));
    publishing::registerJobs(jobs, workspace);
    scheduling::registerJobs(jobs, workspace, scheduledActivity, duePostServices(workspace, services));
    newsletters::registerJobs(jobs, workspace, services.newsletterStatus(), services.substackSession());
    ideas::registerJobs(jobs, workspace, services.ideaStatus(), services.platform());
    backup::registerJobs(jobs, workspace, services.backupStatus(), services.platform());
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
