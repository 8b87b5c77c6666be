#include "ideas/WorkspaceIdeaReturn.h"

#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"

namespace quillmere::ideas {

namespace {

IdeaReturnPlan ideaReturnPlan(const QList<WorkspaceRecord>& records, const QString& ideaID)
{
    const WorkspaceRecord* idea = ideaID.isEmpty() ? nullptr : lookup::find(records, RecordKind::idea, ideaID);
    if (!idea || idea->ideaStage() != IdeaStage::picked)
        throw WorkspaceError(QStringLiteral("This post does not belong to a picked idea."));
    return {idea->id(), idea->title(), (*idea)[RecordField::updatedAt]};
}

} // namespace

IdeaReturnPlan reviewIdeaReturn(Workspace& workspace, const WorkspaceRecord draft)
{
    workspace.catchUp();
    const QList<WorkspaceRecord>& records = workspace.records();
    const WorkspaceRecord* stored = lookup::find(records, RecordKind::draft, draft.id());
    if (!stored || (*stored)[RecordField::updatedAt] != draft[RecordField::updatedAt])
        throw WorkspaceError(QStringLiteral("This draft changed. Open it again before returning the idea."));
    QString ideaID = (*stored)[RecordField::ideaId];
    if (ideaID.isEmpty()) {
        for (const WorkspaceRecord& record : records) {
            if (record.kind == RecordKind::idea && record.projectID() == stored->projectID()
                && record.draftVersions().values().contains(stored->id())) {
                ideaID = record.id();
                break;
            }
        }
    }
    return ideaReturnPlan(records, ideaID);
}

void returnToIdeas(Workspace& workspace, const IdeaReturnPlan& plan)
{
    workspace.requireDatabase();
    const PublicationLease lease = workspace.claimPublication();
    workspace.withChanges([&] {
        if (ideaReturnPlan(workspace.records(), plan.ideaID) != plan)
            throw WorkspaceError(QStringLiteral("The idea or its drafts changed. Review them before returning the idea."));
        WorkspaceRecord idea = *lookup::find(workspace.records(), RecordKind::idea, plan.ideaID);
        idea.setText(RecordField::status, rawValue(IdeaStage::draft));
        workspace.saveCurrent(idea, workspace.requireDatabase(), false);
    });
}

} // namespace quillmere::ideas
