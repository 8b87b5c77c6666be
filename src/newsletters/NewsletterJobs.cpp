#include "newsletters/NewsletterJobs.h"

#include "newsletters/DueNewsletters.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "newsletters/WorkspaceNewsletters.h"
#include "platform/jobs/JobRegistry.h"
#include "workspace/UnchangedSince.h"
#include "workspace/Workspace.h"

#include <memory>

using namespace std::chrono_literals;

namespace quillmere::newsletters {

namespace {

// A newsletter whose refresh keeps failing is asked about less often: two minutes after the
// first failure, twice as long after each further one, at most every half hour.
constexpr KeyedRuns::Backoff dueRefreshBackoff{2min, 30min};

} // namespace

void registerJobs(JobRegistry& jobs, Workspace& workspace, NewsletterStatus& status, SubstackSession& session)
{
    // At start, then before each pass once something was written since a look last found no
    // newsletter left waiting.
    auto settled = std::make_shared<UnchangedSince>();
    const auto recover = [&workspace, settled] {
        settled->look(workspace, [&workspace] { return recoverInterruptedNewsletters(workspace); });
    };
    jobs.addStartupStep(QStringLiteral("newsletter recovery at start"), recover);

    auto order = std::make_shared<DueNewsletterOrder>();
    JobRegistry::KeyedJob job;
    job.name = dueNewslettersJob;
    job.interval = 60s;
    job.backoff = dueRefreshBackoff;
    job.pass = [&workspace, &status, &session, order, recover](KeyedRuns runs) -> QCoro::Task<void> {
        recover();
        Workspace* target = &workspace;
        NewsletterStatus* shown = &status;
        SubstackSession* web = &session;
        DueNewsletterPass pass{workspace, status,
                               [target, shown, web] {
                                   return Substack::of(*target, *shown, *web);
                               },
                               std::move(runs), order};
        const QDateTime now = workspace.now();
        co_await refreshDueNewsletters(std::move(pass), now);
    };
    jobs.add(std::move(job));
}

} // namespace quillmere::newsletters
