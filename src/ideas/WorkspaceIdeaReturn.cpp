#include "ideas/WorkspaceIdeaReturn.h"

#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"

namespace quillmere::ideas {

namespace {

IdeaReturnPlan ideaReturnPlan(const QList<WorkspaceRecord>& records, const QString& ideaID)
{
    const WorkspaceRecord* idea = ideaID.isEmpty() ? nullptr : lookup::find(records, QStringLiteral("idea"), ideaID);
    if (!idea || (*idea)[QStringLiteral("status")] != QLatin1String("picked"))
        throw WorkspaceError(QStringLiteral("This post does not belong to a picked idea."));
    return {idea->id(), idea->title(), (*idea)[QStringLiteral("updatedAt")]};
}

} // namespace

IdeaReturnPlan reviewIdeaReturn(Workspace& workspace, const WorkspaceRecord draft)
{
    workspace.reload();
    const QList<WorkspaceRecord>& records = workspace.records();
    const WorkspaceRecord* stored = lookup::find(records, QStringLiteral("draft"), draft.id());
    if (!stored || (*stored)[QStringLiteral("updatedAt")] != draft[QStringLiteral("updatedAt")])
        throw WorkspaceError(QStringLiteral("This draft changed. Open it again before returning the idea."));
    QString ideaID = (*stored)[QStringLiteral("ideaId")];
    if (ideaID.isEmpty()) {
        for (const WorkspaceRecord& record : records) {
            if (record.kind == QLatin1String("idea") && record.projectID() == stored->projectID()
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
        WorkspaceRecord idea = *lookup::find(workspace.records(), QStringLiteral("idea"), plan.ideaID);
        idea.setText(QStringLiteral("status"), QStringLiteral("draft"));
        workspace.saveCurrent(idea, workspace.requireDatabase(), false);
    });
}

} // namespace quillmere::ideas
