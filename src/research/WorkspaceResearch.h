#pragma once
// Research items kept as references of a project, or dismissed from their discovery.

#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QString>

namespace quillmere {
class Workspace;
}

namespace quillmere::research {

WorkspaceRecord saveResearchReference(Workspace& workspace, const QJsonObject& item, const QString& projectID);
void dismissResearch(Workspace& workspace, const QString& itemID, const QString& discoveryID);

} // namespace quillmere::research
