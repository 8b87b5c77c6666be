#pragma once
// Companion schedule sync: switching it on and off, taking it over from another workspace, the
// periodic pass that writes the upcoming and published posts into the shared schedule document
// and applies the phone's cancellations, and the claim a publishing run makes before it sends a
// scheduled post. Every operation but the claim and its release runs inside withCompanionSync:
// one at a time per process, under the workspace's publishing lease, never throwing, its failure
// sentence left in the status. Times come from the workspace's wall clock.
//
// A cloud may be handed in (tests); without one the operations use the companion store of this
// computer, and only then clear the shared library copies, which only that store holds.

#include "companion/CloudScheduleStore.h"
#include "companion/CompanionTransfer.h"
#include "model/CompanionSchedule.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::companion {

class CompanionStatus;

using CloudAccess = std::shared_ptr<CompanionScheduleAccess>;

// The document is rewritten at least this often while nothing changes.
inline constexpr std::chrono::seconds scheduleRefreshAge{300};
// A post left "sending" in a document nobody has written for this long was claimed by a
// workspace that no longer runs: a confirmed transfer takes it as abandoned.
inline constexpr std::chrono::hours abandonedSendAge{1};

// The sentence a phone cancellation leaves on the draft.
QString cancelledFromPhoneSentence();

// Runs `body` as the one companion schedule operation of this process: nothing happens while
// another runs; otherwise it holds the busy flag and the publishing lease, reloads, runs, and
// puts the failure's sentence into the status (or clears it on success).
QCoro::Task<void> withCompanionSync(Workspace& workspace, CompanionStatus& status, std::function<QCoro::Task<void>()> body);

// One schedule pass; nothing while sync is off or another operation runs.
QCoro::Task<void> syncCompanion(Workspace& workspace, CompanionStatus& status, CloudAccess cloud = nullptr);
// Switches sync on (or offers a transfer when another workspace holds the schedule) or off.
QCoro::Task<void> setCompanionSharing(Workspace& workspace, CompanionStatus& status, bool on, CloudAccess cloud = nullptr);
// Moves the schedule here from the workspace of the offer the writer accepted.
QCoro::Task<void> transferCompanionSchedule(Workspace& workspace, CompanionStatus& status, CompanionTransfer transfer,
                                            CloudAccess cloud = nullptr);

// Marks the draft's entry as being sent, and returns it as it was; none when sync is off or the
// draft is not an upcoming post. Throws CompanionScheduleError when the post must not be sent
// now: `cancelled` after applying the phone's cancellation, otherwise with the cause's sentence.
QCoro::Task<std::optional<CompanionPost>> claimCompanionPublication(Workspace& workspace, CompanionStatus& status,
                                                                    WorkspaceRecord record, CloudAccess cloud = nullptr);
// Gives a claimed entry still marked as being sent its state back. Never throws.
QCoro::Task<void> releaseCompanionClaim(Workspace& workspace, CompanionStatus& status, CompanionPost post,
                                        CloudAccess cloud = nullptr);

// The phone's cancellations of a document, each in its own transaction; the first failure stops.
void applyCompanionCancellations(Workspace& workspace, const CompanionSchedule& schedule);
// Puts the draft of a cancelled entry back among the ready posts, when the entry is its current
// scheduling.
void applyCompanionCancellation(Workspace& workspace, const CompanionPost& post);

} // namespace quillmere::companion
