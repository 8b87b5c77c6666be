#pragma once
// The companion's periodic work: the schedule pass every 30 s. Not started in a test workspace.

#include <chrono>

namespace quillmere {
class JobRegistry;
class Workspace;
} // namespace quillmere

namespace quillmere::companion {

class CompanionStatus;

inline constexpr std::chrono::seconds schedulePassInterval{30};

// `workspace` and `status` outlive the jobs.
void registerJobs(JobRegistry& jobs, Workspace& workspace, CompanionStatus& status);

} // namespace quillmere::companion
