#pragma once
// Publication receipts: the publishing lock, opening and recording an attempt, carrying its outcome
// to the draft, and repairing attempts that a closed program left open.

#include "publishing/PublishSteps.h"
#include "publishing/SocialPublishPlan.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonArray>
#include <QList>
#include <QString>

namespace quillmere {
class Workspace;
}

namespace quillmere::publishing {

WorkspaceRecord beginPublication(Workspace& workspace, const SocialPublishPlan& plan, bool automatic, bool fromAgent);
void updatePublication(Workspace& workspace, WorkspaceRecord receipt);
// A record's "steps" as a list (empty when it is not a list of objects), and a list as stored.
QList<PublicationStep> recordedSteps(const WorkspaceRecord& receipt);
QJsonArray stepsJson(const QList<PublicationStep>& steps);
WorkspaceRecord draftAfterPublication(const WorkspaceRecord& draft, const WorkspaceRecord& receipt, const QDateTime& now);
void savePublishedPostLink(Workspace& workspace, WorkspaceRecord draft, const QString& address);
void allowPublicationRetry(Workspace& workspace, const QString& publicationID);
void recoverInterruptedPublications(Workspace& workspace);

} // namespace quillmere::publishing
