/*
 * Puts a draft into the posting queue at a chosen time. The asynchronous entry point fetches the
 * LinkedIn account where one is needed, then hands over to the synchronous one, which does its
 * checking and saving inside a single withChanges body. The checks run from the stored draft
 * through earlier attempts, video, platform needs and posting time to the slot itself, and a
 * refusal is thrown before the records are saved. TikTok takes a longer last step, because its
 * draft and consent record are written together.
 */
#include "scheduling/WorkspaceScheduling.h"

#include "media/WorkspaceMedia.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "accounts/ManagedSocialAccount.h"
#include "platform/secrets/SecretStore.h"
#include "publishing/PostVideo.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/XPostArticleLinks.h"
#include "model/XThreadText.h"
#include "scheduling/PostScheduling.h"
#include "scheduling/ScheduleReads.h"
#include "scheduling/ScheduleRecords.h"
#include "workspace/RecordLookup.h"

#include <QTimeZone>
#include <QUuid>

#include <algorithm>

namespace quillmere::scheduling {

namespace {

// Shared by two refusals: the stored draft no longer matches what the caller read, or it turned
// into a LinkedIn draft after the account was read.
const QString reopenMessage = QStringLiteral("Reopen the latest draft and add its post text before scheduling.");

} // namespace

// The first read is tied to this draft's id. The second takes no id, since the slot may be held by
// a different draft.
ScheduleReads::ScheduleReads(const Workspace& workspace, const QString& draftID)
    : attempts(workspace, [&] { return publishing::recordsNaming(workspace, draftID); })
    , slotHolders(workspace, slotHoldingPicks())
{
}

QCoro::Task<WorkspaceRecord> scheduleDraft(Workspace& workspace, SecretStore& secrets, WorkspaceRecord draft, QDateTime at,
                                           std::optional<SocialPublishPlan> tiktok,
                                           std::optional<LinkedInDestination> linkedin,
                                           std::optional<ManagedSocialAccount> linkedInAccount, bool customTime)
{
    workspace.requireDatabase();
    // The keyring read is awaited before the transaction begins; a transaction body never suspends.
    const std::optional<WorkspaceRecord> known = listedRecordOf(workspace, RecordKind::draft, draft.id());
    // Either copy naming LinkedIn is enough, because the caller's copy may be older than the
    // stored one. If the caller still has X and the store has LinkedIn, the account is read.
    const bool linkedInDraft = draft.platform() == SocialPlatform::linkedin
        || (known && known->platform() == SocialPlatform::linkedin);
    LinkedInAccountRead read{std::move(linkedInAccount), {}, false};
    // Kept apart from the account itself, so that "asked and found none" and "not asked" can be
    // told apart later and get different messages.
    read.looked = read.account || linkedInDraft;
    if (!read.account && linkedInDraft) {
        try {
            read.account = co_await social_account_keychain::savedAccount(secrets, QStringLiteral("linkedin"));
        } catch (...) {
            // Held back rather than thrown here, so the draft's own checks come first and a draft
            // that is not stored as LinkedIn is not refused for it.
            read.failure = std::current_exception();
        }
    }
    // The stored draft may have changed during the await. The copy looked up above only decided
    // whether to read the account; the next method looks the draft up again.
    co_return scheduleDraftNow(workspace, std::move(draft), std::move(at), std::move(tiktok), std::move(linkedin),
                               std::move(read), customTime);
}

WorkspaceRecord scheduleDraftNow(Workspace& workspace, WorkspaceRecord draft, QDateTime at,
                                 std::optional<SocialPublishPlan> tiktok, std::optional<LinkedInDestination> linkedin,
                                 LinkedInAccountRead read, bool customTime, const ScheduleReads* before)
{
    workspace.requireDatabase();
    const bool accountLooked = read.looked;
    const std::exception_ptr accountFailure = read.failure;
    const std::optional<ManagedSocialAccount>& account = read.account;
    // The draft's attempts and the drafts that may hold the slot, as the store finds them now, for
    // the checks inside.
    std::optional<ScheduleReads> own;
    // `own` is declared outside the transaction body so that this reference stays valid throughout
    // it. It is filled only when the caller brought no reads.
    const ScheduleReads& reads = before ? *before : own.emplace(workspace, draft.id());
    const ReadBeforeChanges& attempts = reads.attempts;
    const ReadBeforeChanges& slotHolders = reads.slotHolders;
    return workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::draft, draft.id());
        // The caller's copy serves only for its id and its update stamp. If it was read at 10:00
        // and the store says 10:05, someone edited in between and scheduling stops; from here on
        // the stored fields are used.
        if (!stored || (*stored)[RecordField::updatedAt] != draft[RecordField::updatedAt]
            || isOnItsWayOut(stored->scheduleState())
            || (*stored)[RecordField::content].trimmed().isEmpty())
            throw WorkspaceError(reopenMessage);
        WorkspaceRecord current = *stored;
        // Only a JSON true matches; a missing field or the text "true" does not.
        if (current.fields.value(RecordField::manualQuote) == QJsonValue(true))
            throw WorkspaceError(QStringLiteral("Open this quote draft in X to publish it."));
        const QList<WorkspaceRecord> receipts = publishing::publicationsOf(workspace, current.id(), attempts.current());
        if (std::any_of(receipts.cbegin(), receipts.cend(),
                        [](const WorkspaceRecord& receipt) { return blocksANewAttempt(receipt.publicationStatus()); }))
            throw WorkspaceError(QStringLiteral("Check this post in Publishing history before scheduling it again."));
        PostVideo::forDraft(current, workspace, media::videosFolder(workspace));

        const std::optional<SocialPlatform> platform = current.platform();
        if (platform == SocialPlatform::x) {
            const QString text = current[RecordField::content];
            // A thread is split into its posts so links are looked up post by post; other formats
            // count as one post.
            const QStringList posts = isThreadLike(current.postFormat())
                ? XThreadText::posts(text)
                : QStringList{text};
            const XPostArticleLinks links(current, posts, workspace);
            QSet<QString> pending;
            for (const WorkspaceRecord& article : links.articles()) {
                if (article.longFormState() != LongFormState::published)
                    pending.insert(article.id());
            }
            // An article that is not yet published stops an ordinary slot but not a custom time.
            // Past this point `pending` can hold ids only when customTime is set.
            if (!customTime && !pending.isEmpty())
                throw WorkspaceError(QStringLiteral("Use Publish together on X to send the draft article and its post."));
            links.resolve(posts, pending);
        }

        std::optional<QString> personalURN;
        if (platform == SocialPlatform::linkedin) {
            // The account was read before the transaction; a draft that only now turns out to be a
            // LinkedIn draft was changed since the caller read it.
            if (!accountLooked)
                throw WorkspaceError(reopenMessage);
            // This has to come before the missing-account check: a failed read also leaves the
            // account empty and would otherwise be reported as LinkedIn not being connected.
            if (accountFailure)
                std::rethrow_exception(accountFailure);
            if (!account)
                throw WorkspaceError(QStringLiteral("Connect LinkedIn and choose a destination before scheduling."));
            const LinkedInDestination destination = linkedin_pages::schedulingDestination(current, *account, linkedin);
            // Set before the slot check below, which takes `current` and so sees the destination
            // that will be saved.
            current.fields.insert(RecordField::linkedinDestination, destination.fields());
            personalURN = QStringLiteral("urn:li:person:") + account->id;
        }

        // The clock is read here, after any wait for the account, so that wait cannot eat into the
        // two minutes. At 10:00:00, a time of 10:01:59 is refused and 10:02:00 is accepted.
        const QDateTime now = workspace.now();
        if (at < now.addSecs(120))
            throw WorkspaceError(QStringLiteral("Choose a posting time at least two minutes from now."));
        // Occupancy is judged in this computer's time zone. customTime goes into the check as well
        // as choosing the message.
        if (post_scheduling::occupyingPost(at, current, slotHolders.currentOrListed(), QTimeZone::systemTimeZone(), personalURN,
                                          customTime))
            throw WorkspaceError(customTime
                                     ? QStringLiteral("This destination already has a post at that minute. Choose another time.")
                                     : QStringLiteral("Choose another open posting time for this platform."));

        // Built on the existing schedule so its other keys survive. Queuing again replaces the
        // slot, status and revision and clears the old error, but keeps the first pickedAt. The
        // revision is a new UUID each time, so it differs even for an unchanged slot.
        QJsonObject schedule = current.schedule();
        schedule.insert(RecordField::slotAt, workspaceTimestamp(at));
        schedule.insert(QStringLiteral("companionRevision"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        schedule.insert(RecordField::status, rawValue(ScheduleStatus::queued));
        schedule.insert(RecordField::error, QString());
        if (!schedule.contains(RecordField::pickedAt))
            schedule.insert(RecordField::pickedAt, workspaceTimestamp(now));

        // Other platforms need no consent record and finish here, with the new schedule as the
        // last change to the draft.
        if (platform != SocialPlatform::tiktok) {
            current.fields.insert(RecordField::schedule, schedule);
            return workspace.saveCurrent(current, workspace.requireDatabase(), true);
        }

        // The review must belong to this draft at its stored revision, with consent given. It is
        // compared before markUpdated below, which sets a new stamp.
        if (!tiktok || !tiktok->tiktok || !tiktok->tiktok->consent || tiktok->revision != current[RecordField::updatedAt]
            || tiktok->draftID != current.id() || tiktok->platform != SocialPlatform::tiktok)
            throw WorkspaceError(QStringLiteral("Review TikTok’s privacy, caption and consent before scheduling."));
        const TikTokReviewOptions& options = *tiktok->tiktok;
        // The reviewed caption becomes the draft's text, so the queued draft carries what was
        // agreed to. A title is taken over only for image posts, and an empty one leaves the
        // draft's title alone.
        current.setText(RecordField::content, options.caption);
        if (current.postFormat() == PostFormat::image && !options.title.isEmpty())
            current.setText(RecordField::title, options.title);
        // Must precede the consent record, whose draftRevision copies this new stamp. Done later,
        // the consent would name a revision the saved draft no longer has.
        current.markUpdated(workspace.now());
        current.fields.insert(RecordField::schedule, schedule);

        WorkspaceRecord consent = WorkspaceRecord::newRecord(RecordKind::tiktokConsent, current.projectID(), workspace.now());
        // Derived from the draft's id, so scheduling again yields the same id: draft "d1" gives
        // "tiktok-consent:d1".
        consent.setText(RecordField::id, QStringLiteral("tiktok-consent:") + current.id());
        consent.setText(RecordField::draftId, current.id());
        consent.setText(RecordField::accountId, tiktok->accountID);
        // Copied from the schedule instead of formatted again, so both records hold the identical
        // text.
        consent.setText(RecordField::slotAt, schedule.value(RecordField::slotAt).toString());
        consent.setText(QStringLiteral("draftRevision"), current[RecordField::updatedAt]);
        consent.setText(QStringLiteral("imageURL"), tiktok->publicImage.value_or(QString()));
        consent.fields.insert(QStringLiteral("options"), options.toJson());
        // Both records go in one put, with the draft first because the first result is what the
        // caller gets back.
        return workspace.put(QList<WorkspaceRecord>{current, consent}).constFirst();
    });
}

} // namespace quillmere::scheduling
