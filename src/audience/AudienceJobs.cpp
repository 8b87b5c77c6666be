#include "audience/AudienceJobs.h"

#include "audience/AccountAnalytics.h"
#include "audience/ReplyInbox.h"
#include "platform/jobs/JobRegistry.h"
#include "workspace/Workspace.h"

#include <QLoggingCategory>

using namespace std::chrono_literals;

namespace quillmere::audience {

QString accountRunKey(SocialPlatform platform, const QString& accountID)
{
    return rawValue(platform) + QLatin1Char(':') + accountID;
}

namespace {

Q_LOGGING_CATEGORY(audienceJobs, "quillmere.audience")

// Replies: the monitored X account's newest mentions, checked every minute and fetched at most
// every five minutes (the inbox keeps the spacing in its sync state).
void registerReplyPoll(JobRegistry& jobs, Workspace& workspace, const AudienceJobServices& services)
{
    auto dueKeys = [&workspace]() -> QStringList {
        const std::optional<QString> key = ReplyInbox::pollKey(workspace);
        return key ? QStringList{*key} : QStringList{};
    };
    auto action = [&workspace, services](QString key, CancellationToken cancellation) -> QCoro::Task<void> {
        // The frame keeps what it needs: the lambda may be gone when a wait ends.
        Workspace& polled = workspace;
        const AudienceJobServices held = services;
        std::shared_ptr<void> turn;
        try {
            turn = co_await held.laneTurn(SocialPlatform::x, key.section(QLatin1Char(':'), 1), cancellation);
        } catch (const std::exception&) {
            co_return; // a publish holds the account: the next pass tries again
        }
        ReplyInbox inbox(polled, held.status, held.session, social::XClient(held.transport));
        try {
            co_await inbox.pollOrThrow(polled.now());
        } catch (const std::exception& error) {
            qCWarning(audienceJobs, "The reply poll failed: %s", error.what());
            throw;
        }
    };
    jobs.add(JobRegistry::KeyedJob{.name = replyPollJob,
                                   .interval = 60s,
                                   .dueKeys = std::move(dueKeys),
                                   .action = std::move(action),
                                   .backoff = {},
                                   .afterFirstPaint = true});
}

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
        // The refresh runs with the time the poll found the account due at, however long it
        // waited for the lane: the day's attempt is the one the poll checked.
        auto refreshOne = [&analytics, runs, cancellation, laneTurn = services.laneTurn](
                              SocialPlatform platform, QString accountID, QDateTime now) -> QCoro::Task<void> {
            KeyedRuns::Action action = [&analytics, laneTurn, cancellation, platform, accountID,
                                        now]() -> QCoro::Task<void> {
                std::shared_ptr<void> lane;
                if (laneTurn)
                    lane = co_await laneTurn(platform, accountID, cancellation);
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
    registerReplyPoll(jobs, workspace, services);
    registerAnalyticsPoll(jobs, workspace, std::move(services));
}

} // namespace quillmere::audience
