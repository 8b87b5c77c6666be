#pragma once
// Whether a record takes revision requests now: the one rule the rewrite, the library's preview
// and the phone's library all follow.

#include "workspace/WorkspaceRecord.h"

namespace quillmere {

// An open idea or a post that is unscheduled or ready, each with text, or a long-form piece in
// state "draft" or "synced".
bool acceptsRevisionComments(const WorkspaceRecord& record);

} // namespace quillmere
