#pragma once
// One pass over the revision requests left on library items: every item that takes requests and
// has pending ones is rewritten through the content studio, one request at a time, and each
// carried-out request is recorded on the item. An item that cannot be finished keeps its requests
// and a sentence saying so, for a later pass. Only one pass runs at a time.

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

// Shown on an item whose requests a pass could not carry out.
QString unfinishedRevisionsSentence();

// `model` is asked for the back end only when there is something to revise.
QCoro::Task<void> runDraftRevisionComments(Workspace& workspace, companion::CompanionStatus& status,
                                           std::function<WritingModel()> model);

} // namespace quillmere::library
