#include "publishing/PublishingJobs.h"

#include "platform/jobs/JobRegistry.h"
#include "publishing/WorkspacePublications.h"
#include "workspace/UnchangedSince.h"

#include <memory>

using namespace std::chrono_literals;

namespace quillmere::publishing {

void registerJobs(JobRegistry& jobs, Workspace& workspace)
{
    // At start, then each minute once something was written since a pass last found nothing open.
    auto settled = std::make_shared<UnchangedSince>();
    const auto pass = [&workspace, settled] {
        settled->look(workspace, [&workspace] { return recoverInterruptedPublications(workspace); });
    };
    jobs.addStartupStep(QStringLiteral("publication recovery at start"), pass);
    jobs.add({QStringLiteral("publication recovery"), 60s, [pass]() -> QCoro::Task<void> {
                  pass();
                  co_return;
              }});
}

} // namespace quillmere::publishing
