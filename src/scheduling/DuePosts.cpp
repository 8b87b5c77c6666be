/*
 * Publishes queued drafts whose slot has come while automatic posting is on. runDuePosts()
 * collects them, earliest slot first, and takes them one at a time: a draft is handed to the
 * writer, marked as missed, or sent through publishOne(), whose exception decides whether it stays
 * queued or becomes failed. updateDueDraft() changes a draft only if it is still queued and
 * unedited. The setting is read again between steps, because it can change while the coroutine
 * waits.
 */
#include "scheduling/DuePosts.h"

#include "accounts/LinkedInDestination.h"
#include "base/Logging.h"
#include "model/CompanionSchedule.h"
#include "model/ScheduleDate.h"
#include "publishing/PublishingQueue.h"
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/XPostArticleLinks.h"
#include "publishing/x/XArticlePost.h"
#include "records/SchedulingStatus.h"
#include "scheduling/ScheduleRecords.h"
#include "workspace/ListedRecord.h"
#include "workspace/PublicationLease.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonObject>

#include <algorithm>

namespace quillmere::scheduling {

namespace {

using Reason = ScheduleReminder::Reason;

bool autoPostOn(const Workspace& workspace) { return lookup::isOn(workspace.settings(), QStringLiteral("autoPost")); }

// Ends the pass's running state however the pass ends.
struct RunningFlag {
    // Held by reference, so the status object has to outlive the pass.
    SchedulingStatus& status;
    explicit RunningFlag(SchedulingStatus& s)
        : status(s)
    {
        status.setRunningDuePosts(true);
    }
    ~RunningFlag() { status.setRunningDuePosts(false); }
};

// A due draft with its parsed slot. It holds its own copy of the record, so the workspace's list
// may change while earlier drafts are being published.
struct DueEntry {
    WorkspaceRecord draft;
    QDateTime slot;
};

// An error that means only that the post cannot go out at this moment.
bool onlyNotNow(const std::exception_ptr& failure)
{
    // The type can only be learned by throwing the stored exception again. True keeps the draft
    // queued for a later pass; anything not named here counts as a real failure.
    try {
        std::rethrow_exception(failure);
    } catch (const PublicationLeaseBusy&) {
        return true;
    } catch (const CompanionScheduleError&) {
        return true;
    } catch (const publishing::PublishingLaneHeld&) {
        return true;
    } catch (const publishing::PublishingTurnCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString sentence(const std::exception_ptr& failure)
{
    // Turns a failure into the text stored with the draft; something thrown that is not a
    // std::exception gets a general sentence.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return errorDescription(error);
    } catch (...) {
        return QStringLiteral("Publishing failed.");
    }
}

// The draft's consent record, matched on the draft, its revision and its slot as exact text; the
// first of records() (newest row first). Before the lists are read, the store finds the records
// whose text names the draft, so that the look never reads every record.
std::optional<WorkspaceRecord> consentFor(const Workspace& workspace, const WorkspaceRecord& draft)
{
    const QString slot = draft.schedule().value(RecordField::slotAt).toString();
    const std::optional<QList<WorkspaceRecord>> naming = publishing::recordsNaming(workspace, draft.id());
    for (const WorkspaceRecord& record : naming ? *naming : workspace.records()) {
        // The draft's updatedAt serves as its revision, so a consent given before a later edit, or
        // for another slot, no longer matches.
        if (record.kind == RecordKind::tiktokConsent && record[RecordField::draftId] == draft.id()
            && record[QStringLiteral("draftRevision")] == draft[RecordField::updatedAt]
            && record[RecordField::slotAt] == slot)
            return record;
    }
    return std::nullopt;
}

// Tells whether the stored draft is already marked failed for the slot this pass was working on. A
// draft that has since been moved to another slot does not count.
bool failedForSlot(const Workspace& workspace, const WorkspaceRecord& draft)
{
    const QJsonValue slot = draft.schedule().value(RecordField::slotAt);
    const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::draft, draft.id());
    return stored && stored->scheduleState() == ScheduleStatus::failed
        && stored->schedule().value(RecordField::slotAt) == slot;
}

// The slot of a queued draft; nothing for any other record or an unreadable slot.
std::optional<QDateTime> queuedSlot(const WorkspaceRecord& record)
{
    if (record.kind != RecordKind::draft || record.scheduleState() != ScheduleStatus::queued)
        return std::nullopt;
    const QJsonValue slotText = record.schedule().value(RecordField::slotAt);
    if (!slotText.isString())
        return std::nullopt;
    return scheduleDate(slotText.toString());
}

// autoPostOff means the review went through but the setting was off by then, so nothing was
// published and the draft keeps its state.
enum class Published { done, autoPostOff };

// Publishes one draft automatically; throws the failure.
QCoro::Task<Published> publishOne(Workspace& workspace, DuePostPublisher& publisher, const WorkspaceRecord& draft)
{
    // The steps run in order: linked X articles, the destination or consent the platform needs,
    // the review, a last look at the setting, and the publishing. Each missing requirement throws
    // before the review, so nothing has been sent at that point.
    const std::optional<SocialPlatform> platform = draft.platform();
    if (platform == SocialPlatform::x) {
        const XPostArticleLinks links(draft, publishing::xDraftPosts(draft), workspace);
        const QList<WorkspaceRecord> articles = links.articles();
        // One linked article not yet published is enough to take the path that sends articles and
        // post together.
        const bool pending = std::any_of(articles.begin(), articles.end(), [](const WorkspaceRecord& article) {
            return article[RecordField::state] != QLatin1String("published");
        });
        if (pending) {
            if (!publisher.publishWithArticles)
                throw WorkspaceError(QStringLiteral("Quillmere couldn\u2019t publish this X post with its X articles."));
            QCoro::Task<std::optional<WorkspaceRecord>> publishing = publisher.publishWithArticles(draft);
            const std::optional<WorkspaceRecord> published = co_await std::move(publishing);
            // No record back means the publisher found no article that must go first, so the post
            // goes on through the ordinary review below.
            if (published)
                co_return Published::done;
        }
    }
    if (platform == SocialPlatform::linkedin
        && !LinkedInDestination::fromFields(draft.fields.value(RecordField::linkedinDestination)))
        throw WorkspaceError(due_posts::linkedInSentence);

    SocialPublishOptions options;
    QString expectedAccount;
    if (platform == SocialPlatform::tiktok) {
        const std::optional<WorkspaceRecord> consent = consentFor(workspace, draft);
        // A consent record without options counts as no consent, while options that are not an
        // object get their own message below.
        if (!consent || !consent->fields.contains(QStringLiteral("options")))
            throw WorkspaceError(due_posts::tikTokConsentSentence);
        const QJsonValue stored = consent->fields.value(QStringLiteral("options"));
        if (!stored.isObject())
            throw WorkspaceError(QStringLiteral("The saved TikTok choices couldn\u2019t be read."));
        options.tiktok = TikTokReviewOptions::fromJson(stored.toObject());
        options.imageURL = (*consent)[QStringLiteral("imageURL")];
        // Kept for comparison after the review, which is what reports the account the post would
        // really go to.
        expectedAccount = (*consent)[RecordField::accountId];
    }
    SocialPublishPlan plan = co_await publisher.review(draft, options);
    // Consent was given for one account; if another is connected by now, the post must not go out
    // under it.
    if (platform == SocialPlatform::tiktok && plan.accountID != expectedAccount)
        throw WorkspaceError(due_posts::tikTokAccountSentence);
    // The review may have taken a while, so the setting is read once more at the last point where
    // stopping costs nothing.
    if (!autoPostOn(workspace))
        co_return Published::autoPostOff;
    co_await publisher.publish(std::move(plan));
    co_return Published::done;
}

} // namespace

namespace {

// Publishes the X articles the post links and then the post, automatically; none when the engine
// finds no article that has to go out first.
QCoro::Task<std::optional<WorkspaceRecord>> publishXPostWithArticles(std::shared_ptr<publishing::SocialPublisher> publisher,
                                                                     WorkspaceRecord draft)
{
    // The publisher is taken by value, so the coroutine keeps it alive across both waits.
    QCoro::Task<std::optional<publishing::XArticlePostReview>> reviewing = publisher->reviewXArticlePost(std::move(draft));
    std::optional<publishing::XArticlePostReview> reviewed = co_await std::move(reviewing);
    if (!reviewed)
        co_return std::nullopt;
    QCoro::Task<WorkspaceRecord> publishing = publisher->publishXArticlePost(std::move(*reviewed), true);
    WorkspaceRecord record = co_await std::move(publishing);
    co_return record;
}

} // namespace

DuePostPublisher DuePostPublisher::of(std::shared_ptr<publishing::SocialPublisher> publisher)
{
    // Each operation holds a shared pointer to the publisher, which therefore lives at least as
    // long as the operations do.
    DuePostPublisher operations;
    operations.review = [publisher](WorkspaceRecord draft, SocialPublishOptions options) {
        return publisher->review(std::move(draft), std::move(options));
    };
    operations.publish = [publisher](SocialPublishPlan plan) { return publisher->publish(std::move(plan), true, false); };
    operations.publishWithArticles = [publisher](WorkspaceRecord draft) {
        return publishXPostWithArticles(publisher, std::move(draft));
    };
    return operations;
}

// Returns true only when the new state was written. False means the draft is gone, no longer
// queued or edited since the pass read it; errors while saving are thrown to the caller.
bool updateDueDraft(Workspace& workspace, const WorkspaceRecord& draft, const QString& state, const QString& error)
{
    // What is stored now, by this process or another; the draft is read by its id.
    workspace.catchUp();
    // If the pass read a draft with one updatedAt and an edit has stored another since, the edit
    // wins and nothing is written here.
    const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::draft, draft.id());
    if (!stored || stored->scheduleState() != ScheduleStatus::queued
        || (*stored)[RecordField::updatedAt] != draft[RecordField::updatedAt])
        return false;
    // Starts from the stored record, not the caller's copy, and replaces only the status and error
    // inside the schedule; the slot stays.
    WorkspaceRecord current = *stored;
    QJsonObject schedule = current.schedule();
    schedule.insert(RecordField::status, state);
    schedule.insert(RecordField::error, error);
    current.fields.insert(RecordField::schedule, schedule);
    // A schedule change: the save rules that take a changed post off its slot do not apply.
    workspace.withChanges([&] { return workspace.saveCurrent(current, workspace.requireDatabase(), true); });
    return true;
}

QCoro::Task<void> runDuePosts(DuePostPass pass, QDateTime now)
{
    Workspace& workspace = pass.workspace;
    // A second pass started while one is waiting on the network ends here, so two passes sharing
    // this status never work on the same draft.
    if (pass.status.runningDuePosts() || !autoPostOn(workspace))
        co_return;
    // Set only after the check above. Its destructor clears the state on every later co_return and
    // on an exception.
    RunningFlag running(pass.status);

    QList<DueEntry> due;
    // Before the lists are read, only the queued drafts are read, through the store's summaries:
    // a pass with nothing due leaves the lists unread.
    std::optional<QList<WorkspaceRecord>> picked;
    // If the store gives no answer, picked stays empty and the full lists are used instead.
    if (!workspace.recordsRead())
        picked = queuedDrafts(workspace);
    if (picked) {
        for (WorkspaceRecord& draft : *picked) {
            const std::optional<QDateTime> slot = queuedSlot(draft);
            if (slot && *slot <= now)
                due << DueEntry{std::move(draft), *slot};
        }
    } else {
        const QList<WorkspaceRecord>& records = workspace.records();
        // Without a cache from the caller, a temporary one is filled for this pass alone.
        std::shared_ptr<QueuedSlots> queued = pass.queued ? pass.queued : std::make_shared<QueuedSlots>();
        const quint64 reload = workspace.lastRecordsChange().reload;
        // The cached entries are indexes into the list, so they are reused only while the reload
        // number, the length and the address of the list's data are all the same. Otherwise every
        // record is looked at again and its slot parsed anew.
        if (queued->reload != reload || queued->count != records.size() || queued->records != records.constData()) {
            queued->slots.clear();
            for (qsizetype i = 0; i < records.size(); ++i)
                if (const std::optional<QDateTime> slot = queuedSlot(records[i]))
                    queued->slots.append({i, *slot});
            queued->reload = reload;
            queued->count = records.size();
            queued->records = records.constData();
        }
        // Only the comparison with now is made on each pass; a slot equal to now is due.
        for (const auto& [index, slot] : queued->slots) {
            if (slot <= now)
                due << DueEntry{records[index], slot};
        }
    }
    // Earliest slot first; drafts with the same slot keep the order in which they were read.
    std::stable_sort(due.begin(), due.end(), [](const DueEntry& a, const DueEntry& b) { return a.slot < b.slot; });
    if (pass.backoff) {
        QStringList keys;
        for (const DueEntry& entry : due)
            keys << entry.draft.id();
        // Runs before the check for an empty list, so a pass with nothing due hands over an empty
        // list too. Drafts that were published, moved or deleted thus drop out of the waiting
        // state.
        pass.backoff->keepOnly(keys);
    }
    if (due.isEmpty())
        co_return;

    const auto remind = [&pass, &workspace](const WorkspaceRecord& draft, Reason reason) -> QCoro::Task<void> {
        // Reminders need both the user's setting and a notifier; without either, states are still
        // saved.
        if (!scheduleNotificationsEnabled(workspace) || !pass.notify)
            co_return;
        // Named values only inside co_await expressions: GCC 12 mishandles temporaries there.
        ScheduleReminder reminder = ScheduleReminder::forDraft(draft, reason);
        co_await pass.notify(std::move(reminder));
    };
    const auto settle = [&workspace](const WorkspaceRecord& draft, const QString& state, const QString& error) {
        // A failed save is logged and reported as false, so one draft that cannot be saved does
        // not end the pass for the others.
        try {
            return updateDueDraft(workspace, draft, state, error);
        } catch (const std::exception& failure) {
            qCWarning(logScheduling) << "A due post's state was not saved:" << errorDescription(failure);
            return false;
        }
    };

    // Made at the first draft that is really attempted and then shared by the rest, so a pass that
    // only hands over or marks drafts never creates one.
    std::optional<DuePostPublisher> publisher;
    for (const DueEntry& entry : due) {
        // Checked before each draft, as every co_await below gives time for a cancellation or a
        // change of the setting. Remaining drafts stay queued.
        if (pass.cancellation.isCancelled() || !autoPostOn(workspace))
            co_return;
        const WorkspaceRecord& draft = entry.draft;
        // Comes before the lateness check, so a draft meant for the writer becomes due for review
        // however late it is, never failed.
        if (handedToWriter(draft.platform())) {
            const bool saved = settle(draft, rawValue(ScheduleStatus::due), due_posts::reviewSentence);
            if (saved)
                co_await remind(draft, Reason::review);
            continue;
        }
        // Both sides are in milliseconds. A post exactly at the limit still goes out; one
        // millisecond more marks it as missed.
        if (entry.slot.msecsTo(now) > due_posts::lateLimitSeconds * 1000) {
            const bool saved = settle(draft, rawValue(ScheduleStatus::failed), due_posts::missedSentence);
            if (saved)
                co_await remind(draft, Reason::check);
            continue;
        }
        // A draft still waiting after an earlier attempt is skipped without a change of state, so
        // a later pass finds it queued.
        if (pass.backoff && !pass.backoff->mayStart(draft.id()))
            continue;
        if (!publisher)
            publisher = pass.publisher();

        // Declared outside attempt, which returns nothing and may run through the backoff. It
        // leaves its outcome in these two variables for the code below.
        std::exception_ptr failure;
        Published result = Published::done;
        const auto attempt = [&]() -> QCoro::Task<void> {
            try {
                result = co_await publishOne(workspace, *publisher, draft);
            } catch (...) {
                failure = std::current_exception();
            }
            // A post that cannot go out at this moment counts as a failed run of its key, so the
            // draft waits before the next attempt; every other outcome clears the key's state.
            if (failure && onlyNotNow(failure))
                std::rethrow_exception(failure);
        };
        if (pass.backoff) {
            QString key = draft.id();
            KeyedRuns::Action action = attempt;
            const KeyedRuns::Outcome outcome = co_await pass.backoff->run(std::move(key), std::move(action));
            // The run was cancelled, so neither variable is read and the draft's state is left
            // alone.
            if (outcome == KeyedRuns::Outcome::cancelled)
                co_return;
        } else {
            try {
                // Only the rethrown "not now" errors can arrive here, and attempt has already kept
                // them in failure, so the empty handler loses nothing.
                co_await attempt();
            } catch (...) {
            }
        }
        if (!failure) {
            // The setting is off, so the later drafts must not go out either and the pass ends.
            if (result == Published::autoPostOff)
                co_return;
            continue;
        }
        // The draft stays queued, without an error text or a reminder.
        if (onlyNotNow(failure))
            continue;
        // If automatic posting was turned off during the attempt, the failure is not written and
        // the draft keeps whatever state is stored.
        if (!autoPostOn(workspace))
            co_return;
        const bool changed = settle(draft, rawValue(ScheduleStatus::failed), sentence(failure));
        // When publishing itself has already stored the failure, the draft is no longer queued and
        // settle() gives false. The second test still lets the reminder go out in that case, but
        // not for a draft edited or moved meanwhile.
        if (changed || failedForSlot(workspace, draft))
            co_await remind(draft, Reason::check);
    }
}

} // namespace quillmere::scheduling
