#pragma once
// The companion's periodic work, one section per pass: the schedule pass every 30 s, the library
// pass every 25 s and the revision runner every 5 minutes. None is started in a test workspace.

#include "companion/LibraryServices.h"

#include <chrono>
#include <memory>

namespace quillmere {
class JobRegistry;
class Workspace;
} // namespace quillmere

namespace quillmere::companion {

class CompanionStatus;
class LibrarySyncPass;

inline constexpr std::chrono::seconds schedulePassInterval{30};
inline const QString libraryPassJob = QStringLiteral("companion library");

// `workspace` and `status` outlive the jobs; `library` is what the library pass asks of the
// features above the companion.
void registerJobs(JobRegistry& jobs, Workspace& workspace, CompanionStatus& status, LibraryServices library);

// A library pass as the periodic job runs it, for the settings pane's own controls: a withdrawal
// from the phone stops the rewrite that carries it, and a change that scheduled a draft pushes
// the schedule at once. `workspace` and `status` outlive it.
std::shared_ptr<LibrarySyncPass> makeLibrarySyncPass(Workspace& workspace, CompanionStatus& status,
                                                     LibraryServices library);

} // namespace quillmere::companion
