#pragma once
// The revision run an editor or the preview starts right after the writer adds a request: the
// companion's revision runner with the writing back end the settings choose, so a request added
// here follows the same rules and batches as the five-minute run. Requests that name a writer the
// phone chose are left to that run. Only one run goes at a time.

#include "providers/ContentStudio.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace quillmere {
class Workspace;
namespace companion {
class CompanionStatus;
}
} // namespace quillmere

namespace quillmere::library {

// Shown on an item whose requests a run could not carry out.
QString unfinishedRevisionsSentence();

// `model` is asked for the back end only when there is something to revise; `agentReady` tells
// whether a verified writing agent is connected now (empty: not).
QCoro::Task<void> runDraftRevisionComments(Workspace& workspace, companion::CompanionStatus& status,
                                           std::function<WritingModel()> model,
                                           std::function<bool()> agentReady = {});

} // namespace quillmere::library
