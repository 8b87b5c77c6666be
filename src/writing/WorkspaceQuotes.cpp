/*
 * Builds the link that opens X's composer with a quote, and marks a draft as posted by hand before
 * handing that link out. The link comes from the draft's text and the idea it was made from.
 * Preparing rereads the draft under the publication lease and builds the link from the stored
 * copy, so a stale caller gets an error instead of an address.
 */
#include "writing/WorkspaceQuotes.h"

#include "publishing/WorkspacePublications.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "model/XThreadText.h"
#include "workspace/RecordLookup.h"
#include "social/x/XQuoteComposer.h"

namespace quillmere::writing {

std::optional<QUrl> quoteComposerURL(const Workspace& workspace, const WorkspaceRecord& record)
{
    if (record.kind != RecordKind::draft || record.platform() != SocialPlatform::x
        || isOnItsWayOut(record.scheduleState()))
        return std::nullopt;
    const QString ideaID = record[RecordField::ideaId];
    const std::optional<WorkspaceRecord> idea =
        ideaID.isEmpty() ? std::nullopt : listedRecordOf(workspace, RecordKind::idea, ideaID);
    // The idea must belong to the draft's own project; an idea from another project counts as no
    // quote, and the caller gets no link.
    const auto quoted = idea && idea->projectID() == record.projectID() ? x_quote_composer::source(*idea) : std::nullopt;
    if (!quoted)
        return std::nullopt;
    QString text = record.body();
    // The composer link carries one post, so a thread gives its first; a thread without posts
    // gives an empty text.
    if (isThreadLike(record.postFormat())) {
        const QStringList posts = XThreadText::posts(text);
        text = posts.isEmpty() ? QString() : posts.first();
    }
    return x_quote_composer::url(text, *quoted);
}

QUrl prepareManualQuote(Workspace& workspace, const WorkspaceRecord draft)
{
    workspace.requireDatabase();
    // Held in a local until the function returns, so the lease covers both the history lookup and
    // the save.
    const PublicationLease lease = workspace.claimPublication();
    // The draft's publications as the store finds them now, under the publishing lock.
    const std::optional<QList<WorkspaceRecord>> named = publishing::recordsNaming(workspace, draft.id());
    return workspace.withChanges([&] {
        const QString refusal = QStringLiteral("Review the latest draft and its publishing history before opening X.");
        const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::draft, draft.id());
        // An equal updatedAt proves the caller saw the stored version; a deleted draft fails the
        // same way.
        if (!stored || (*stored)[RecordField::updatedAt] != draft[RecordField::updatedAt])
            throw WorkspaceError(refusal);
        const auto address = quoteComposerURL(workspace, *stored);
        if (!address)
            throw WorkspaceError(refusal);
        if (!publishing::publicationsOf(workspace, stored->id(), named).isEmpty())
            throw WorkspaceError(refusal);
        QJsonObject schedule = stored->schedule();
        // A draft already prepared is not saved again, so a repeated call just returns the link.
        const bool prepared = stored->scheduleState() == ScheduleStatus::manual
            && stored->fields.value(RecordField::manualQuote) == QJsonValue(true)
            && schedule.value(RecordField::slotAt).toString().isEmpty();
        if (!prepared) {
            WorkspaceRecord updated = *stored;
            schedule.insert(RecordField::status, rawValue(ScheduleStatus::manual));
            schedule.insert(RecordField::slotAt, QString());
            schedule.insert(RecordField::error, QString());
            updated.fields.insert(RecordField::schedule, schedule);
            updated.fields.insert(RecordField::manualQuote, true);
            workspace.saveCurrent(updated, workspace.requireDatabase(), false);
        }
        return *address;
    });
}

} // namespace quillmere::writing
