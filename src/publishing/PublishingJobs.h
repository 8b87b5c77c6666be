#pragma once
// The publishing feature's periodic work: a publication a previous run left mid-way is marked
// uncertain when the jobs start, before any job could act on it, and again every minute.

namespace quillmere {
class JobRegistry;
class Workspace;
}

namespace quillmere::publishing {

void registerJobs(JobRegistry& jobs, Workspace& workspace);

} // namespace quillmere::publishing
