/*
 * Passes a revision run on to the companion's RevisionRunner, filling in just the agent check and
 * the writing model and leaving the other two services empty.
 */
#include "library/RevisionRuns.h"

#include "companion/RevisionRunner.h"

namespace quillmere::library {

QString unfinishedRevisionsSentence() { return companion::unfinishedRevisionsSentence(); }

QCoro::Task<void> runDraftRevisionComments(Workspace& workspace, companion::CompanionStatus& status,
                                           std::function<WritingModel()> model, std::function<bool()> agentReady)
{
    // The runner lives in the coroutine's frame, so it lasts across suspensions. Workspace and
    // status are references that the caller must keep alive until the task ends.
    const companion::RevisionRunner runner(workspace, status,
                                           companion::RevisionServices{.agentReady = std::move(agentReady),
                                                                       .writingModel = std::move(model),
                                                                       .companionWritingModel = {},
                                                                       .rewrite = {}});
    co_await runner.runDraftRevisionComments();
}

} // namespace quillmere::library
