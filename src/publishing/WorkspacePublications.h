#pragma once
// Publication receipts: the publishing lock, opening and recording an attempt, carrying its outcome
// to the draft, and repairing attempts that a closed program left open.

#include "publishing/SocialPublishPlan.h"
#include "workspace/WorkspaceRecord.h"

#include <QString>

namespace quillmere {
class Workspace;
}

namespace quillmere::publishing {

WorkspaceRecord beginPublication(Workspace& workspace, const SocialPublishPlan& plan, bool automatic, bool fromAgent);
void updatePublication(Workspace& workspace, WorkspaceRecord receipt);
WorkspaceRecord draftAfterPublication(const WorkspaceRecord& draft, const WorkspaceRecord& receipt, const QDateTime& now);
void savePublishedPostLink(Workspace& workspace, WorkspaceRecord draft, const QString& address);
void allowPublicationRetry(Workspace& workspace, const QString& publicationID);
void recoverInterruptedPublications(Workspace& workspace);

} // namespace quillmere::publishing
