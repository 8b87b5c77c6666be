#pragma once
// Keeping a project's queue of open ideas topped up while the program runs.

#include "providers/WritingBackEnd.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::ideas {

class IdeaStatus;

// Fills a project's queue; tests hand in their own.
using IdeaRefill = std::function<QCoro::Task<void>(Workspace& workspace, QString projectID)>;

// The content studio's idea-queue refresh over the back end the settings choose.
IdeaRefill studioIdeaRefill(providers::WritingServices services);

// Refills the project's queue (the selected project when none is named) when automatic refills are
// on, it holds fewer open ideas than the target, and no attempt was made within the hour. The attempt
// is recorded in `status`; a failure becomes the workspace's notice.
QCoro::Task<void> refillIdeaQueueIfNeeded(Workspace& workspace, IdeaStatus& status, std::optional<QString> projectID,
                                          IdeaRefill refill);

} // namespace quillmere::ideas
