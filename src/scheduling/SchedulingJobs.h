#pragma once
// The scheduling feature's periodic work: every 10 s, the rule that the program holds a process
// activity while automatic posting is on and a post falls due within three hours, and ends it
// otherwise.

#include "platform/process/ProcessActivity.h"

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

// `held` is the program's, and outlives the jobs.
void registerJobs(JobRegistry& jobs, Workspace& workspace, std::optional<ProcessActivity>& held);

} // namespace quillmere::scheduling
