#include "ideas/IdeaJobs.h"

#include "ideas/WorkSources.h"
#include "platform/PlatformServices.h"
#include "platform/jobs/JobRegistry.h"

using namespace std::chrono_literals;

namespace quillmere::ideas {

void registerJobs(JobRegistry& jobs, Workspace& workspace, IdeaStatus& status, PlatformServices& platform,
                  IdeaRefill refill)
{
    if (!refill)
        refill = studioIdeaRefill({platform.secrets(), platform.http(), platform.preferences()});
    jobs.add({QStringLiteral("work sources and idea refill"), 60s,
              [&workspace, &status, &platform, refill = std::move(refill)]() -> QCoro::Task<void> {
                  // The work-source pass and the refill report their own failures through the workspace's notice.
                  try {
                      co_await refreshScheduledWork(workspace, status, homeWorkCollector(workspace, platform.processes()),
                                                    refill);
                      co_await refillIdeaQueueIfNeeded(workspace, status, std::nullopt, refill);
                  } catch (const std::exception&) {
                  }
              }});
}

} // namespace quillmere::ideas
