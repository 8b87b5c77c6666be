#include "companion/CompanionJobs.h"

#include "companion/LibrarySyncPass.h"
#include "companion/RevisionRunner.h"
#include "companion/SchedulePass.h"
#include "platform/jobs/JobRegistry.h"

namespace quillmere::companion {

void registerJobs(JobRegistry& jobs, Workspace& workspace, CompanionStatus& status, LibraryServices library)
{
    // The schedule pass: the upcoming and published posts into the shared schedule, the phone's
    // cancellations back into the workspace.
    jobs.add(JobRegistry::Job{.name = QStringLiteral("companion schedule"),
                              .interval = schedulePassInterval,
                              .action = [&workspace, &status] { return syncCompanion(workspace, status); }});

    // The revision runner: the revision requests queued on items, carried out in batches every
    // five minutes. A withdrawal from the phone stops the rewrite that carries the withdrawn
    // request, once the change's transaction has ended.
    registerRevisionJob(jobs, workspace, status,
                        RevisionServices{.agentReady = library.agentConnected,
                                         .writingModel = library.writingModel,
                                         .companionWritingModel = library.companionWritingModel,
                                         .rewrite = {}});

    // The library pass: the phone's queued changes into the workspace, a fresh snapshot with the
    // answers into the library document.
    std::shared_ptr<LibrarySyncPass> libraryPass = makeLibrarySyncPass(workspace, status, std::move(library));
    jobs.add(JobRegistry::Job{.name = libraryPassJob,
                              .interval = libraryPassInterval,
                              .action = [libraryPass] { return libraryPass->syncCompanionLibrary(); }});
}

std::shared_ptr<LibrarySyncPass> makeLibrarySyncPass(Workspace& workspace, CompanionStatus& status,
                                                     LibraryServices library)
{
    // A withdrawal stops the rewrite that carries the withdrawn request, once the change's
    // transaction has ended.
    if (library.withdrawRevision)
        library.withdrawRevision = stoppingRewrites(std::move(library.withdrawRevision), status);
    LibrarySyncPass::SchedulePush pushSchedule = [&workspace, &status] { return syncCompanion(workspace, status); };
    return std::make_shared<LibrarySyncPass>(workspace, status, std::move(library), LibrarySyncPass::StoreFactory{},
                                             std::move(pushSchedule));
}

} // namespace quillmere::companion
