#include "publishing/PublishingJobs.h"

#include "platform/jobs/JobRegistry.h"
#include "publishing/WorkspacePublications.h"

using namespace std::chrono_literals;

namespace quillmere::publishing {

void registerJobs(JobRegistry& jobs, Workspace& workspace)
{
    jobs.addStartupStep(QStringLiteral("publication recovery at start"),
                        [&workspace] { recoverInterruptedPublications(workspace); });
    jobs.add({QStringLiteral("publication recovery"), 60s, [&workspace]() -> QCoro::Task<void> {
                  recoverInterruptedPublications(workspace);
                  co_return;
              }});
}

} // namespace quillmere::publishing
