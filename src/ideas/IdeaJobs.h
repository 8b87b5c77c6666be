#pragma once
// The ideas feature's periodic work: every minute, the scheduled pass over the projects' work
// sources, then the idea-queue refill.

#include "ideas/WorkspaceIdeaRefill.h"

namespace quillmere {
class JobRegistry;
class PlatformServices;
class Workspace;
}

namespace quillmere::ideas {

class IdeaStatus;

// `refill` fills a queue; empty: the content studio's, over `platform`.
void registerJobs(JobRegistry& jobs, Workspace& workspace, IdeaStatus& status, PlatformServices& platform,
                  IdeaRefill refill);

} // namespace quillmere::ideas
