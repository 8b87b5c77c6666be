/*
 * Decides when the program holds its process activity and registers the job that posts due drafts.
 * Each pass updates the activity, runs the due posts and updates the activity again.
 */
#include "scheduling/SchedulingJobs.h"

#include "model/ScheduleDate.h"
#include "platform/jobs/JobRegistry.h"
#include "scheduling/ScheduleRecords.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

using namespace std::chrono_literals;

namespace quillmere {

bool scheduledPostsComingUp(const QList<WorkspaceRecord>& records, const QJsonObject& settings, const QDateTime& now)
{
    if (!lookup::isOn(settings, QStringLiteral("autoPost")))
        return false;
    // Three hours in seconds. At 12:00 a slot at 15:00 still counts and one at 15:01 does not;
    // there is no lower limit, so an overdue slot counts.
    const QDateTime limit = now.addSecs(10800);
    for (const WorkspaceRecord& record : records) {
        if (record.kind != RecordKind::draft || record.scheduleState() != ScheduleStatus::queued)
            continue;
        // Instagram and Reddit posts are handed to the writer, never posted automatically.
        if (handedToWriter(record.platform()))
            continue;
        const auto slot = scheduleDate(record.schedule().value(RecordField::slotAt).toString());
        if (slot && *slot <= limit)
            return true;
    }
    return false;
}

} // namespace quillmere

namespace quillmere::scheduling {

void updateScheduledActivity(std::optional<ProcessActivity>& held, const Workspace& workspace)
{
    const QJsonObject& settings = workspace.settings();
    bool comingUp = false;
    if (lookup::isOn(settings, QStringLiteral("autoPost"))) {
        // Before the lists are read, the queued drafts alone are read, through their summaries.
        std::optional<QList<WorkspaceRecord>> queued;
        if (!workspace.recordsRead())
            queued = queuedDrafts(workspace);
        // When the summaries cannot answer, records() does, at the cost of reading the lists.
        comingUp = scheduledPostsComingUp(queued ? *queued : workspace.records(), settings, workspace.now());
    }
    if (comingUp) {
        // An activity already held is kept, so it runs on across passes instead of being ended and
        // begun again every 10 s.
        if (!held)
            held.emplace(QStringLiteral("Check upcoming Quillmere posts"));
    } else {
        held.reset();
    }
}

void registerJobs(JobRegistry& jobs, Workspace& workspace, std::optional<ProcessActivity>& held,
                  DuePostServices services)
{
    // Shared by all passes of the job, so what one pass leaves in it is there for the next.
    auto queued = std::make_shared<QueuedSlots>();
    JobRegistry::KeyedJob job;
    job.name = duePostsJob;
    job.interval = 10s;
    job.backoff = duePostBackoff;
    // End-to-end tests drive the runner in a test workspace.
    job.runsInTestWorkspace = true;
    // The captures live in this function object, not in the coroutine's frame, so job.pass must
    // stay in place while a pass is suspended.
    job.pass = [&workspace, &held, services, queued](KeyedRuns runs) -> QCoro::Task<void> {
        updateScheduledActivity(held, workspace);
        // Made before the co_await: GCC 12 mishandles temporaries inside its expression.
        const CancellationToken cancellation = runs.cancellation();
        // The token is taken before this line because `runs` is moved away here.
        DuePostPass pass{workspace, services.status, services.publisher, services.notify, std::move(runs), cancellation, queued};
        const QDateTime now = workspace.now();
        co_await runDuePosts(std::move(pass), now);
        // The pass may have changed which drafts are queued, so the activity can end now rather
        // than at the next pass.
        updateScheduledActivity(held, workspace);
    };
    jobs.add(std::move(job));
}

} // namespace quillmere::scheduling
