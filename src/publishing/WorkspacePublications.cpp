/*
 * Keeps a draft's schedule and its publication receipts in step through a publishing attempt.
 * beginPublication opens a receipt as publishing and the draft as posting in one change;
 * updatePublication stores the receipt's progress and, once it leaves publishing, carries the
 * outcome to the draft through draftAfterPublication. Recovery and the writer's permission to
 * retry move receipts out of an interrupted or unresolved state and settle drafts with that same
 * helper. Checks on stored records run inside the withChanges block that writes, on records looked
 * up there, because a copy taken earlier may be stale. Starting, retrying and recovering count on
 * the publishing lock being held.
 */
#include "publishing/WorkspacePublications.h"

#include "publishing/WorkspaceXArticles.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/StoredText.h"
#include "workspace/Workspace.h"

#include "workspace/PublicationLease.h"
#include "publishing/SocialPublishPlan.h"
#include "model/CompanionSchedule.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/RecordLookup.h"
#include "workspace/WorkspaceError.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace quillmere::publishing {

namespace {

// Written by recovery as the error of a receipt it settles as uncertain, and from there shown on
// the draft or article too.
const QString interrupted = QStringLiteral("Publishing was interrupted. Check the connected account before retrying.");

// Keeps the order of `records`, which the callers that take the first match depend on. An X
// article's receipts are found the same way, since they hold the article's id in the draftId
// field.
QList<WorkspaceRecord> receiptsOf(const QList<WorkspaceRecord>& records, const QString& draftID)
{
    QList<WorkspaceRecord> receipts;
    for (const WorkspaceRecord& record : records) {
        if (record.kind == RecordKind::publication && record[RecordField::draftId] == draftID)
            receipts << record;
    }
    return receipts;
}

} // namespace

// Every refusal comes before the first put, so a refused attempt leaves both receipt and draft as
// they were. The returned receipt is the one to pass on to updatePublication as the attempt
// proceeds.
WorkspaceRecord beginPublication(Workspace& workspace, const SocialPublishPlan& plan, bool automatic, bool fromAgent)
{
    // The draft's attempts as the store finds them now; the callers hold the publishing lock.
    const std::optional<QList<WorkspaceRecord>> named = recordsNaming(workspace, plan.draftID);
    return workspace.withChanges([&] {
        // The plan was built from one revision of the draft. If updatedAt differs from
        // plan.revision, the text about to go out may not be the text the writer reviewed, so the
        // attempt is refused.
        const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::draft, plan.draftID);
        if (!stored || (*stored)[RecordField::updatedAt] != plan.revision
            || isOnItsWayOut(stored->scheduleState()))
            throw WorkspaceError(QStringLiteral("This draft changed or already went out. Review it again."));
        WorkspaceRecord draft = *stored;
        // An agent needs both settings on: with mcpEnabled on and mcpAllowPosting off, the attempt
        // is still refused.
        if (fromAgent && !(lookup::isOn(workspace.settings(), QStringLiteral("mcpEnabled")) && lookup::isOn(workspace.settings(), QStringLiteral("mcpAllowPosting"))))
            throw WorkspaceError(QStringLiteral("Immediate agent posting is off in Quillmere Settings."));
        // Asked again here because the writer may pause automatic posting or unschedule the draft
        // after the plan was made. A manual publish skips this test and needs no queued schedule.
        if (automatic && !(lookup::isOn(workspace.settings(), QStringLiteral("autoPost")) && draft.scheduleState() == ScheduleStatus::queued))
            throw WorkspaceError(QStringLiteral("Automatic posting is paused or this post was unscheduled."));

        const QList<WorkspaceRecord> receipts = publicationsOf(workspace, draft.id(), named);
        std::optional<WorkspaceRecord> reused;
        // A single blocking receipt is enough to refuse, whatever its fingerprint, so editing the
        // text is no way around an attempt that went out or is unresolved.
        for (const WorkspaceRecord& receipt : receipts) {
            if (blocksANewAttempt(receipt.publicationStatus()))
                throw WorkspaceError(QStringLiteral(
                    "This post already went out or has an unresolved publishing attempt. Check the account before retrying."));
        }
        // Any attempt that went out in part holds its text: only that same text may resume.
        for (const WorkspaceRecord& receipt : receipts) {
            if (receipt.publicationStatus() == PublicationStatus::partial
                && receipt[QStringLiteral("fingerprint")] != plan.fingerprint)
                throw WorkspaceError(
                    QStringLiteral("Part of this thread already went out. Restore the reviewed text before resuming."));
        }
        // The first resumable receipt with the plan's fingerprint wins, and the list runs newest
        // row first. With two such receipts the newer one is carried on and the older stays
        // untouched; with none, a new receipt is created below.
        for (const WorkspaceRecord& receipt : receipts) {
            const std::optional<PublicationStatus> status = receipt.publicationStatus();
            if (!reused && receipt[QStringLiteral("fingerprint")] == plan.fingerprint
                && mayBeResumed(status))
                reused = receipt;
        }
        WorkspaceRecord receipt =
            reused ? *reused : WorkspaceRecord::newRecord(RecordKind::publication, draft.projectID(), workspace.now());
        // These fields are written for a reused receipt as well, so the account and title of the
        // present plan replace those of the earlier attempt.
        receipt.fields.insert(RecordField::draftId, draft.id());
        receipt.fields.insert(RecordField::platform, rawValue(plan.platform));
        receipt.fields.insert(RecordField::title, plan.title);
        receipt.fields.insert(RecordField::accountId, plan.accountID);
        receipt.fields.insert(QStringLiteral("accountName"), plan.accountName);
        receipt.fields.insert(QStringLiteral("fingerprint"), plan.fingerprint);
        if (plan.linkedInDestination)
            receipt.fields.insert(RecordField::linkedinDestination, plan.linkedInDestination->fields());
        receipt.fields.insert(QStringLiteral("replyToId"), plan.replyID.value_or(QString()));
        receipt.fields.insert(RecordField::status, rawValue(PublicationStatus::publishing));
        // Clears the message a reused receipt kept from its earlier attempt.
        receipt.fields.insert(RecordField::error, QString());
        // A resumed receipt keeps its recorded steps, which tell what already went out;
        // overwriting them with an empty list would lose that. Only a receipt with no such field
        // gets the empty list.
        if (!receipt.fields.contains(RecordField::steps))
            receipt.fields.insert(RecordField::steps, QJsonArray());
        workspace.put(receipt);

        QJsonObject schedule = draft.schedule();
        // A manual publish gives up the planned slot, while an automatic one keeps the slot it is
        // filling.
        if (!automatic)
            schedule.remove(RecordField::slotAt);
        schedule.insert(RecordField::status, rawValue(ScheduleStatus::posting));
        draft.fields.insert(RecordField::schedule, schedule);
        workspace.put(draft);
        // Returns the receipt as the workspace now holds it, or the local copy if the lookup finds
        // none.
        return listedRecordOf(workspace, RecordKind::publication, receipt.id()).value_or(receipt);
    });
}

// Saves the receipt with a fresh update time. While its status is still publishing, only the
// receipt is written, so progress such as new steps can be stored repeatedly without touching the
// draft; any other status also settles the draft.
void updatePublication(Workspace& workspace, const WorkspaceRecord receipt)
{
    // An X article's receipt names an article, not a draft, in draftId, so the draft lookup below
    // would not suit it.
    if (receipt[QStringLiteral("contentKind")] == RecordKind::article) {
        updateXArticlePublication(workspace, receipt);
        return;
    }
    workspace.withChanges([&] {
        WorkspaceRecord updated = receipt;
        updated.markUpdated(workspace.now(), std::nullopt);
        workspace.put(updated);
        if (updated.publicationStatus() != PublicationStatus::publishing) {
            const std::optional<WorkspaceRecord> draft =
                listedRecordOf(workspace, RecordKind::draft, updated[RecordField::draftId]);
            // A draft already posted is not pulled back by a lesser outcome: a late failed or
            // uncertain receipt is stored but leaves the draft posted. A published receipt still
            // updates it. A draft that is no longer listed is skipped.
            if (draft
                && !(draft->scheduleState() == ScheduleStatus::posted
                     && updated.publicationStatus() != PublicationStatus::published))
                workspace.put(draftAfterPublication(*draft, updated, workspace.now()));
        }
    });
}

QList<PublicationStep> recordedSteps(const WorkspaceRecord& receipt)
{
    QList<PublicationStep> steps;
    const QJsonValue stored = receipt.fields.value(RecordField::steps);
    if (!stored.isArray())
        return steps;
    for (const QJsonValue& entry : stored.toArray()) {
        // One entry that is not an object voids the whole list, rather than returning a shortened
        // list whose positions no longer match the stored steps.
        if (!entry.isObject())
            return {};
        PublicationStep step;
        const QJsonObject object = entry.toObject();
        // A value that is not a string becomes an empty one: {"n": 3} is read as "n" with "".
        for (auto it = object.begin(); it != object.end(); ++it)
            step.insert(it.key(), it.value().toString());
        steps << step;
    }
    return steps;
}

// The reverse of recordedSteps: the list order is kept, and string values survive the round trip
// unchanged.
QJsonArray stepsJson(const QList<PublicationStep>& steps)
{
    QJsonArray array;
    for (const PublicationStep& step : steps) {
        QJsonObject object;
        for (auto it = step.begin(); it != step.end(); ++it)
            object.insert(it.key(), it.value());
        array.append(object);
    }
    return array;
}

// Works on a copy and stores nothing; the caller must put the result. Schedule entries not set
// here, such as slotAt, are carried over.
WorkspaceRecord draftAfterPublication(const WorkspaceRecord& draft, const WorkspaceRecord& receipt, const QDateTime& now)
{
    WorkspaceRecord result = draft;
    QJsonObject schedule = draft.schedule();
    if (receipt.publicationStatus() == PublicationStatus::published) {
        schedule.insert(RecordField::status, rawValue(ScheduleStatus::posted));
        const QString publishedAt = receipt[RecordField::publishedAt];
        // Without a publication time on the receipt, a postedAt already in the schedule stays as
        // it is.
        if (!publishedAt.isEmpty())
            schedule.insert(RecordField::postedAt, publishedAt);
        // The first step with a non-empty url gives the draft its link. For steps with the urls
        // "", "A" and "B" the link becomes "A"; when no step has one, an existing link is kept.
        for (const QJsonValue& step : receipt.fields.value(RecordField::steps).toArray()) {
            const QJsonValue url = step.toObject().value(RecordField::url);
            if (url.isString() && !url.toString().isEmpty()) {
                schedule.insert(RecordField::url, url);
                break;
            }
        }
        schedule.insert(RecordField::error, QString());
    } else {
        // A post that may be out is never shown as failed: the draft waits with its publication
        // until the writer has checked the platform.
        const bool mayBeOut = receipt.publicationStatus() == PublicationStatus::uncertain;
        // Everything but published and uncertain ends as failed here, partial included: a thread
        // that stopped halfway shows as failed on the draft, while its receipt keeps the partial
        // status and the steps.
        schedule.insert(RecordField::status, rawValue(mayBeOut ? ScheduleStatus::uncertain : ScheduleStatus::failed));
        schedule.insert(RecordField::error, receipt[RecordField::error]);
    }
    result.fields.insert(RecordField::schedule, schedule);
    result.markUpdated(now, std::nullopt);
    return result;
}

// `draft` is the copy the writer was looking at. It serves for its id and update time; the link is
// put on the stored record, so other fields of the passed copy are not written back.
void savePublishedPostLink(Workspace& workspace, const WorkspaceRecord draft, const QString& address)
{
    const auto link = CompanionPublication::postURL(address.trimmed());
    if (!link)
        throw WorkspaceError(QStringLiteral("Enter a valid HTTPS link to the published post."));
    workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::draft, draft.id());
        // An equal updatedAt shows that nothing was saved over the draft since it was opened. A
        // draft that is gone or no longer posted is refused with the same message.
        if (!stored || stored->scheduleState() != ScheduleStatus::posted
            || (*stored)[RecordField::updatedAt] != draft[RecordField::updatedAt])
            throw WorkspaceError(QStringLiteral("This published post changed. Open it again before adding its link."));
        WorkspaceRecord updated = *stored;
        QJsonObject schedule = updated.schedule();
        schedule.insert(RecordField::url, link->toString(QUrl::FullyEncoded));
        updated.fields.insert(RecordField::schedule, schedule);
        updated.markUpdated(workspace.now(), std::nullopt);
        workspace.put(updated);
    });
}

void allowPublicationRetry(Workspace& workspace, const QString& publicationID)
{
    if (!workspace.database())
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    // The lease is a local declared before the change, so it is held until the change is complete.
    // An attempt that is still running makes the claim fail, and that exception goes to the
    // caller.
    const PublicationLease lease = workspace.claimPublication();
    workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::publication, publicationID);
        // A missing record yields no status. Reading `*stored` further down relies on
        // awaitsTheWriter refusing that case.
        const std::optional<PublicationStatus> status = stored ? stored->publicationStatus() : std::nullopt;
        if (!awaitsTheWriter(status))
            throw WorkspaceError(QStringLiteral("Wait for the active publishing attempt to finish."));
        WorkspaceRecord receipt = *stored;
        // Recorded steps mean some of the post is out, so the receipt becomes partial and
        // beginPublication will accept only the same fingerprint. With two steps recorded, the
        // writer must resume that text; with none, the receipt is failed and that restriction does
        // not apply.
        const bool hasSteps = !receipt.fields.value(RecordField::steps).toArray().isEmpty();
        PublicationStatus next = hasSteps ? PublicationStatus::partial : PublicationStatus::failed;
        if (receipt[QStringLiteral("contentKind")] == RecordKind::article) {
            // For an article, a recorded step means the post exists, and trying again could
            // publish it twice.
            if (hasSteps)
                throw WorkspaceError(QStringLiteral(
                    "X already confirmed this article’s post ID. Open the published article instead of retrying."));
            next = PublicationStatus::failed;
        }
        receipt.fields.insert(RecordField::status, rawValue(next));
        receipt.fields.insert(RecordField::error, retryAllowedError());
        // Goes through updatePublication so that the draft or article leaves its unresolved state
        // in the same change. Neither partial nor failed counts as uncertain, so a draft that is
        // not posted becomes failed.
        updatePublication(workspace, receipt);
    });
}

QString retryAllowedError() { return QStringLiteral("The author checked the platform and allowed another attempt."); }

std::optional<QList<WorkspaceRecord>> recordsNaming(const Workspace& workspace, const QString& draftID)
{
    // The store finds the records whose text holds the draft's id (the receipts among them), so
    // that a look for its attempts never reads every record. An id the stored text would hold
    // escaped, and a refused read, are left to the lists.
    if (!storedAsWritten(draftID))
        return std::nullopt;
    try {
        return workspace.recordsHolding(draftID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<WorkspaceRecord> publicationsOf(const Workspace& workspace, const QString& draftID,
                                      const std::optional<QList<WorkspaceRecord>>& named)
{
    // Without a list from the store, records() is read instead, which is slower but gives the same
    // kind of answer.
    if (!named)
        return receiptsOf(workspace.records(), draftID);
    QList<WorkspaceRecord> receipts;
    // `named` was taken before the transaction, so it supplies candidate ids while the current
    // record supplies the content. The draftId is tested again on that record, and one no longer
    // listed drops out.
    for (const WorkspaceRecord& receipt : receiptsOf(*named, draftID))
        if (std::optional<WorkspaceRecord> current = listedRecordOf(workspace, RecordKind::publication, receipt.id());
            current && (*current)[RecordField::draftId] == draftID)
            receipts << std::move(*current);
    return receipts;
}

// Looks without taking a lock or opening a transaction, so the answer holds for the moment of the
// call. `rule` is given an empty status when a receipt has none that can be read.
std::optional<WorkspaceRecord> findPublication(const Workspace& workspace, const QString& draftID,
                                               bool (*rule)(std::optional<PublicationStatus>))
{
    const std::optional<QList<WorkspaceRecord>> holding = recordsNaming(workspace, draftID);
    for (const WorkspaceRecord& receipt : receiptsOf(holding ? *holding : workspace.records(), draftID)) {
        if (rule(receipt.publicationStatus()))
            return receipt;
    }
    return std::nullopt;
}

namespace {

// Whether a publish left anything open: a publication still "publishing" or a draft still "posting".
bool anyPublishOpen(const Workspace& workspace)
{
    // A workspace that has not read its records answers from the store: the drafts' summaries
    // hold their schedule status, and the publications are read by id.
    if (!workspace.recordsRead()) {
        const std::optional<std::vector<qint64>> posting =
            workspace.database()->pickedRows({{RecordKind::draft, {ScheduleStatus::posting}, {}}});
        // No value means the store could not pick the rows, which is different from an empty pick;
        // in that case the full lists below decide.
        if (posting) {
            if (!posting->empty())
                return true;
            bool publishing = false;
            workspace.visitSummaries(RecordKind::publication, std::nullopt, [&](const RecordSummary& summary) {
                // Returning true moves on to the next summary and false ends the visit. Trashed
                // and unlisted publications are passed over, so they do not count as open.
                if (summary.trashed || !summary.listed)
                    return true;
                const std::optional<WorkspaceRecord> publication = workspace.storedRecord(summary.id);
                // Overwritten at each publication read, which works because the visit stops at the
                // first one still publishing.
                publishing = publication && publication->publicationStatus() == PublicationStatus::publishing;
                return !publishing;
            });
            return publishing;
        }
    }
    const QList<WorkspaceRecord>& records = workspace.records();
    return std::any_of(records.cbegin(), records.cend(), [](const WorkspaceRecord& record) {
        return (record.kind == RecordKind::publication && record.publicationStatus() == PublicationStatus::publishing)
               || (record.kind == RecordKind::draft && record.scheduleState() == ScheduleStatus::posting);
    });
}

} // namespace

// True means nothing was open at the first look. After settling something it still returns false,
// so a caller that wants confirmation has to call again.
bool recoverInterruptedPublications(Workspace& workspace)
{
    if (!workspace.database())
        return false;
    if (!anyPublishOpen(workspace))
        return true;
    std::optional<PublicationLease> lease;
    try {
        // The optional lets the claim sit inside the try while the lease itself outlives it and
        // covers the recovery call below.
        lease.emplace(workspace.claimPublication());
    } catch (const std::exception&) {
        return false; // an attempt is running here or in another process
    }
    recoverInterruptedPublications(workspace, *lease);
    return false;
}

// The lease parameter is unnamed because it is not used; asking for it makes the caller show that
// the lock is held.
void recoverInterruptedPublications(Workspace& workspace, const PublicationLease&)
{
    // Looks again now that the lock is held: an attempt seen as open before the claim may have
    // finished in the meantime, and then there is nothing to settle.
    if (!workspace.database() || !anyPublishOpen(workspace))
        return;
    try {
        // Under the lease no attempt starts or ends elsewhere, so the publications and the drafts
        // left posting are what the transaction would find: before the lists are read, the store
        // picks them now, and the transaction reads each again by its id. Otherwise, and where
        // the store does not pick, the transaction's lists answer.
        const std::optional<QList<WorkspaceRecord>> picked = storePickedRecords(
            workspace, {{.kind = RecordKind::publication, .scheduleStates = {}, .longFormStates = {}},
                        {.kind = RecordKind::draft, .scheduleStates = {ScheduleStatus::posting}, .longFormStates = {}}});
        // Publications are settled first and drafts second, because each draft takes its state
        // from its receipts.
        workspace.withChanges([&] {
            // The records of the kind as the transaction holds them now, in the order of records().
            const auto ofKind = [&](const QString& kind) {
                QList<WorkspaceRecord> found;
                if (!picked) {
                    for (const WorkspaceRecord& record : workspace.records())
                        if (record.kind == kind)
                            found << record;
                    return found;
                }
                for (const WorkspaceRecord& record : std::as_const(*picked))
                    if (record.kind == kind)
                        if (std::optional<WorkspaceRecord> current = listedRecordOf(workspace, kind, record.id()))
                            found << std::move(*current);
                return found;
            };
            for (const WorkspaceRecord& record : ofKind(RecordKind::publication)) {
                if (record.publicationStatus() != PublicationStatus::publishing)
                    continue;
                WorkspaceRecord receipt = record;
                // The program may have stopped before or after the platform accepted the post, so
                // neither failed nor published can be claimed.
                receipt.fields.insert(RecordField::status, rawValue(PublicationStatus::uncertain));
                receipt.fields.insert(RecordField::error, interrupted);
                receipt.markUpdated(workspace.now(), std::nullopt);
                workspace.put(receipt);
                // The article is changed here directly, since the draft pass below looks at
                // records of the draft kind and would not reach it.
                if (receipt[QStringLiteral("contentKind")] == RecordKind::article) {
                    if (const std::optional<WorkspaceRecord> article =
                            listedRecordOf(workspace, RecordKind::article, receipt[RecordField::draftId])) {
                        WorkspaceRecord changed = *article;
                        changed.fields.insert(RecordField::state, rawValue(LongFormState::uncertain));
                        changed.fields.insert(RecordField::articlePublicationStatus, rawValue(PublicationStatus::uncertain));
                        changed.fields.insert(RecordField::articlePublicationError, interrupted);
                        workspace.put(changed);
                    }
                }
            }

            QHash<QString, QList<WorkspaceRecord>> groups;
            // Reads the publications a second time so that the groups hold the uncertain status
            // just written; grouping the earlier copies would leave them as publishing, which none
            // of the choices below may pick up.
            for (const WorkspaceRecord& record : ofKind(RecordKind::publication))
                groups[record[RecordField::draftId]] << record;
            for (const WorkspaceRecord& draft : ofKind(RecordKind::draft)) {
                if (draft.scheduleState() != ScheduleStatus::posting)
                    continue;
                const QList<WorkspaceRecord> group = groups.value(draft.id());
                // The pointer refers into `group`, so it is valid only within this turn of the
                // loop.
                auto firstWith = [&](auto holds) -> const WorkspaceRecord* {
                    for (const WorkspaceRecord& receipt : group) {
                        if (holds(receipt.publicationStatus()))
                            return &receipt;
                    }
                    return nullptr;
                };
                // The strongest evidence decides, not the newest receipt: published, then
                // uncertain, then one that may be resumed. For a group of uncertain and published,
                // in that order, the draft becomes posted.
                const WorkspaceRecord* chosen = firstWith([](auto status) { return status == PublicationStatus::published; });
                if (!chosen)
                    chosen = firstWith([](auto status) { return status == PublicationStatus::uncertain; });
                if (!chosen)
                    chosen = firstWith(mayBeResumed);
                if (chosen) {
                    workspace.put(draftAfterPublication(draft, *chosen, workspace.now()));
                    continue;
                }
                // No receipt explains why this draft is posting. An uncertain one is created so
                // that the draft does not wait on nothing and allowPublicationRetry has a record
                // to clear.
                WorkspaceRecord receipt = WorkspaceRecord::newRecord(RecordKind::publication, draft.projectID(), workspace.now());
                receipt.fields.insert(RecordField::title, draft.title());
                receipt.fields.insert(RecordField::draftId, draft.id());
                receipt.fields.insert(RecordField::platform, draft[RecordField::platform]);
                receipt.fields.insert(RecordField::status, rawValue(PublicationStatus::uncertain));
                receipt.fields.insert(RecordField::error, interrupted);
                workspace.put(receipt);
                workspace.put(draftAfterPublication(draft, receipt, workspace.now()));
            }
        });
    } catch (const std::exception& failure) {
        // A failed repair is reported on the workspace instead of being thrown, so the caller goes
        // on running and the open records can be tried again by a later call.
        workspace.setError(errorDescription(failure));
    }
}

} // namespace quillmere::publishing
