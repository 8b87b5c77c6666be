#pragma once
// Sending a drafted idea back to the open ideas: reviewed first, carried out only if the idea is
// still exactly as reviewed.

#include "workspace/WorkspaceRecord.h"

#include <QString>

namespace quillmere {
class Workspace;
}

namespace quillmere::ideas {

// The picked idea a post came from, as it was reviewed.
struct IdeaReturnPlan {
    QString ideaID;
    QString ideaTitle;
    QString ideaRevision;
    bool operator==(const IdeaReturnPlan&) const = default;
};

IdeaReturnPlan reviewIdeaReturn(Workspace& workspace, WorkspaceRecord draft);
void returnToIdeas(Workspace& workspace, const IdeaReturnPlan& plan);

} // namespace quillmere::ideas
