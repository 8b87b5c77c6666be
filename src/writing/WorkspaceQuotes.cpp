#include "writing/WorkspaceQuotes.h"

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
    const WorkspaceRecord* idea = nullptr;
    for (const WorkspaceRecord& candidate : workspace.records()) {
        if (candidate.kind == RecordKind::idea && candidate.id() == record[RecordField::ideaId]
            && candidate.projectID() == record.projectID()) {
            idea = &candidate;
            break;
        }
    }
    const auto quoted = idea ? x_quote_composer::source(*idea) : std::nullopt;
    if (!quoted)
        return std::nullopt;
    QString text = record.body();
    if (isThreadLike(record.postFormat())) {
        const QStringList posts = XThreadText::posts(text);
        text = posts.isEmpty() ? QString() : posts.first();
    }
    return x_quote_composer::url(text, *quoted);
}

QUrl prepareManualQuote(Workspace& workspace, const WorkspaceRecord draft)
{
    workspace.requireDatabase();
    const PublicationLease lease = workspace.claimPublication();
    return workspace.withChanges([&] {
        const QString refusal = QStringLiteral("Review the latest draft and its publishing history before opening X.");
        const WorkspaceRecord* stored = lookup::find(workspace.records(), RecordKind::draft, draft.id());
        if (!stored || (*stored)[RecordField::updatedAt] != draft[RecordField::updatedAt])
            throw WorkspaceError(refusal);
        const auto address = quoteComposerURL(workspace, *stored);
        if (!address)
            throw WorkspaceError(refusal);
        for (const WorkspaceRecord& record : workspace.records()) {
            if (record.kind == RecordKind::publication && record[RecordField::draftId] == stored->id())
                throw WorkspaceError(refusal);
        }
        QJsonObject schedule = stored->schedule();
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
