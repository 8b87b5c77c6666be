/*
 * Keeps the schedule document in the companion store in step with the workspace and brings the
 * phone's cancellations back to the drafts. Syncing, switching and transferring run as bodies
 * inside withCompanionSync, which holds the publication lease, marks the status busy and turns a
 * failure into the status's error. A sync snapshots the mirrored records, changes the document in
 * the store's update callback, then applies the cancellations found in the copy that update
 * returns. Setup is marked pending before the document is written and cleared afterwards, so a
 * later sync can finish an interrupted one. Claiming and releasing one post work outside that
 * wrapper.
 */
#include "companion/SchedulePass.h"

#include "base/Error.h"
#include "companion/CompanionMirror.h"
#include "companion/CompanionStatus.h"
#include "model/ScheduleStatus.h"
#include "publishing/PublishedPostFeed.h"
#include "workspace/ListedRecord.h"
#include "workspace/PublicationLease.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QJsonObject>

namespace quillmere::companion {

namespace {

using Code = CompanionScheduleError::Code;

// The store an operation works on, and the computer's own store when it is that one.
struct Cloud {
    // The document is read and changed through this one, whichever store it is.
    CloudAccess access;
    // Null when the caller handed in the access; the shared library is then left alone, since
    // clearing it needs the concrete store.
    std::shared_ptr<CloudScheduleStore> own;
};

// A store handed in wins and skips the entitlement check. Otherwise both members point to the same
// new store, which runs on the workspace's clock.
Cloud resolve(const Workspace& workspace, CloudAccess given)
{
    if (given)
        return {std::move(given), nullptr};
    if (!CloudScheduleStore::hasEntitlement())
        throw CompanionScheduleError(Code::cloudUnavailable);
    auto own = std::make_shared<CloudScheduleStore>(workspace.clock());
    return {own, own};
}

QJsonValue storedAccount(const Workspace& workspace) { return workspace.settings().value(CompanionSetting::accountKey); }

// The account of the current store, checked against the one sync is tied to.
QCoro::Task<QString> verifiedCompanionAccount(QJsonValue stored, CloudAccess cloud, bool allowSetup)
{
    // Parameters of this coroutine are taken by value, so they live in its frame and stay valid
    // across the suspension.
    QCoro::Task<QString> asking = cloud->accountKey();
    const QString current = co_await std::move(asking);
    // Once an account is stored it must match exactly, even during setup; allowSetup matters only
    // when none is stored. turnOffHere stores null, which is not a string, so the next switch-on
    // may tie sync to a different account.
    if (stored.isString()) {
        if (stored.toString() != current)
            throw CompanionScheduleError(Code::accountChanged);
        co_return current;
    }
    if (!allowSetup)
        throw CompanionScheduleError(Code::missing);
    co_return current;
}

// Offers a transfer when the stored document belongs to another workspace; true when it did.
QCoro::Task<bool> offerTransferIfNeeded(CompanionStatus& status, QUuid id, QString account, CloudAccess cloud)
{
    QCoro::Task<std::optional<CompanionSchedule>> loading = cloud->load(account);
    const std::optional<CompanionSchedule> stored = co_await std::move(loading);
    // No document, or one that already carries this workspace's id, leaves nothing to transfer and
    // the caller may go on.
    if (!stored || stored->workspaceID == id)
        co_return false;
    // The offer records both the previous workspace and the account; transferBody later requires
    // the same pair before it acts.
    status.setCompanionTransfer(CompanionTransfer{stored->workspaceID, account});
    co_return true;
}

// Ties sync to the account and marks setup pending in one transaction, before the store is
// written. If that write fails, these settings remain and the next syncBody takes its pending
// path. A transfer passes pausePosting to turn automatic posting off; a plain switch-on leaves
// that setting as it is.
void beginCompanionSetup(Workspace& workspace, const QString& account, bool pausePosting)
{
    workspace.withChanges([&] {
        workspace.set(QString(CompanionSetting::accountKey), account);
        workspace.set(QString(CompanionSetting::setupPending), true);
        workspace.set(QString(CompanionSetting::sharing), true);
        if (pausePosting)
            workspace.set(QString(CompanionSetting::autoPost), false);
    });
}

// What the phone's schedule shows: the upcoming posts and what went out, of the records mirrored.
struct Mirrored {
    QList<CompanionPost> posts;
    QList<CompanionPublication> published;
};

// Both lists come from a single read of the records, so the upcoming posts and the published
// entries describe the same moment.
Mirrored mirrored(const Workspace& workspace)
{
    const QList<WorkspaceRecord> records = mirroredRecords(workspace);
    return {companionPosts(workspace, records), publishing::PublishedPostFeed::entries(records)};
}

// The pass keeps a document as stored when it says what the new one would, and is fresh.
bool unchanged(const CompanionSchedule& stored, const CompanionSchedule& next, const QDateTime& now)
{
    // The time is judged by age, not compared with the new document's, as otherwise a later pass
    // would see a difference with the same content. An invalid time forces a write. A stored time
    // ten seconds ahead of now gives -10, which still counts as fresh.
    return stored.sharing == next.sharing && stored.posts == next.posts && stored.published == next.published
        && stored.hasOlderPublications == next.hasOlderPublications && stored.updatedAt.isValid()
        && stored.updatedAt.secsTo(now) < scheduleRefreshAge.count();
}

QCoro::Task<void> syncBody(Workspace& workspace, CompanionStatus& status, CloudAccess given)
{
    const QUuid id = companionWorkspaceID(workspace, false);
    // Taken before the first suspension, so the update callback works from a fixed snapshot, not
    // from records that change while the store answers.
    const Mirrored mirror = mirrored(workspace);
    const bool pending = companionSetupPending(workspace.settings());
    const Cloud cloud = resolve(workspace, std::move(given));
    const QString account = companionAccountKey(workspace.settings());
    // An unfinished setup looks for another workspace's document again, before anything is
    // written. When one is found, the pass ends with the offer standing and setup still pending.
    if (pending) {
        QCoro::Task<bool> offering = offerTransferIfNeeded(status, id, account, cloud.access);
        const bool offered = co_await std::move(offering);
        if (offered)
            co_return;
    }
    const QDateTime now = workspace.now();
    QCoro::Task<CompanionSchedule> updating = cloud.access->update(id, pending, account, [&](CompanionSchedule& document) {
        // Outside setup, a document that says sharing is off is not switched back on by a sync;
        // the pass fails instead. During setup the flag may still be false, because this very
        // update is what sets it.
        if (!document.sharing && !pending)
            throw CompanionScheduleError(Code::missing);
        // The new state is built on a copy, so that the document can stay exactly as it was when
        // the comparison finds nothing worth writing.
        CompanionSchedule next = document;
        next.sharing = true;
        next.mirror(mirror.posts, now, true);
        next.setPublished(mirror.published);
        if (!unchanged(document, next, now))
            document = std::move(next);
    });
    const CompanionSchedule stored = co_await std::move(updating);
    // Works from the document as the update returned it, so a cancellation the phone stored since
    // the last pass reaches its draft in this one.
    applyCompanionCancellations(workspace, stored);
    // Cleared only after the update and the cancellations have succeeded. A failure before this
    // point leaves setup pending for the next pass.
    if (pending)
        workspace.set(QString(CompanionSetting::setupPending), false);
    status.setCompanionTransfer(std::nullopt);
    status.setCompanionLastSync(workspace.now());
}

// Checks the account and looks for another workspace's document before writing any sharing
// setting. An offered transfer therefore ends the switch-on with sharing still as it was, and the
// choice passes to transferCompanionSchedule.
QCoro::Task<void> switchOn(Workspace& workspace, CompanionStatus& status, Cloud cloud)
{
    QCoro::Task<QString> verifying = verifiedCompanionAccount(storedAccount(workspace), cloud.access, true);
    const QString account = co_await std::move(verifying);
    const QUuid id = companionWorkspaceID(workspace, true);
    QCoro::Task<bool> offering = offerTransferIfNeeded(status, id, account, cloud.access);
    const bool offered = co_await std::move(offering);
    if (offered)
        co_return;
    status.setCompanionTransfer(std::nullopt);
    // Written ahead of the update on purpose: if the store fails now, sharing is on with setup
    // pending, and an ordinary sync completes the work.
    beginCompanionSetup(workspace, account, false);
    const Mirrored mirror = mirrored(workspace);
    const QDateTime now = workspace.now();
    // Unlike a sync, this writes without comparing, since the sharing flag has to be set whatever
    // the document held.
    QCoro::Task<CompanionSchedule> updating = cloud.access->update(id, true, account, [&](CompanionSchedule& document) {
        document.sharing = true;
        document.mirror(mirror.posts, now, true);
        document.setPublished(mirror.published);
    });
    const CompanionSchedule stored = co_await std::move(updating);
    applyCompanionCancellations(workspace, stored);
    workspace.set(QString(CompanionSetting::setupPending), false);
    status.setCompanionLastSync(workspace.now());
}

// No store this computer can use: none at all, or one refused because it is not private.
bool noStore(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CompanionScheduleError& error) {
        return error.code() == Code::cloudUnavailable;
    } catch (const CloudError& error) {
        return error.code() == CloudErrorCode::permissionFailure;
    } catch (...) {
        return false;
    }
}

// Runs after clearStore, which still needs the stored account and the pending mark. The settings
// change together, so no reader finds sharing off with the old account still tied.
void turnOffHere(Workspace& workspace, CompanionStatus& status)
{
    workspace.withChanges([&] {
        workspace.set(QString(CompanionSetting::sharing), false);
        workspace.set(QString(CompanionSetting::librarySharing), false);
        workspace.set(QString(CompanionSetting::setupPending), false);
        workspace.set(QString(CompanionSetting::accountKey), QJsonValue::Null);
    });
    status.setCompanionTransfer(std::nullopt);
}

// What a switch-off could not clear in the companion store.
enum class LeftInStore { nothing, schedule, library, both };

QString leftInStoreSentence(LeftInStore left)
{
    switch (left) {
    case LeftInStore::nothing:
        break;
    case LeftInStore::schedule:
        return QStringLiteral("Sync is off on this computer, but the phone\u2019s schedule in the companion store "
                              "couldn\u2019t be cleared.");
    case LeftInStore::library:
        return QStringLiteral("Sync is off on this computer, but the shared library copies in the companion store "
                              "couldn\u2019t be cleared.");
    case LeftInStore::both:
        break;
    }
    // Serves as the general sentence for both; sharingBody does not ask for a sentence when
    // nothing is left.
    return QStringLiteral("Sync is off on this computer, but the companion store couldn\u2019t be cleared.");
}

// Tells the phone that sync is off and clears the shared library copies, as far as the store lets
// it; what it could not clear is the answer.
QCoro::Task<LeftInStore> clearStore(Workspace& workspace, Cloud cloud)
{
    QString account;
    try {
        QCoro::Task<QString> verifying = verifiedCompanionAccount(storedAccount(workspace), cloud.access, false);
        account = co_await std::move(verifying);
    } catch (...) {
        // A failure that means no usable store goes up to sharingBody, which then turns sync off
        // without a message. After other failures, such as a changed account, neither part of the
        // store is touched, so both are reported.
        if (noStore(std::current_exception()))
            throw;
        co_return LeftInStore::both;
    }
    const QUuid id = companionWorkspaceID(workspace, false);
    bool scheduleLeft = false;
    try {
        // Cancelled posts stay in the document while the others go, so the returned copy still
        // carries the phone's cancellations to the drafts below.
        QCoro::Task<CompanionSchedule> updating = cloud.access->update(id, false, account, [](CompanionSchedule& document) {
            document.sharing = false;
            document.posts.removeIf([](const CompanionPost& post) { return post.state != CompanionPost::State::cancelled; });
            document.setPublished({});
        });
        const CompanionSchedule stored = co_await std::move(updating);
        applyCompanionCancellations(workspace, stored);
    } catch (const CompanionScheduleError& error) {
        // A document that was never written while setup was pending has nothing to clear.
        scheduleLeft = !(error.code() == Code::missing && companionSetupPending(workspace.settings()));
        if (noStore(std::current_exception()))
            throw;
    } catch (...) {
        if (noStore(std::current_exception()))
            throw;
        scheduleLeft = true;
    }
    bool libraryLeft = false;
    // The shared library copies go only once the schedule says sync is off, so that the phone
    // never reads a schedule that is on beside a library that is gone.
    if (cloud.own && !scheduleLeft) {
        try {
            QCoro::Task<void> clearing = cloud.own->clearLibrary(id, account);
            co_await std::move(clearing);
        } catch (...) {
            libraryLeft = true;
        }
    }
    // A schedule that could not be cleared also kept the library from being tried, so with the
    // computer's own store the answer is both. With a store handed in, the library was never in
    // question and only the schedule is named.
    if (scheduleLeft)
        co_return cloud.own ? LeftInStore::both : LeftInStore::schedule;
    co_return libraryLeft ? LeftInStore::library : LeftInStore::nothing;
}

QCoro::Task<void> sharingBody(Workspace& workspace, CompanionStatus& status, bool on, CloudAccess given)
{
    if (on) {
        // When switching on, a missing store is an error that goes straight to the caller, before
        // any setting changes.
        const Cloud cloud = resolve(workspace, std::move(given));
        QCoro::Task<void> switching = switchOn(workspace, status, cloud);
        co_await std::move(switching);
        co_return;
    }
    // Sync always turns off here, whatever the companion store holds or refuses: left on, it
    // would have every publishing claim refused. With no store on this computer, or one refused as
    // not private, there is nothing the phone can be told, and a refused store is left untouched;
    // otherwise what could not be cleared there is said.
    LeftInStore left = LeftInStore::nothing;
    try {
        const Cloud cloud = resolve(workspace, std::move(given));
        QCoro::Task<LeftInStore> clearing = clearStore(workspace, cloud);
        left = co_await std::move(clearing);
    } catch (...) {
        if (!noStore(std::current_exception()))
            left = LeftInStore::both;
    }
    // Reached on success and on failure alike, because the handler above swallows what was thrown.
    turnOffHere(workspace, status);
    // Thrown only after the local switch-off is stored. withCompanionSync shows the sentence as
    // the status's error, and sync stays off.
    if (left != LeftInStore::nothing)
        throw Error(leftInStoreSentence(left));
}

QCoro::Task<void> transferBody(Workspace& workspace, CompanionStatus& status, CompanionTransfer transfer, CloudAccess given)
{
    // The offer accepted must be the one the status holds now. If a later pass replaced or
    // withdrew it, the transfer stops before the store is contacted.
    if (status.companionTransfer() != transfer)
        throw CompanionScheduleError(Code::changed);
    const Cloud cloud = resolve(workspace, std::move(given));
    QCoro::Task<QString> verifying = verifiedCompanionAccount(storedAccount(workspace), cloud.access, true);
    const QString account = co_await std::move(verifying);
    // The stored account may be unset here, in which case the check above accepts the current one;
    // this ties the transfer to the account the offer was made for.
    if (account != transfer.accountKey)
        throw CompanionScheduleError(Code::accountChanged);
    const QUuid newID = companionWorkspaceID(workspace, true);
    // Automatic posting is paused before the document changes hands. If the update then fails,
    // setup stays pending, and a sync that still finds the previous workspace's document offers
    // the transfer again.
    beginCompanionSetup(workspace, account, true);
    const Mirrored mirror = mirrored(workspace);
    const QDateTime now = workspace.now();
    QCoro::Task<CompanionSchedule> updating =
        cloud.access->update(transfer.previousWorkspace, false, account, [&](CompanionSchedule& document) {
            // Claims are stamped into the document's time; a send still marked after a long
            // silence belongs to a workspace that stopped while sending, and would otherwise
            // block every transfer for ever.
            const bool silent = !document.updatedAt.isValid()
                || document.updatedAt.secsTo(now) >= std::chrono::seconds(abandonedSendAge).count();
            // A document without a valid time, or exactly as old as the limit, counts as silent.
            // Its sending posts go back to queued before the transfer is worked out; in a more
            // recent document they keep their state.
            if (silent) {
                for (CompanionPost& post : document.posts) {
                    if (post.state == CompanionPost::State::sending)
                        post.state = CompanionPost::State::queued;
                }
            }
            CompanionSchedule next = document.transferred(newID, mirror.posts, now);
            next.setPublished(mirror.published);
            document = std::move(next);
        });
    const CompanionSchedule stored = co_await std::move(updating);
    // The previous workspace's shared library goes only once the schedule is this workspace's.
    if (cloud.own) {
        QCoro::Task<void> clearing = cloud.own->clearLibrary(transfer.previousWorkspace, account);
        co_await std::move(clearing);
    }
    applyCompanionCancellations(workspace, stored);
    workspace.set(QString(CompanionSetting::setupPending), false);
    status.setCompanionTransfer(std::nullopt);
    status.setCompanionLastSync(workspace.now());
}

} // namespace

QString cancelledFromPhoneSentence() { return QStringLiteral("Cancelled from a mobile device."); }

// Runs one body at a time. A call made while busy returns without running it and without an error,
// and an exception from the body ends up in the status, not with the caller.
QCoro::Task<void> withCompanionSync(Workspace& workspace, CompanionStatus& status, std::function<QCoro::Task<void>()> body)
{
    if (status.companionBusy())
        co_return;
    // No suspension lies between the check and this line, so a second call on the same thread
    // cannot slip in between them.
    status.setCompanionBusy(true);
    std::optional<PublicationLease> lease;
    std::optional<QString> failure;
    try {
        // The lease comes before catching up, so the body starts from records and settings read
        // while this pass already holds it.
        lease.emplace(workspace.claimPublication());
        workspace.catchUp();
        QCoro::Task<void> running = body();
        co_await std::move(running);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    // Also clears the error of an earlier pass, since a body that succeeds leaves the failure
    // empty.
    status.setCompanionError(failure);
    // Released before the busy mark is taken down, so that whoever reacts to the mark by starting
    // a pass does not meet this one's lease.
    lease.reset();
    status.setCompanionBusy(false);
}

QCoro::Task<void> syncCompanion(Workspace& workspace, CompanionStatus& status, CloudAccess cloud)
{
    if (!companionSharing(workspace.settings()) || status.companionBusy())
        co_return;
    // The lambda is a plain function that returns the body's task. The captured store is copied
    // into the body's own parameter and so does not depend on the lambda while suspended.
    QCoro::Task<void> running =
        withCompanionSync(workspace, status, [&workspace, &status, cloud] { return syncBody(workspace, status, cloud); });
    co_await std::move(running);
}

QCoro::Task<void> setCompanionSharing(Workspace& workspace, CompanionStatus& status, bool on, CloudAccess cloud)
{
    // Returns without a change or an error while the status marks the library as busy, because
    // switching off may clear the shared library.
    if (status.companionLibraryBusy())
        co_return;
    QCoro::Task<void> running = withCompanionSync(
        workspace, status, [&workspace, &status, on, cloud] { return sharingBody(workspace, status, on, cloud); });
    co_await std::move(running);
}

QCoro::Task<void> transferCompanionSchedule(Workspace& workspace, CompanionStatus& status, CompanionTransfer transfer,
                                            CloudAccess cloud)
{
    // Held back by library work as a switch is, because the transfer clears the previous
    // workspace's library copies.
    if (status.companionLibraryBusy())
        co_return;
    QCoro::Task<void> running = withCompanionSync(workspace, status, [&workspace, &status, transfer, cloud] {
        return transferBody(workspace, status, transfer, cloud);
    });
    co_await std::move(running);
}

// Marks a post as being sent in the shared document before it goes out. An empty answer means
// there was nothing to claim: sharing is off, or the record yields no companion post. A refusal is
// thrown, so an empty answer never stands for one.
QCoro::Task<std::optional<CompanionPost>> claimCompanionPublication(Workspace& workspace, CompanionStatus& status,
                                                                    WorkspaceRecord record, CloudAccess given)
{
    if (!companionSharing(workspace.settings()))
        co_return std::nullopt;
    const std::optional<CompanionPost> post = companionPost(workspace, record);
    if (!post)
        co_return std::nullopt;
    const QUuid id = companionWorkspaceID(workspace, false);
    const Cloud cloud = resolve(workspace, std::move(given));
    std::optional<QString> refusal;
    bool cancelled = false;
    try {
        const QString account = companionAccountKey(workspace.settings());
        const QDateTime now = workspace.now();
        QCoro::Task<CompanionSchedule> updating = cloud.access->update(id, false, account, [&](CompanionSchedule& document) {
            document.claim(*post);
            // The claim's time tells a later transfer whether this send may still be running.
            document.updatedAt = now;
        });
        co_await std::move(updating);
    } catch (const CompanionScheduleError& error) {
        // A cancellation is kept apart from other refusals: it is applied to the draft and thrown
        // under its own code, without setting an error on the status.
        cancelled = error.code() == Code::cancelled;
        refusal = errorDescription(error);
    } catch (const std::exception& error) {
        refusal = errorDescription(error);
    }
    if (cancelled) {
        applyCompanionCancellation(workspace, *post);
        throw CompanionScheduleError(Code::cancelled);
    }
    // Other failures reach the caller under one code with the original text, which the status
    // shows too.
    if (refusal) {
        status.setCompanionError(refusal);
        throw CompanionScheduleError(Code::cloudUnavailable, *refusal);
    }
    // The claim was made from a const post, so the state returned is the one from before the
    // claim; releaseCompanionClaim can put it back.
    co_return post;
}

// Undoes a claim as far as the store allows. A failure is only noted on the status and not thrown,
// so the entry may stay marked as sending.
QCoro::Task<void> releaseCompanionClaim(Workspace& workspace, CompanionStatus& status, CompanionPost post, CloudAccess given)
{
    try {
        const QUuid id = companionWorkspaceID(workspace, false);
        const QString account = companionAccountKey(workspace.settings());
        const Cloud cloud = resolve(workspace, std::move(given));
        QCoro::Task<CompanionSchedule> updating = cloud.access->update(id, false, account, [&post](CompanionSchedule& document) {
            for (CompanionPost& entry : document.posts) {
                // Both id and revision must match, so a newer revision of the same post is not
                // touched.
                if (entry.id == post.id && entry.revision == post.revision) {
                    // Only a send still marked is put back; an entry that has moved on, for
                    // instance to cancelled, keeps its state.
                    if (entry.state == CompanionPost::State::sending)
                        entry.state = post.state;
                    return;
                }
            }
        });
        co_await std::move(updating);
    } catch (const std::exception& error) {
        status.setCompanionError(errorDescription(error));
    }
}

// Each cancelled entry gets a transaction of its own, and entries without a matching draft are
// passed over.
void applyCompanionCancellations(Workspace& workspace, const CompanionSchedule& schedule)
{
    for (const CompanionPost& post : schedule.posts) {
        if (post.state == CompanionPost::State::cancelled)
            applyCompanionCancellation(workspace, post);
    }
}

void applyCompanionCancellation(Workspace& workspace, const CompanionPost& post)
{
    workspace.withChanges([&] {
        // The draft the entry names, read by its id: a claim never reads every record for it.
        const std::optional<WorkspaceRecord> record = listedRecordOf(workspace, RecordKind::draft, post.id);
        if (!record)
            return;
        const std::optional<CompanionPost> current = companionPost(workspace, *record);
        // The cancellation holds for the revision it names. If the draft now yields another
        // revision, or no post at all, it stays as it is.
        if (!current || current->revision != post.revision)
            return;
        WorkspaceRecord draft = *record;
        // Starts from the stored schedule, so its other fields survive. The draft itself is kept:
        // it loses its slot, returns to ready and carries the sentence that says why.
        QJsonObject schedule = draft.schedule();
        schedule.insert(RecordField::slotAt, QString());
        schedule.insert(RecordField::status, rawValue(ScheduleStatus::ready));
        schedule.insert(RecordField::error, cancelledFromPhoneSentence());
        draft.fields.insert(RecordField::schedule, schedule);
        workspace.save(draft);
    });
}

} // namespace quillmere::companion
