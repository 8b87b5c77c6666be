#pragma once
// The X articles an X post can carry: the project's articles a post may link. The article made
// from a post's own text is publishing::linkedArticleDraft.

#include "workspace/WorkspaceRecord.h"

#include <QList>

namespace quillmere {
class Workspace;
}

namespace quillmere::library {

// The project's articles on X (platform "x" or none), in stored order.
QList<WorkspaceRecord> projectXArticles(const Workspace& workspace, const QString& projectID);

} // namespace quillmere::library
