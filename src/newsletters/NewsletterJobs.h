#pragma once
// The newsletters feature's periodic work. A newsletter a previous run left waiting on the service
// is marked uncertain when the jobs start, before any job could act on it, and again by the
// one-minute job whenever the publishing lock is free and one is still left so: at the start the
// lock may be held by another process, and a process that dies mid-send leaves its newsletter
// waiting while this one runs. The same job then refreshes the due newsletters.

#include <QString>

namespace quillmere {
class JobRegistry;
class Workspace;
}

namespace quillmere::newsletters {

class NewsletterStatus;
class SubstackSession;

inline const QString dueNewslettersJob = QStringLiteral("due newsletters");

// The refreshes go through `session`, the program's one web session with the service, and show
// as the status's busy flag like any other newsletter action.
void registerJobs(JobRegistry& jobs, Workspace& workspace, NewsletterStatus& status, SubstackSession& session);

} // namespace quillmere::newsletters
