#include "ideas/IdeaJobs.h"

#include "ideas/IdeaStatus.h"
#include "ideas/WorkSources.h"
#include "platform/PlatformServices.h"
#include "platform/jobs/JobRegistry.h"

using namespace std::chrono_literals;

namespace quillmere::ideas {

void registerJobs(JobRegistry& jobs, Workspace& workspace, IdeaStatus& status, PlatformServices& platform)
{
    jobs.add({QStringLiteral("work sources and idea refill"), 60s, [&workspace, &status, &platform]() -> QCoro::Task<void> {
                  // The work-source pass and the refill report their own failures through the workspace's notice.
                  try {
                      // Chosen into a local: GCC 12 destroys a conditional's temporary twice inside co_await.
                      IdeaRefill refill = status.ideaRefill;
                      if (!refill)
                          refill = studioIdeaRefill(providers::writingServices(platform));
                      co_await refreshScheduledWork(workspace, status, homeWorkCollector(workspace, platform.processes()),
                                                    refill);
                      co_await refillIdeaQueueIfNeeded(workspace, status, std::nullopt, std::move(refill));
                  } catch (const std::exception&) {
                  }
              }});
}

} // namespace quillmere::ideas
