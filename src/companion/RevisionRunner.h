#pragma once
// The queued revision runner: the revision requests left on ideas, posts and long-form pieces, by
// the writer or from the phone, are carried out here rather than when they are added. A run walks
// the items that take requests and have pending ones, newest first; for each it keeps the requests
// this computer may carry out now, groups them into batches that share one writing choice and fit
// the notes limit, and hands each batch to the content studio's rewrite. A batch that fails leaves
// our own sentence on the item for the editors and the phone, and the run moves on; the requests
// stay pending for the next run. One run at a time; each item's turn goes through the job's
// per-key runs, and a withdrawal stops the rewrite that carries the withdrawn request.

#include "base/CancellationToken.h"
#include "model/CompanionLibrary.h"
#include "platform/jobs/KeyedRuns.h"
#include "providers/ContentStudio.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace quillmere {
class JobRegistry;
class Workspace;
} // namespace quillmere

namespace quillmere::companion {

class CompanionStatus;

inline constexpr std::chrono::seconds revisionRunInterval{300};
inline const QString revisionRunJob = QStringLiteral("companion revisions");
// The longest notes text of one batch, in UTF-16 units.
inline constexpr qsizetype revisionNotesLimit = 4000;

// A request that still waits to be carried out, as stored on the item.
struct PendingRevision {
    QString id;
    QString text;
    // The writer the phone chose for it, if any.
    std::optional<CompanionLibrary::WritingSelection> writing;
    // Came from the phone, or carries the phone's choice of writer.
    bool fromCompanion = false;
};

// The entries of `reviewComments` with text and a request identifier not yet carried out, in
// stored order. Whether the item takes requests now is the caller's question.
QList<PendingRevision> pendingRevisionComments(const WorkspaceRecord& record);

// What decides, for one examination of an item, which requests may be carried out now.
struct RevisionConditions {
    // Agent access on, a verified agent connection and the writing agent's program installed.
    bool agentReady = false;
    // Agent access on.
    bool agentAccess = false;
    // The run was handed a writing model.
    bool modelGiven = false;
    // This computer writes through the cloud providers with the writer's own keys.
    bool cloudWriting = false;
    // The phone's changes this computer has applied.
    QStringList companionApplied;
    // The requests withdrawn for this item.
    QSet<QString> withdrawn;
    // The run can turn the phone's choice of writer into a back end.
    bool companionWriters = false;
};

// Whether `request` may be carried out now: never once withdrawn, nor when it names a writer the
// run cannot turn into a back end; every request while the agent is ready or agent access is on
// with a given model; otherwise, when writing through the cloud, only the writer's own requests
// typed on this computer.
bool eligibleRevision(const PendingRevision& request, const RevisionConditions& conditions);

// One rewrite's worth of requests of one item.
struct RevisionBatch {
    QString itemID;
    QStringList ids;
    // The requests' texts as stored, joined by a blank line.
    QString notes;
    std::optional<CompanionLibrary::WritingSelection> writing;
};

// The first batch of the eligible requests, in stored order: those that share the first one's
// writing choice, up to the first that differs or would take the notes past the limit.
RevisionBatch revisionBatch(const QString& itemID, const QList<PendingRevision>& eligible);

// Stored on an item whose batch could not be finished.
QString unfinishedRevisionsSentence();

// What a run asks of the features above the companion layer; the program fills it.
struct RevisionServices {
    // Agent access on, a verified connection, and the writing agent's program installed.
    std::function<bool()> agentReady;
    // The writing back end the settings choose. Empty: a batch without a choice of its own fails.
    std::function<WritingModel()> writingModel;
    // The back end of the phone's choice of writer; throws WorkspaceError with the sentence for
    // the phone. Empty: requests that name a writer wait for a run that has it.
    std::function<WritingModel(const CompanionLibrary::WritingSelection&)> companionWritingModel;
    using Rewrite = std::function<QCoro::Task<WorkspaceRecord>(const ContentStudio&, WorkspaceRecord record,
                                                               QString notes, QStringList ids)>;
    // The content studio's rewrite; empty: the real one.
    Rewrite rewrite;
};

class RevisionRunner {
public:
    // `workspace` and `status` outlive the runner and every run.
    RevisionRunner(Workspace& workspace, CompanionStatus& status, RevisionServices services);

    // One run; returns at once while another runs. With `model`, every batch is written with it.
    // A cancelled `cancellation` stops the rewrite in progress and ends the run, recording nothing.
    // With `items`, each item is examined as the run of its key, and an item whose run is under
    // way elsewhere is passed over.
    QCoro::Task<void> runDraftRevisionComments(std::optional<WritingModel> model = std::nullopt,
                                               CancellationToken cancellation = {},
                                               std::optional<KeyedRuns> items = std::nullopt) const;

private:
    Workspace& m_workspace;
    CompanionStatus& m_status;
    RevisionServices m_services;
};

// Stops the rewrite in progress when it carries `requestID` of the item `itemID`; the run then
// looks at the item again without the withdrawn request.
void stopRevision(CompanionStatus& status, const QString& itemID, const QString& requestID);

// A withdrawal of a queued request: the phone's notice, or nothing when withdrawn.
using RevisionWithdrawal = std::function<std::optional<QString>(Workspace&, const QUuid& request, const QString& itemID)>;
// `withdraw`, followed, when it withdrew the request, by stopping the rewrite that carries it. The
// stop waits for the next turn of the event loop, after the transaction of the phone's change.
RevisionWithdrawal stoppingRewrites(RevisionWithdrawal withdraw, CompanionStatus& status);

// The run every five minutes, the first one at once, each item keyed by its id.
void registerRevisionJob(JobRegistry& jobs, Workspace& workspace, CompanionStatus& status, RevisionServices services);

} // namespace quillmere::companion
