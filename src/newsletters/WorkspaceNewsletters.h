#pragma once
// Long-form records guarded against lost updates: the editor's three-way save, the newsletter
// service's patches, and repairing sends that a closed program left open.

#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>

namespace quillmere {
class Workspace;
}

namespace quillmere::newsletters {

WorkspaceRecord saveNewsletterEditor(Workspace& workspace, WorkspaceRecord editor, WorkspaceRecord base);
WorkspaceRecord patchNewsletter(Workspace& workspace, WorkspaceRecord newsletter, const QJsonObject& patch);
void recoverInterruptedNewsletters(Workspace& workspace);

} // namespace quillmere::newsletters
