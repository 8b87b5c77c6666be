#include "newsletters/NewsletterJobs.h"

#include "newsletters/WorkspaceNewsletters.h"
#include "platform/jobs/JobRegistry.h"

namespace quillmere::newsletters {

void registerJobs(JobRegistry& jobs, Workspace& workspace)
{
    jobs.addStartupStep(QStringLiteral("newsletter recovery at start"),
                        [&workspace] { recoverInterruptedNewsletters(workspace); });
}

} // namespace quillmere::newsletters
