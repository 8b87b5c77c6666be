// Sending a drafted idea back to the open ideas: reviewed first, carried out only if the idea is
// still exactly as reviewed.

#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"

namespace quillmere {

namespace {

Workspace::IdeaReturnPlan ideaReturnPlan(const QList<WorkspaceRecord>& records, const QString& ideaID)
{
    const WorkspaceRecord* idea = ideaID.isEmpty() ? nullptr : lookup::find(records, QStringLiteral("idea"), ideaID);
    if (!idea || (*idea)[QStringLiteral("status")] != QLatin1String("picked"))
        throw WorkspaceError(QStringLiteral("This post does not belong to a picked idea."));
    return {idea->id(), idea->title(), (*idea)[QStringLiteral("updatedAt")]};
}

} // namespace

Workspace::IdeaReturnPlan Workspace::reviewIdeaReturn(const WorkspaceRecord draft)
{
    reload();
    const WorkspaceRecord* stored = lookup::find(m_records, QStringLiteral("draft"), draft.id());
    if (!stored || (*stored)[QStringLiteral("updatedAt")] != draft[QStringLiteral("updatedAt")])
        throw WorkspaceError(QStringLiteral("This draft changed. Open it again before returning the idea."));
    QString ideaID = (*stored)[QStringLiteral("ideaId")];
    if (ideaID.isEmpty()) {
        for (const WorkspaceRecord& record : m_records) {
            if (record.kind == QLatin1String("idea") && record.projectID() == stored->projectID()
                && record.draftVersions().values().contains(stored->id())) {
                ideaID = record.id();
                break;
            }
        }
    }
    return ideaReturnPlan(m_records, ideaID);
}

void Workspace::returnToIdeas(const IdeaReturnPlan& plan)
{
    requireDatabase();
    const PublicationLease lease = claimPublication();
    withChanges([&] {
        if (ideaReturnPlan(m_records, plan.ideaID) != plan)
            throw WorkspaceError(QStringLiteral("The idea or its drafts changed. Review them before returning the idea."));
        WorkspaceRecord idea = *lookup::find(m_records, QStringLiteral("idea"), plan.ideaID);
        idea.setText(QStringLiteral("status"), QStringLiteral("draft"));
        saveCurrent(idea, *m_database, false);
    });
}

} // namespace quillmere
