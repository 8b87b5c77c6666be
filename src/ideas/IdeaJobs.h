#pragma once
// The ideas feature's periodic work: every minute, the scheduled pass over the projects' work
// sources, then the idea-queue refill.

namespace quillmere {
class JobRegistry;
class PlatformServices;
class Workspace;
}

namespace quillmere::ideas {

class IdeaStatus;

// Each pass fills a queue with the status's `ideaRefill`, read at that pass; empty: the content
// studio's, over `platform`.
void registerJobs(JobRegistry& jobs, Workspace& workspace, IdeaStatus& status, PlatformServices& platform);

} // namespace quillmere::ideas
