#include "publishing/PublishingQueue.h"

#include "social/SocialTransport.h"
#include "workspace/WorkspaceError.h"

#include <exception>

namespace quillmere::publishing {

PublishingQueue::PublishingQueue(std::shared_ptr<JobClock> clock)
    : PublishingQueue(std::move(clock), Pace())
{
}

PublishingQueue::PublishingQueue(std::shared_ptr<JobClock> clock, Pace pace)
    : m_shared(std::make_shared<Shared>(Shared{clock, pace, KeyedRuns(clock, {}), {}}))
{
}

QString PublishingQueue::lane(SocialPlatform platform, const QString& accountID)
{
    return QString(rawValue(platform)) + QLatin1Char(':') + accountID;
}

void PublishingQueue::hold(const QString& lane, std::chrono::milliseconds duration)
{
    const std::chrono::milliseconds until = m_shared->clock->now() + duration;
    m_shared->nextStart[lane] = std::max(m_shared->nextStart.value(lane), until);
}

std::chrono::milliseconds PublishingQueue::nextStart(const QString& lane) const
{
    return m_shared->nextStart.value(lane);
}

QCoro::Task<void> PublishingQueue::turn(std::shared_ptr<Shared> shared, QString lane, std::chrono::milliseconds wait,
                                        std::function<QCoro::Task<void>()> action,
                                        std::shared_ptr<std::exception_ptr> failure)
{
    if (wait.count() > 0)
        co_await shared->clock->sleep(wait, shared->runs.cancellation());
    if (shared->runs.cancellation().isCancelled()) {
        *failure = std::make_exception_ptr(WorkspaceError(QStringLiteral("Publishing stopped because Quillmere is closing.")));
        co_return;
    }
    try {
        co_await action();
    } catch (const SocialRequestError& error) {
        if (error.statusCode() == 429 && error.retryAfter())
            shared->nextStart[lane] = std::max(shared->nextStart.value(lane), shared->clock->now() + *error.retryAfter());
        *failure = std::current_exception();
    } catch (...) {
        *failure = std::current_exception();
    }
    shared->nextStart[lane] = std::max(shared->nextStart.value(lane), shared->clock->now() + shared->pace.spacing);
}

QCoro::Task<void> PublishingQueue::run(QString lane, std::function<QCoro::Task<void>()> action)
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (shared->runs.isRunning(lane))
        throw WorkspaceError(QStringLiteral("Wait for the current publishing attempt to finish."));
    const std::chrono::milliseconds wait = shared->nextStart.value(lane) - shared->clock->now();
    if (wait > shared->pace.longestWait)
        throw WorkspaceError(QStringLiteral("The platform reached a rate limit. Wait before retrying."));

    // The lane's failures are the publication records' business, not a reason to hold the lane:
    // the run reports done to the per-key state and the failure goes on to the caller.
    auto failure = std::make_shared<std::exception_ptr>();
    const KeyedRuns::Outcome outcome = co_await shared->runs.run(
        lane, [shared, lane, wait, action, failure] { return turn(shared, lane, wait, action, failure); });
    if (outcome == KeyedRuns::Outcome::busy)
        throw WorkspaceError(QStringLiteral("Wait for the current publishing attempt to finish."));
    if (outcome == KeyedRuns::Outcome::cancelled)
        throw WorkspaceError(QStringLiteral("Publishing stopped because Quillmere is closing."));
    if (*failure)
        std::rethrow_exception(*failure);
}

} // namespace quillmere::publishing
