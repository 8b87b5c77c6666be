#pragma once
// Publication receipts: the publishing lock, opening and recording an attempt, carrying its outcome
// to the draft, and repairing attempts that a closed program left open.

#include "model/PublicationStatus.h"
#include "publishing/PublishSteps.h"
#include "publishing/SocialPublishPlan.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere {
class PublicationLease;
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
// The error a publication record carries once the writer allowed another attempt over it: the
// attempt itself was never confirmed either way.
QString retryAllowedError();
// The first publication of the draft (or X article) `draftID` whose status meets `rule`
// (blocksANewAttempt: one that stands in the way of another attempt; awaitsTheWriter: one only the
// writer may clear); none when no publication of it does.
std::optional<WorkspaceRecord> findPublication(const Workspace& workspace, const QString& draftID,
                                               bool (*rule)(std::optional<PublicationStatus>));
// Before the lists are read, the records whose stored text holds `draftID` (the publications of
// the draft or X article among them), found by the store outside a transaction, newest row first;
// nothing once the lists are read, inside a transaction, for an id the text would hold escaped and
// where the store does not find them.
std::optional<QList<WorkspaceRecord>> recordsNaming(const Workspace& workspace, const QString& draftID);
// The publications of the draft or X article `draftID` as records() holds them now, newest row
// first: those of `named` (recordsNaming, taken before the transaction this runs in, under the
// publishing lock, so that no attempt was opened meanwhile) read again by their ids, or, without
// them, those of records().
QList<WorkspaceRecord> publicationsOf(const Workspace& workspace, const QString& draftID,
                                      const std::optional<QList<WorkspaceRecord>>& named);
// Settles what a publish interrupted (a process killed mid-publish) left "publishing": as
// uncertain, with its draft. Runs only when it can take the publishing lock (nobody is
// publishing); the second form with the lock already held by the caller. The first returns
// whether nothing was left open, so that there was nothing to settle.
bool recoverInterruptedPublications(Workspace& workspace);
void recoverInterruptedPublications(Workspace& workspace, const PublicationLease& held);

} // namespace quillmere::publishing
