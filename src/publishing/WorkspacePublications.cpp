#include "publishing/WorkspacePublications.h"

#include "publishing/WorkspaceXArticles.h"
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

namespace quillmere::publishing {

namespace {

const QString interrupted = QStringLiteral("Publishing was interrupted. Check the connected account before retrying.");

QList<WorkspaceRecord> receiptsOf(const QList<WorkspaceRecord>& records, const QString& draftID)
{
    QList<WorkspaceRecord> receipts;
    for (const WorkspaceRecord& record : records) {
        if (record.kind == QLatin1String("publication") && record[QStringLiteral("draftId")] == draftID)
            receipts << record;
    }
    return receipts;
}

} // namespace

WorkspaceRecord beginPublication(Workspace& workspace, const SocialPublishPlan& plan, bool automatic, bool fromAgent)
{
    return workspace.withChanges([&] {
        const WorkspaceRecord* stored = lookup::find(workspace.records(), QStringLiteral("draft"), plan.draftID);
        if (!stored || (*stored)[QStringLiteral("updatedAt")] != plan.revision
            || stored->scheduleStatus() == QLatin1String("posting") || stored->scheduleStatus() == QLatin1String("posted"))
            throw WorkspaceError(QStringLiteral("This draft changed or already went out. Review it again."));
        WorkspaceRecord draft = *stored;
        if (fromAgent && !(lookup::isOn(workspace.settings(), QStringLiteral("mcpEnabled")) && lookup::isOn(workspace.settings(), QStringLiteral("mcpAllowPosting"))))
            throw WorkspaceError(QStringLiteral("Immediate agent posting is off in Quillmere Settings."));
        if (automatic && !(lookup::isOn(workspace.settings(), QStringLiteral("autoPost")) && draft.scheduleStatus() == QLatin1String("queued")))
            throw WorkspaceError(QStringLiteral("Automatic posting is paused or this post was unscheduled."));

        const QList<WorkspaceRecord> receipts = receiptsOf(workspace.records(), draft.id());
        std::optional<WorkspaceRecord> reused;
        bool partialChecked = false;
        for (const WorkspaceRecord& receipt : receipts) {
            const QString status = receipt[QStringLiteral("status")];
            if (status == QLatin1String("publishing") || status == QLatin1String("published")
                || status == QLatin1String("uncertain"))
                throw WorkspaceError(QStringLiteral(
                    "This post already went out or has an unresolved publishing attempt. Check the account before retrying."));
        }
        for (const WorkspaceRecord& receipt : receipts) {
            const QString status = receipt[QStringLiteral("status")];
            if (status == QLatin1String("partial") && !partialChecked) {
                partialChecked = true;
                if (receipt[QStringLiteral("fingerprint")] != plan.fingerprint)
                    throw WorkspaceError(
                        QStringLiteral("Part of this thread already went out. Restore the reviewed text before resuming."));
            }
            if (!reused && receipt[QStringLiteral("fingerprint")] == plan.fingerprint
                && (status == QLatin1String("failed") || status == QLatin1String("partial")))
                reused = receipt;
        }
        WorkspaceRecord receipt =
            reused ? *reused : WorkspaceRecord::newRecord(QStringLiteral("publication"), draft.projectID());
        receipt.fields.insert(QStringLiteral("draftId"), draft.id());
        receipt.fields.insert(QStringLiteral("platform"), rawValue(plan.platform));
        receipt.fields.insert(QStringLiteral("title"), plan.title);
        receipt.fields.insert(QStringLiteral("accountId"), plan.accountID);
        receipt.fields.insert(QStringLiteral("accountName"), plan.accountName);
        receipt.fields.insert(QStringLiteral("fingerprint"), plan.fingerprint);
        if (plan.linkedInDestination)
            receipt.fields.insert(QStringLiteral("linkedinDestination"), plan.linkedInDestination->fields());
        receipt.fields.insert(QStringLiteral("replyToId"), plan.replyID);
        receipt.fields.insert(QStringLiteral("status"), QStringLiteral("publishing"));
        receipt.fields.insert(QStringLiteral("error"), QString());
        if (!receipt.fields.contains(QStringLiteral("steps")))
            receipt.fields.insert(QStringLiteral("steps"), QJsonArray());
        workspace.database()->put(receipt);

        QJsonObject schedule = draft.schedule();
        if (!automatic)
            schedule.remove(QStringLiteral("slotAt"));
        schedule.insert(QStringLiteral("status"), QStringLiteral("posting"));
        draft.fields.insert(QStringLiteral("schedule"), schedule);
        workspace.database()->put(draft);
        workspace.reload();
        const WorkspaceRecord* written = lookup::find(workspace.records(), QStringLiteral("publication"), receipt.id());
        return written ? *written : receipt;
    });
}

void updatePublication(Workspace& workspace, const WorkspaceRecord receipt)
{
    if (receipt[QStringLiteral("contentKind")] == QLatin1String("article")) {
        updateXArticlePublication(workspace, receipt);
        return;
    }
    workspace.withChanges([&] {
        WorkspaceRecord updated = receipt;
        updated.markUpdated(std::nullopt);
        workspace.database()->put(updated);
        if (updated[QStringLiteral("status")] != QLatin1String("publishing")) {
            const WorkspaceRecord* draft =
                lookup::find(workspace.records(), QStringLiteral("draft"), updated[QStringLiteral("draftId")]);
            if (draft
                && !(draft->scheduleStatus() == QLatin1String("posted")
                     && updated[QStringLiteral("status")] != QLatin1String("published")))
                workspace.database()->put(draftAfterPublication(*draft, updated));
        }
        workspace.reload();
    });
}

WorkspaceRecord draftAfterPublication(const WorkspaceRecord& draft, const WorkspaceRecord& receipt)
{
    WorkspaceRecord result = draft;
    QJsonObject schedule = draft.schedule();
    if (receipt[QStringLiteral("status")] == QLatin1String("published")) {
        schedule.insert(QStringLiteral("status"), QStringLiteral("posted"));
        const QString publishedAt = receipt[QStringLiteral("publishedAt")];
        if (!publishedAt.isEmpty())
            schedule.insert(QStringLiteral("postedAt"), publishedAt);
        for (const QJsonValue& step : receipt.fields.value(QStringLiteral("steps")).toArray()) {
            const QJsonValue url = step.toObject().value(QStringLiteral("url"));
            if (url.isString() && !url.toString().isEmpty()) {
                schedule.insert(QStringLiteral("url"), url);
                break;
            }
        }
        schedule.insert(QStringLiteral("error"), QString());
    } else {
        schedule.insert(QStringLiteral("status"), QStringLiteral("failed"));
        schedule.insert(QStringLiteral("error"), receipt[QStringLiteral("error")]);
    }
    result.fields.insert(QStringLiteral("schedule"), schedule);
    result.markUpdated(std::nullopt);
    return result;
}

void savePublishedPostLink(Workspace& workspace, const WorkspaceRecord draft, const QString& address)
{
    const auto link = CompanionPublication::postURL(address.trimmed());
    if (!link)
        throw WorkspaceError(QStringLiteral("Enter a valid HTTPS link to the published post."));
    workspace.withChanges([&] {
        const WorkspaceRecord* stored = lookup::find(workspace.records(), QStringLiteral("draft"), draft.id());
        if (!stored || stored->scheduleStatus() != QLatin1String("posted")
            || (*stored)[QStringLiteral("updatedAt")] != draft[QStringLiteral("updatedAt")])
            throw WorkspaceError(QStringLiteral("This published post changed. Open it again before adding its link."));
        WorkspaceRecord updated = *stored;
        QJsonObject schedule = updated.schedule();
        schedule.insert(QStringLiteral("url"), link->toString(QUrl::FullyEncoded));
        updated.fields.insert(QStringLiteral("schedule"), schedule);
        updated.markUpdated(std::nullopt);
        workspace.database()->put(updated);
        workspace.reload();
    });
}

void allowPublicationRetry(Workspace& workspace, const QString& publicationID)
{
    if (!workspace.database())
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    const PublicationLease lease = workspace.claimPublication();
    workspace.withChanges([&] {
        const WorkspaceRecord* stored = lookup::find(workspace.records(), QStringLiteral("publication"), publicationID);
        const QString status = stored ? (*stored)[QStringLiteral("status")] : QString();
        if (status != QLatin1String("publishing") && status != QLatin1String("uncertain"))
            throw WorkspaceError(QStringLiteral("Wait for the active publishing attempt to finish."));
        WorkspaceRecord receipt = *stored;
        const bool hasSteps = !receipt.fields.value(QStringLiteral("steps")).toArray().isEmpty();
        QString next = hasSteps ? QStringLiteral("partial") : QStringLiteral("failed");
        if (receipt[QStringLiteral("contentKind")] == QLatin1String("article")) {
            if (hasSteps)
                throw WorkspaceError(QStringLiteral(
                    "X already confirmed this article’s post ID. Open the published article instead of retrying."));
            next = QStringLiteral("failed");
        }
        receipt.fields.insert(QStringLiteral("status"), next);
        receipt.fields.insert(QStringLiteral("error"), QStringLiteral("The author checked the platform and allowed another attempt."));
        updatePublication(workspace, receipt);
    });
}

void recoverInterruptedPublications(Workspace& workspace)
{
    if (!workspace.database())
        return;
    bool open = false;
    for (const WorkspaceRecord& record : workspace.records()) {
        if ((record.kind == QLatin1String("publication")
             && record[QStringLiteral("status")] == QLatin1String("publishing"))
            || (record.kind == QLatin1String("draft") && record.scheduleStatus() == QLatin1String("posting")))
            open = true;
    }
    if (!open)
        return;
    std::optional<PublicationLease> lease;
    try {
        lease.emplace(workspace.claimPublication());
    } catch (const std::exception&) {
        return; // an attempt is running here or in another process
    }
    try {
        workspace.withChanges([&] {
            for (const WorkspaceRecord& record : QList<WorkspaceRecord>(workspace.records())) {
                if (record.kind != QLatin1String("publication")
                    || record[QStringLiteral("status")] != QLatin1String("publishing"))
                    continue;
                WorkspaceRecord receipt = record;
                receipt.fields.insert(QStringLiteral("status"), QStringLiteral("uncertain"));
                receipt.fields.insert(QStringLiteral("error"), interrupted);
                receipt.markUpdated(std::nullopt);
                workspace.database()->put(receipt);
                if (receipt[QStringLiteral("contentKind")] == QLatin1String("article")) {
                    if (const WorkspaceRecord* article =
                            lookup::find(workspace.records(), QStringLiteral("article"), receipt[QStringLiteral("draftId")])) {
                        WorkspaceRecord changed = *article;
                        changed.fields.insert(QStringLiteral("state"), QStringLiteral("uncertain"));
                        changed.fields.insert(QStringLiteral("articlePublicationStatus"), QStringLiteral("uncertain"));
                        changed.fields.insert(QStringLiteral("articlePublicationError"), interrupted);
                        workspace.database()->put(changed);
                    }
                }
            }
            workspace.reload();

            QHash<QString, QList<WorkspaceRecord>> groups;
            for (const WorkspaceRecord& record : workspace.records()) {
                if (record.kind == QLatin1String("publication"))
                    groups[record[QStringLiteral("draftId")]] << record;
            }
            for (const WorkspaceRecord& draft : QList<WorkspaceRecord>(workspace.records())) {
                if (draft.kind != QLatin1String("draft") || draft.scheduleStatus() != QLatin1String("posting"))
                    continue;
                const QList<WorkspaceRecord> group = groups.value(draft.id());
                auto firstWith = [&](std::initializer_list<const char*> statuses) -> const WorkspaceRecord* {
                    for (const WorkspaceRecord& receipt : group) {
                        for (const char* status : statuses) {
                            if (receipt[QStringLiteral("status")] == QLatin1String(status))
                                return &receipt;
                        }
                    }
                    return nullptr;
                };
                const WorkspaceRecord* chosen = firstWith({"published"});
                if (!chosen)
                    chosen = firstWith({"uncertain"});
                if (!chosen)
                    chosen = firstWith({"failed", "partial"});
                if (chosen) {
                    workspace.database()->put(draftAfterPublication(draft, *chosen));
                    continue;
                }
                WorkspaceRecord receipt = WorkspaceRecord::newRecord(QStringLiteral("publication"), draft.projectID());
                receipt.fields.insert(QStringLiteral("title"), draft.title());
                receipt.fields.insert(QStringLiteral("draftId"), draft.id());
                receipt.fields.insert(QStringLiteral("platform"), draft[QStringLiteral("platform")]);
                receipt.fields.insert(QStringLiteral("status"), QStringLiteral("uncertain"));
                receipt.fields.insert(QStringLiteral("error"), interrupted);
                workspace.database()->put(receipt);
                workspace.database()->put(draftAfterPublication(draft, receipt));
            }
            workspace.reload();
        });
    } catch (const std::exception& failure) {
        workspace.setError(errorDescription(failure));
    }
}

} // namespace quillmere::publishing
