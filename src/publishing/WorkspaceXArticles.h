#pragma once
// X article attempts: their receipt is mirrored onto the article record.

#include "workspace/WorkspaceRecord.h"

namespace quillmere {
class Workspace;
}

namespace quillmere::publishing {

void updateXArticlePublication(Workspace& workspace, WorkspaceRecord receipt);

} // namespace quillmere::publishing
