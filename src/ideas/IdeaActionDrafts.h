#pragma once
// What the window says once an idea action made drafts: how many, pointing at the X post among
// them when there is one.

#include "workspace/WorkspaceRecord.h"

#include <QList>

namespace quillmere::ideas {

class IdeaStatus;

// Sets the idea draft notice for the drafts an action made; an action that made nothing leaves the
// notice as it is.
void reportIdeaActionDrafts(IdeaStatus& status, const QList<WorkspaceRecord>& drafts);

} // namespace quillmere::ideas
