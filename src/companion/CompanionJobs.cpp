#include "companion/CompanionJobs.h"

#include "companion/LibrarySyncPass.h"
#include "platform/jobs/JobRegistry.h"

namespace quillmere::companion {

void registerJobs(JobRegistry& jobs, Workspace& workspace, CompanionStatus& status, LibraryServices library)
{
    // The library pass: the phone's queued changes into the workspace, a fresh snapshot with the
    // answers into the library document.
    auto libraryPass = std::make_shared<LibrarySyncPass>(workspace, status, std::move(library));
    jobs.add(JobRegistry::Job{.name = libraryPassJob,
                              .interval = libraryPassInterval,
                              .action = [libraryPass] { return libraryPass->syncCompanionLibrary(); }});
}

} // namespace quillmere::companion
