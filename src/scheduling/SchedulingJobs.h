#pragma once
// The scheduling feature's periodic work: every 10 s, the rule that the program holds a process
// activity while automatic posting is on and a post falls due within three hours (ended
// otherwise), around one due-post pass. The pass is a keyed job of the registry, keyed by draft:
// it walks the due drafts itself, one at a time in slot order, through the job's runs, which keep
// each draft's backoff (the registry's keyedRuns(duePostsJob) reaches them outside the passes).
// It runs in a test workspace too. The job sleeps on the job clock, which counts through suspend,
// so posts that came due while the computer slept are settled by the one pass after it wakes.

#include "platform/jobs/KeyedRuns.h"
#include "platform/process/ProcessActivity.h"
#include "scheduling/DuePosts.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace quillmere {

class JobRegistry;
class Workspace;
struct WorkspaceRecord;

// Whether automatic posting is on and a queued, automatically posted draft falls due before
// now + 3 hours (an overdue one counts).
bool scheduledPostsComingUp(const QList<WorkspaceRecord>& records, const QJsonObject& settings, const QDateTime& now);

} // namespace quillmere

namespace quillmere::scheduling {

// Holds `held` while scheduled posts are coming up by the workspace's clock, and ends it otherwise.
void updateScheduledActivity(std::optional<ProcessActivity>& held, const Workspace& workspace);

// The job's name.
inline const QString duePostsJob = QStringLiteral("due posts");

// What the due-post job works with; the status and whatever the functions hold outlive the jobs.
struct DuePostServices {
    SchedulingStatus& status;
    std::function<DuePostPublisher()> publisher;
    ReminderSink notify;
};

// A draft that met a busy publishing lock waits this long before its next attempt, doubling to
// the longest; well inside the three hours after which a post is given up.
inline constexpr KeyedRuns::Backoff duePostBackoff{std::chrono::seconds(30), std::chrono::minutes(10)};

// `held` is the program's, and outlives the jobs.
void registerJobs(JobRegistry& jobs, Workspace& workspace, std::optional<ProcessActivity>& held,
                  DuePostServices services);

} // namespace quillmere::scheduling
