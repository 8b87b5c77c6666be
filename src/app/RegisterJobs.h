#pragma once
// The one place that names the features' periodic jobs: registers the store's refresh and then each
// feature's jobs, in the order they run, and does what a notification click or the lifecycle asks
// of a feature, so the lifecycle itself includes none.

#include "platform/process/ProcessActivity.h"

#include <QString>

#include <optional>

namespace quillmere {

class AppServices;
class JobRegistry;
class Workspace;

// Every job here starts as soon as the workspace is in, whether or not the window has painted yet
// (a workspace read in the background is often in before the first paint); none waits for it. A
// test workspace runs only the jobs that say so: the workspace refresh and the due-post runner.
// `scheduledActivity` is the activity the program holds while automatic posts are coming up.
void registerJobs(JobRegistry& jobs, Workspace& workspace, AppServices& services,
                  std::optional<ProcessActivity>& scheduledActivity);

// A click on a schedule reminder: the schedule page shows that draft.
void showScheduleReminder(AppServices& services, const QString& draftID);

// The scheduling feature's process-activity rule, run at once.
void checkScheduledActivity(std::optional<ProcessActivity>& held, const Workspace& workspace);

} // namespace quillmere
