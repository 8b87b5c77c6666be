#include "audience/ui/RepliesPage.h"

#include "audience/WorkspaceAudience.h"
#include "base/Error.h"
#include "pages/PageRegistry.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

namespace quillmere::audience {

void RepliesPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::replies, PageRegistry::factory<RepliesPage>());
}

void draftReply(Navigator& navigator, const WorkspaceRecord& mention)
{
    Workspace& workspace = navigator.workspace();
    // A selected id whose project is gone is no project: a draft stored there would show nowhere.
    if (!workspace.project()) {
        openNewRecord(navigator, RecordKind::project);
        return;
    }
    try {
        const WorkspaceRecord draft = makeReplyDraft(workspace, mention.id(), workspace.projectID());
        if (draft.projectID() != workspace.projectID())
            workspace.selectProject(draft.projectID());
        navigator.open(draft);
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

} // namespace quillmere::audience
