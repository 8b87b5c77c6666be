#pragma once
// The order and pace of publishing, per lane: a lane is one platform account, a key of the
// program's one KeyGate (shared with the other work paced per key, under keys of their own). On a lane one publish runs at a time, two publishes stand a short spacing apart,
// and after the platform answered "too many requests" the lane is held for as long as the answer
// asked; both are the lane's "not before". A publish that would wait longer than a short while is
// refused with a sentence instead, so nobody waits on a frozen page; the due-post runner tries
// again on its next pass. A wait ends early when the program quits (the gate closes with the
// program's job cancellation) or the caller's token fires. A publish takes its lane's turn
// and holds it while it runs; the turn ends when the publish lets go of it.
// The window and every agent server publish into one workspace, each with a queue of its own, so
// a lane's "not before" is also kept in the workspace, written and checked while the publishing
// lock is held: a publish that finds its lane held there by another process sends nothing and
// waits its turn again (LaneHeldElsewhere).

#include "base/CancellationToken.h"
#include "model/SocialPlatform.h"
#include "platform/jobs/JobClock.h"
#include "platform/jobs/KeyGate.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>

namespace quillmere {
class Workspace;
}

namespace quillmere::publishing {

// The lane is held past the longest wait after the platform asked to wait.
class PublishingLaneHeld : public WorkspaceError {
public:
    PublishingLaneHeld() : WorkspaceError(QStringLiteral("The platform reached a rate limit. Wait before retrying.")) {}
};

// Under the publishing lock the workspace showed the lane held by another process's publish: nothing
// was sent, and the publish waits for its turn again.
class LaneHeldElsewhere : public WorkspaceError {
public:
    LaneHeldElsewhere() : WorkspaceError(QStringLiteral("The platform reached a rate limit. Wait before retrying.")) {}
};

// The wait for the lane's turn ended because the program quit or the caller cancelled: nothing
// was sent.
class PublishingTurnCancelled : public WorkspaceError {
public:
    PublishingTurnCancelled() : WorkspaceError(QStringLiteral("Publishing stopped before it began.")) {}
};

class PublishingQueue {
public:
    struct Pace {
        // The least time between the end of one publish on a lane and the start of the next.
        std::chrono::milliseconds spacing{std::chrono::seconds(3)};
        // The longest a publish waits for its turn before it is refused.
        std::chrono::milliseconds longestWait{std::chrono::seconds(30)};
    };

    // A lane's turn, held by one publish; letting go of it starts the lane's spacing.
    class Turn {
    public:
        Turn(KeyGate::Turn turn, QString lane, std::chrono::milliseconds spacing);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // The publish failed with `failure`: a 429 answer with a retry time holds the lane.
        void failed(const std::exception_ptr& failure);
        // Nothing went out: letting go of the turn starts no spacing.
        void unused() { m_spacing = std::chrono::milliseconds(0); }

        // With the publishing lock held, before anything is sent: throws LaneHeldElsewhere while
        // the workspace keeps the lane held.
        void checkWorkspace(Workspace& workspace) const;
        // With the publishing lock held, once the publish ended (`failure` none when it went
        // out): the workspace keeps the lane held for the spacing, or for a 429's wait. A write
        // that fails is logged; it never changes the publish's outcome.
        void recordInWorkspace(Workspace& workspace, const std::exception_ptr& failure) const noexcept;

    private:
        KeyGate::Turn m_turn;
        QString m_lane;
        std::chrono::milliseconds m_spacing;
    };

    // The lanes are keys of `gate` (the program's; copies share it); every wait ends when the
    // gate closes.
    explicit PublishingQueue(KeyGate gate);
    PublishingQueue(KeyGate gate, Pace pace);

    static QString lane(SocialPlatform platform, const QString& accountID);

    // The lane's turn once it comes. Throws PublicationLeaseBusy ("Wait for the current publishing
    // attempt to finish.") while another publish of the lane holds it, PublishingLaneHeld
    // ("The platform reached a rate limit. Wait before retrying.") while the lane is held past the
    // longest wait, and PublishingTurnCancelled when the queue closes or `cancellation` fires
    // during the wait.
    // When `workspace` is given, the lane's "not before" kept there counts as well. A poll that
    // only reads from the account (`whenBusy` wait) waits for the turn held instead, within the
    // same longest wait.
    QCoro::Task<std::shared_ptr<Turn>> take(QString lane, CancellationToken cancellation = {}, Workspace* workspace = nullptr,
                                            KeyGate::WhenBusy whenBusy = KeyGate::WhenBusy::refuse);

private:
    KeyGate m_gate;
    Pace m_pace;
};

} // namespace quillmere::publishing
