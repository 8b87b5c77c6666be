#include "publishing/PublishingQueue.h"

#include "base/Logging.h"
#include "social/SocialTransport.h"
#include "workspace/PublicationLease.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace quillmere::publishing {

namespace {

// A "not before" further ahead than this (a clock set back since it was written) counts as this.
constexpr std::chrono::milliseconds longestKeptHold = 1h;

// How long the workspace still holds the lane; zero when it does not.
std::chrono::milliseconds workspaceHold(Workspace& workspace, const QString& lane)
{
    const std::optional<QDateTime> until = workspace.laneNotBefore(lane);
    if (!until)
        return 0ms;
    const std::chrono::milliseconds left(workspace.now().msecsTo(*until));
    return std::clamp(left, 0ms, longestKeptHold);
}

// The wait a 429 answer asked for, if `failure` is one.
std::optional<std::chrono::milliseconds> rateLimitWait(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const SocialRequestError& error) {
        if (error.statusCode() == 429 && error.retryAfter())
            return std::chrono::milliseconds(*error.retryAfter());
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

PublishingQueue::Turn::Turn(KeyGate::Turn turn, QString lane, std::chrono::milliseconds spacing)
    : m_turn(std::move(turn))
    , m_lane(std::move(lane))
    , m_spacing(spacing)
{
}

PublishingQueue::Turn::~Turn() { m_turn.holdFor(m_spacing); }

void PublishingQueue::Turn::failed(const std::exception_ptr& failure)
{
    if (const std::optional<std::chrono::milliseconds> wait = rateLimitWait(failure))
        m_turn.holdFor(*wait);
}

void PublishingQueue::Turn::checkWorkspace(Workspace& workspace) const
{
    if (workspaceHold(workspace, m_lane) > 0ms)
        throw LaneHeldElsewhere();
}

void PublishingQueue::Turn::recordInWorkspace(Workspace& workspace, const std::exception_ptr& failure) const noexcept
{
    const std::chrono::milliseconds wait = std::max(m_spacing, rateLimitWait(failure).value_or(0ms));
    try {
        workspace.holdLane(m_lane, workspace.now().addMSecs(wait.count()));
    } catch (const std::exception&) {
        qCWarning(logPublishing) << "The publishing lane's pause could not be kept in the workspace.";
    }
}

PublishingQueue::PublishingQueue(KeyGate gate)
    : PublishingQueue(std::move(gate), Pace())
{
}

PublishingQueue::PublishingQueue(KeyGate gate, Pace pace)
    : m_gate(std::move(gate))
    , m_pace(pace)
{
}

QString PublishingQueue::lane(SocialPlatform platform, const QString& accountID)
{
    return QString(rawValue(platform)) + QLatin1Char(':') + accountID;
}

QCoro::Task<std::shared_ptr<PublishingQueue::Turn>> PublishingQueue::take(QString lane, CancellationToken cancellation,
                                                                         Workspace* workspace, KeyGate::WhenBusy whenBusy)
{
    // Copies in the frame: the gate's copies share its lanes.
    const KeyGate gate = m_gate;
    const Pace pace = m_pace;
    // What another process left in the workspace holds this process's lane too.
    if (workspace) {
        std::chrono::milliseconds held = 0ms;
        try {
            held = workspaceHold(*workspace, lane);
        } catch (const std::exception&) {
            // Unreadable here: the check under the publishing lock reads it again.
        }
        if (held > 0ms)
            gate.holdFor(lane, held);
    }
    const QString key = lane;
    KeyGate::Answer answer = co_await gate.take(std::move(lane), pace.longestWait, std::move(cancellation), whenBusy);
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
    co_return std::make_shared<Turn>(std::move(*answer.turn), key, pace.spacing);
}

} // namespace quillmere::publishing
