#include "pages/Navigator.h"

#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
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
    // The project is read by its id: opening a record never reads every record for it.
    if (record.projectID() != workspace.projectID() && listedRecordOf(workspace, RecordKind::project, record.projectID()))
        workspace.selectProject(record.projectID());
}

} // namespace quillmere
