#include "pages/Navigator.h"

#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

namespace quillmere {

void openNewRecord(Navigator& navigator, const QString& kind)
{
    Workspace& workspace = navigator.workspace();
    if (kind != RecordKind::project && workspace.project())
        navigator.open(WorkspaceRecord::newRecord(kind, workspace.projectID(), workspace.now()));
    else
        navigator.open(WorkspaceRecord::newRecord(RecordKind::project, QString(), workspace.now()));
}

void followRecordProject(Workspace& workspace, const WorkspaceRecord& record)
{
    if (record.projectID() != workspace.projectID() && lookup::find(workspace.records(), RecordKind::project, record.projectID()))
        workspace.selectProject(record.projectID());
}

} // namespace quillmere
