/*
 * Moves a picked idea back to the draft stage in two steps. reviewIdeaReturn finds the idea behind
 * a draft and returns a plan with its id, title and updatedAt. returnToIdeas builds the plan again
 * from the stored idea inside the change and writes only when the two agree, so an idea updated in
 * between is not overwritten.
 */
#include "ideas/WorkspaceIdeaReturn.h"

#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"


namespace quillmere::ideas {

namespace {

// The idea with the id as records() holds it, read by its id before the lists are read.
std::optional<WorkspaceRecord> listedIdea(const Workspace& workspace, const QString& ideaID)
{
    return ideaID.isEmpty() ? std::nullopt : listedRecordOf(workspace, RecordKind::idea, ideaID);
}

// Check and snapshot in one: both steps call it, so an idea that is missing or no longer picked is
// refused in either.
IdeaReturnPlan ideaReturnPlan(const std::optional<WorkspaceRecord>& idea)
{
    if (!idea || idea->ideaStage() != IdeaStage::picked)
        throw WorkspaceError(QStringLiteral("This post does not belong to a picked idea."));
    return {idea->id(), idea->title(), (*idea)[RecordField::updatedAt]};
}

} // namespace

IdeaReturnPlan reviewIdeaReturn(Workspace& workspace, const WorkspaceRecord draft)
{
    workspace.catchUp();
    const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::draft, draft.id());
    // The caller's copy must be the stored revision, or the idea would be looked up for a draft
    // the writer has not seen.
    if (!stored || (*stored)[RecordField::updatedAt] != draft[RecordField::updatedAt])
        throw WorkspaceError(QStringLiteral("This draft changed. Open it again before returning the idea."));
    QString ideaID = (*stored)[RecordField::ideaId];
    if (ideaID.isEmpty()) {
        // An older draft names no idea: the project's idea that lists it among its versions.
        for (const WorkspaceRecord& record : listedProjectRecords(workspace, {RecordKind::idea}, stored->projectID())) {
            if (record.draftVersions().values().contains(stored->id())) {
                ideaID = record.id();
                break;
            }
        }
    }
    return ideaReturnPlan(listedIdea(workspace, ideaID));
}

void returnToIdeas(Workspace& workspace, const IdeaReturnPlan& plan)
{
    workspace.requireDatabase();
    // A local, so the claim is held until the change below has ended.
    const PublicationLease lease = workspace.claimPublication();
    workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> stored = listedIdea(workspace, plan.ideaID);
        // Throws by itself when the idea is gone, so the dereference below has a value.
        if (ideaReturnPlan(stored) != plan)
            throw WorkspaceError(QStringLiteral("The idea or its drafts changed. Review them before returning the idea."));
        WorkspaceRecord idea = *stored;
        idea.setText(RecordField::status, rawValue(IdeaStage::draft));
        workspace.saveCurrent(idea, workspace.requireDatabase(), false);
    });
}

} // namespace quillmere::ideas
