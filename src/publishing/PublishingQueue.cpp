#include "publishing/PublishingQueue.h"

#include "social/SocialTransport.h"
#include "workspace/PublicationLease.h"
#include "workspace/WorkspaceError.h"

#include <algorithm>

namespace quillmere::publishing {

PublishingQueue::Turn::Turn(std::shared_ptr<Shared> shared, QString lane)
    : m_shared(std::move(shared))
    , m_lane(std::move(lane))
{
    m_shared->running.insert(m_lane);
}

PublishingQueue::Turn::~Turn()
{
    m_shared->running.remove(m_lane);
    m_shared->nextStart[m_lane] =
        std::max(m_shared->nextStart.value(m_lane), m_shared->clock->now() + m_shared->pace.spacing);
}

void PublishingQueue::Turn::failed(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const SocialRequestError& error) {
        if (error.statusCode() == 429 && error.retryAfter())
            m_shared->nextStart[m_lane] =
                std::max(m_shared->nextStart.value(m_lane), m_shared->clock->now() + *error.retryAfter());
    } catch (...) {
    }
}

PublishingQueue::PublishingQueue(std::shared_ptr<JobClock> clock)
    : PublishingQueue(std::move(clock), Pace())
{
}

PublishingQueue::PublishingQueue(std::shared_ptr<JobClock> clock, Pace pace)
    : m_shared(std::make_shared<Shared>(Shared{std::move(clock), pace, {}, {}}))
{
}

QString PublishingQueue::lane(SocialPlatform platform, const QString& accountID)
{
    return QString(rawValue(platform)) + QLatin1Char(':') + accountID;
}

std::chrono::milliseconds PublishingQueue::nextStart(const QString& lane) const
{
    return m_shared->nextStart.value(lane);
}

QCoro::Task<std::shared_ptr<PublishingQueue::Turn>> PublishingQueue::take(QString lane)
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (shared->running.contains(lane))
        throw PublicationLeaseBusy();
    const std::chrono::milliseconds wait = shared->nextStart.value(lane) - shared->clock->now();
    if (wait > shared->pace.longestWait)
        throw PublishingLaneHeld();
    // The lane is the publish's from here, through its wait.
    auto turn = std::make_shared<Turn>(shared, lane);
    if (wait.count() > 0)
        co_await shared->clock->sleep(wait, {});
    co_return turn;
}

} // namespace quillmere::publishing
