#include "audience/AudienceJobs.h"

#include "audience/AccountAnalytics.h"
#include "platform/jobs/JobRegistry.h"
#include "workspace/Workspace.h"

using namespace std::chrono_literals;

namespace quillmere::audience {

QString accountRunKey(SocialPlatform platform, const QString& accountID)
{
    return rawValue(platform) + QLatin1Char(':') + accountID;
}

namespace {

// --- analytics: the daily snapshot of each platform whose snapshot is on ------------------------

void registerAnalyticsPoll(JobRegistry& jobs, Workspace& workspace, AudienceJobServices services)
{
    JobRegistry::KeyedJob job;
    job.name = analyticsPollJob;
    job.interval = 60s;
    job.afterFirstPaint = true;
    job.pass = [&workspace, services](KeyedRuns runs) -> QCoro::Task<void> {
        const AccountAnalytics analytics(workspace, services.status, services.transport, &services.session);
        const CancellationToken cancellation = runs.cancellation();
        auto refreshOne = [&analytics, &workspace, runs, laneTurn = services.laneTurn](SocialPlatform platform,
                                                                                      QString accountID) -> QCoro::Task<void> {
            KeyedRuns::Action action = [&analytics, &workspace, laneTurn, platform, accountID]() -> QCoro::Task<void> {
                std::shared_ptr<void> lane;
                if (laneTurn)
                    lane = co_await laneTurn(platform, accountID);
                // Made before the wait: GCC 12 mishandles temporaries inside an awaited expression.
                const QDateTime now = workspace.now();
                const QStringList dropped = co_await analytics.refresh(platform, false, now);
                Q_UNUSED(dropped);
            };
            const QString key = accountRunKey(platform, accountID);
            const KeyedRuns::Outcome outcome = co_await runs.run(key, std::move(action));
            Q_UNUSED(outcome);
        };
        const QDateTime now = workspace.now();
        const AccountAnalytics::RefreshOne paced = refreshOne;
        const std::function<bool()> cancelled = [cancellation] { return cancellation.isCancelled(); };
        co_await analytics.poll(now, paced, cancelled);
    };
    jobs.add(std::move(job));
}

} // namespace

void registerJobs(JobRegistry& jobs, Workspace& workspace, AudienceJobServices services)
{
    registerAnalyticsPoll(jobs, workspace, std::move(services));
}

} // namespace quillmere::audience
