#include "companion/RevisionRunner.h"

#include "base/Json.h"
#include "base/Logging.h"
#include "companion/CompanionStatus.h"
#include "companion/LibraryChanges.h"
#include "companion/LibraryRequests.h"
#include "companion/RevisionWithdrawal.h"
#include "platform/jobs/JobRegistry.h"
#include "providers/WritingBackEnd.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"
#include "writing/Rewrite.h"

#include <QMetaObject>
#include <QObject>

#include <exception>
#include <memory>

namespace quillmere::companion {

namespace {

const QString sourceKey = QStringLiteral("source");
const QString companionSource = QStringLiteral("companion");
const QString writingProviderKey = QStringLiteral("writingProvider");
const QString writingModelKey = QStringLiteral("writingModel");

// How one examination of an item ended.
enum class Examined {
    // Go on with the next item.
    next,
    // The run was stopped, or a rewrite was stopped for no withdrawal: the run ends here.
    endRun,
};

std::optional<WorkspaceRecord> acceptingItem(const Workspace& workspace, const QString& id)
{
    std::optional<WorkspaceRecord> item = workspace.listedRecord(id);
    return item && acceptsRevisionComments(*item) ? item : std::nullopt;
}

RevisionConditions conditionsNow(const Workspace& workspace, const RevisionServices& services, const QString& itemID,
                                 bool modelGiven)
{
    const QJsonObject& settings = workspace.settings();
    RevisionConditions conditions;
    conditions.agentAccess = workspace.agentAccessEnabled();
    conditions.agentReady = conditions.agentAccess && services.agentReady && services.agentReady();
    conditions.modelGiven = modelGiven;
    conditions.cloudWriting = providers::studioWritingConnection(settings) == providers::StudioWritingConnection::api;
    conditions.companionApplied = json::strings(settings.value(libraryAppliedKey)).value_or(QStringList());
    conditions.withdrawn = withdrawnRevisionIDs(settings, itemID);
    conditions.companionWriters = bool(services.companionWritingModel);
    return conditions;
}

WritingModel chooseModel(const RevisionServices& services, const std::optional<WritingModel>& model,
                         const RevisionBatch& batch)
{
    if (model)
        return *model;
    if (batch.writing)
        return services.companionWritingModel(*batch.writing);
    if (!services.writingModel)
        throw WorkspaceError(unfinishedRevisionsSentence());
    return services.writingModel();
}

// Leaves the failure's sentence on the item while it still has pending requests. Only our own
// sentences are stored, since they travel to the phone: the error's own sentence when the phone
// chose the writer (it says what to change there), our fixed sentence otherwise.
void recordFailure(Workspace& workspace, const QString& itemID, const QString& sentence)
{
    qCCritical(logCompanion, "Could not apply a queued draft revision. It will be checked again.");
    if (!workspace.database())
        return;
    try {
        workspace.withChanges([&] {
            std::optional<WorkspaceRecord> updated = workspace.listedRecord(itemID);
            if (!updated || writing::pendingRevisionCommentIDs(*updated).isEmpty())
                return;
            updated->setText(RecordField::writingRequestError, sentence);
            workspace.put(*updated);
        });
    } catch (const std::exception&) {
        // Rolled back; the requests stay pending and the next run tries them again.
    }
}

// Whether the rewrite recorded every request of the batch that is still on the item.
bool batchRecorded(const Workspace& workspace, const RevisionBatch& batch)
{
    const std::optional<WorkspaceRecord> item = workspace.listedRecord(batch.itemID);
    if (!item)
        return true;
    const QStringList pending = writing::pendingRevisionCommentIDs(*item);
    return std::none_of(batch.ids.cbegin(), batch.ids.cend(), [&](const QString& id) { return pending.contains(id); });
}

// Examines one item until it has nothing left this run can do.
QCoro::Task<Examined> examine(Workspace& workspace, CompanionStatus& status, RevisionServices services,
                              std::optional<WritingModel> model, QString itemID, CancellationToken cancellation)
{
    for (;;) {
        // Picks up what other processes wrote, such as the agent server.
        workspace.refreshAfterExternalWrite();
        const std::optional<WorkspaceRecord> item = acceptingItem(workspace, itemID);
        if (!item)
            co_return Examined::next;
        const RevisionConditions conditions = conditionsNow(workspace, services, itemID, model.has_value());
        QList<PendingRevision> eligible;
        for (const PendingRevision& request : pendingRevisionComments(*item)) {
            if (eligibleRevision(request, conditions))
                eligible << request;
        }
        const RevisionBatch batch = revisionBatch(itemID, eligible);
        if (batch.ids.isEmpty())
            co_return Examined::next;

        // The rewrite's own token: a withdrawal cancels it, and so does the run's cancellation.
        const CancellationToken rewriting;
        QObject linked;
        cancellation.onCancelled(&linked, [rewriting] { rewriting.cancel(); });
        std::exception_ptr failure;
        try {
            const WritingModel chosen = chooseModel(services, model, batch);
            const ContentStudio studio(workspace, false, chosen, rewriting);
            status.setActiveRevision(CompanionStatus::ActiveRevision{
                itemID, QSet<QString>(batch.ids.cbegin(), batch.ids.cend()), rewriting});
            RevisionServices::Rewrite rewrite = services.rewrite;
            if (!rewrite)
                rewrite = [](const ContentStudio& s, WorkspaceRecord r, QString n, QStringList i) {
                    return writing::rewrite(s, std::move(r), std::move(n), std::move(i));
                };
            const WorkspaceRecord written = co_await rewrite(studio, *item, batch.notes, batch.ids);
            Q_UNUSED(written);
        } catch (...) {
            failure = std::current_exception();
        }
        status.setActiveRevision(std::nullopt);

        if (!failure) {
            // A rewrite that stored its text without recording the batch would hand back the same
            // batch at once, and the model would be asked again and again.
            if (!batchRecorded(workspace, batch)) {
                recordFailure(workspace, itemID, unfinishedRevisionsSentence());
                co_return Examined::next;
            }
            if (cancellation.isCancelled())
                co_return Examined::next;
            continue;
        }
        if (rewriting.isCancelled()) {
            if (cancellation.isCancelled())
                co_return Examined::endRun;
            const QSet<QString> withdrawn = withdrawnRevisionIDs(workspace.settings(), itemID);
            if (std::any_of(batch.ids.cbegin(), batch.ids.cend(), [&](const QString& id) { return withdrawn.contains(id); }))
                continue;
            co_return Examined::endRun;
        }
        // Plain statements: GCC 12 mishandles conditional expressions of class type in coroutines.
        QString sentence = unfinishedRevisionsSentence();
        if (batch.writing)
            sentence = companionSentence(failure, sentence);
        recordFailure(workspace, itemID, sentence);
        co_return Examined::next;
    }
}

} // namespace

QList<PendingRevision> pendingRevisionComments(const WorkspaceRecord& record)
{
    const QStringList applied = record.appliedRevisionCommentIDs();
    QList<PendingRevision> pending;
    for (const QJsonObject& entry : record.comments()) {
        const QJsonValue id = entry.value(RecordField::revisionRequestID);
        const QJsonValue text = entry.value(RecordField::text);
        if (!id.isString() || !text.isString() || applied.contains(id.toString()))
            continue;
        PendingRevision request{id.toString(), text.toString(), std::nullopt, false};
        const QJsonValue provider = entry.value(writingProviderKey);
        if (provider.isString()) {
            const QJsonValue model = entry.value(writingModelKey);
            request.writing = CompanionLibrary::WritingSelection{
                provider.toString(), model.isString() ? std::optional<QString>(model.toString()) : std::nullopt};
        }
        request.fromCompanion = entry.value(sourceKey) == QJsonValue(companionSource) || request.writing;
        pending << request;
    }
    return pending;
}

bool eligibleRevision(const PendingRevision& request, const RevisionConditions& conditions)
{
    if (conditions.withdrawn.contains(request.id))
        return false;
    if (request.writing && !conditions.modelGiven && !conditions.companionWriters)
        return false;
    if (conditions.agentReady)
        return true;
    if (conditions.agentAccess && conditions.modelGiven)
        return true;
    return conditions.cloudWriting && !request.fromCompanion && !conditions.companionApplied.contains(request.id);
}

RevisionBatch revisionBatch(const QString& itemID, const QList<PendingRevision>& eligible)
{
    RevisionBatch batch{itemID, {}, {}, std::nullopt};
    if (eligible.isEmpty())
        return batch;
    batch.writing = eligible.first().writing;
    for (const PendingRevision& request : eligible) {
        if (request.writing != batch.writing)
            break;
        const QString candidate = batch.notes.isEmpty() ? request.text : batch.notes + QStringLiteral("\n\n") + request.text;
        if (candidate.size() > revisionNotesLimit)
            break;
        batch.notes = candidate;
        batch.ids << request.id;
    }
    return batch;
}

QString unfinishedRevisionsSentence()
{
    return QStringLiteral("Your computer couldn\u2019t finish these revision requests. The draft and requests are saved and "
                          "will be checked again.");
}

RevisionRunner::RevisionRunner(Workspace& workspace, CompanionStatus& status, RevisionServices services)
    : m_workspace(workspace)
    , m_status(status)
    , m_services(std::move(services))
{
}

QCoro::Task<void> RevisionRunner::runDraftRevisionComments(std::optional<WritingModel> model,
                                                           CancellationToken cancellation,
                                                           std::optional<KeyedRuns> items) const
{
    // The frame keeps what it needs: the runner may be gone before a rewrite ends.
    Workspace& workspace = m_workspace;
    CompanionStatus& status = m_status;
    const RevisionServices services = m_services;
    if (status.runningDraftRevisions())
        co_return;
    status.setRunningDraftRevisions(true);
    struct Finished {
        CompanionStatus& status;
        ~Finished() { status.setRunningDraftRevisions(false); }
    } finished{status};

    // What other processes stored since is taken in; a workspace whose records stay on disk has
    // the store find the items with revision requests, without reading every record.
    std::optional<QList<WorkspaceRecord>> holding;
    try {
        workspace.catchUp();
        holding = workspace.recordsHolding(RecordField::revisionRequestID);
    } catch (const std::exception&) {
        co_return;
    }
    // Fixed for the whole run, newest first.
    QStringList candidates;
    for (const WorkspaceRecord& record : holding ? *holding : workspace.records()) {
        if (acceptsRevisionComments(record) && !pendingRevisionComments(record).isEmpty())
            candidates << record.id();
    }
    for (const QString& itemID : candidates) {
        if (cancellation.isCancelled())
            continue;
        Examined examined = Examined::next;
        if (items) {
            KeyedRuns::Action turn = [&]() -> QCoro::Task<void> {
                examined = co_await examine(workspace, status, services, model, itemID, cancellation);
            };
            const KeyedRuns::Outcome outcome = co_await items->run(itemID, std::move(turn));
            Q_UNUSED(outcome);
        } else {
            examined = co_await examine(workspace, status, services, model, itemID, cancellation);
        }
        if (examined == Examined::endRun)
            co_return;
    }
}

void stopRevision(CompanionStatus& status, const QString& itemID, const QString& requestID)
{
    const std::optional<CompanionStatus::ActiveRevision>& active = status.activeRevision();
    if (active && active->itemID == itemID && active->ids.contains(requestID))
        active->cancellation.cancel();
}

RevisionWithdrawal stoppingRewrites(RevisionWithdrawal withdraw, CompanionStatus& status)
{
    return [withdraw = std::move(withdraw), &status](Workspace& workspace, const QUuid& request, const QString& itemID) {
        std::optional<QString> notice = withdraw(workspace, request, itemID);
        if (!notice) {
            const QString id = request.toString(QUuid::WithoutBraces).toLower();
            QMetaObject::invokeMethod(
                &status, [&status, itemID, id] { stopRevision(status, itemID, id); }, Qt::QueuedConnection);
        }
        return notice;
    };
}

void registerRevisionJob(JobRegistry& jobs, Workspace& workspace, CompanionStatus& status, RevisionServices services)
{
    auto runner = std::make_shared<RevisionRunner>(workspace, status, std::move(services));
    JobRegistry::KeyedJob job;
    job.name = revisionRunJob;
    job.interval = revisionRunInterval;
    // A failed item is tried again by the next run, five minutes on: no backoff of its own.
    job.backoff = {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    job.pass = [runner](KeyedRuns items) -> QCoro::Task<void> {
        const std::shared_ptr<RevisionRunner> held = runner;
        const CancellationToken cancellation = items.cancellation();
        co_await held->runDraftRevisionComments(std::nullopt, cancellation, items);
    };
    jobs.add(std::move(job));
}

} // namespace quillmere::companion
