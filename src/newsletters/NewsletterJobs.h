#pragma once
// The newsletters feature's periodic work: a newsletter a previous run left waiting on the service
// is marked uncertain when the jobs start, before any job could act on it.

namespace quillmere {
class JobRegistry;
class Workspace;
}

namespace quillmere::newsletters {

void registerJobs(JobRegistry& jobs, Workspace& workspace);

} // namespace quillmere::newsletters
