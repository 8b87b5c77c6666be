#include "publishing/PublishingQueue.h"

#include "social/SocialTransport.h"
#include "workspace/PublicationLease.h"
#include "workspace/WorkspaceError.h"

namespace quillmere::publishing {

PublishingQueue::Turn::Turn(KeyGate::Turn turn, std::chrono::milliseconds spacing)
    : m_turn(std::move(turn))
    , m_spacing(spacing)
{
}

PublishingQueue::Turn::~Turn() { m_turn.holdFor(m_spacing); }

void PublishingQueue::Turn::failed(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const SocialRequestError& error) {
        if (error.statusCode() == 429 && error.retryAfter())
            m_turn.holdFor(*error.retryAfter());
    } catch (...) {
    }
}

PublishingQueue::PublishingQueue(std::shared_ptr<JobClock> clock, CancellationToken closed)
    : PublishingQueue(std::move(clock), Pace(), std::move(closed))
{
}

PublishingQueue::PublishingQueue(std::shared_ptr<JobClock> clock, Pace pace, CancellationToken closed)
    : m_gate(std::move(clock), std::move(closed))
    , m_pace(pace)
{
}

QString PublishingQueue::lane(SocialPlatform platform, const QString& accountID)
{
    return QString(rawValue(platform)) + QLatin1Char(':') + accountID;
}

QCoro::Task<std::shared_ptr<PublishingQueue::Turn>> PublishingQueue::take(QString lane, CancellationToken cancellation)
{
    // Copies in the frame: the gate's copies share its lanes.
    const KeyGate gate = m_gate;
    const Pace pace = m_pace;
    KeyGate::Answer answer = co_await gate.take(std::move(lane), pace.longestWait, std::move(cancellation));
    if (!answer.turn) {
        switch (answer.refusal) {
        case KeyGate::Refusal::busy:
            throw PublicationLeaseBusy();
        case KeyGate::Refusal::notYet:
            throw PublishingLaneHeld();
        case KeyGate::Refusal::cancelled:
            break;
        }
        throw PublishingTurnCancelled();
    }
    co_return std::make_shared<Turn>(std::move(*answer.turn), pace.spacing);
}

} // namespace quillmere::publishing
