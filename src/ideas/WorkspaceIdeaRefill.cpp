#include "ideas/WorkspaceIdeaRefill.h"

#include "ideas/IdeaStatus.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordSummary.h"
#include "workspace/Workspace.h"

#include "ideas/IdeaQueuePlan.h"
#include "providers/ContentStudio.h"
#include "ideas/IdeaQueue.h"
#include "ideas/IdeaRefresh.h"
#include "base/Logging.h"

namespace quillmere::ideas {

IdeaRefill studioIdeaRefill(providers::WritingServices services)
{
    return [services](Workspace& workspace, QString projectID) -> QCoro::Task<void> {
        const ContentStudio studio(workspace, false, providers::chooseWritingModel(workspace, services));
        const RefreshResult result = co_await refreshWithResearch(
            studio, projectID, true, true, researchServices(studio, services.secrets, services.http, workspace.clock()));
        // Nobody watches an automatic refill: what it could not do is logged.
        for (const QString& warning : result.warnings)
            qCInfo(logIdeas).noquote() << "Idea refill:" << warning;
    };
}

namespace {

// An idea of the project waiting in the queue: in the draft stage, with a version left to draft.
bool openIn(const WorkspaceRecord& record, const QString& projectID)
{
    const QJsonValue versions = record.fields.value(RecordField::versions);
    const bool drafted = versions.isObject() && !record.draftVersions().isEmpty()
        && record.draftVersions().size() == versions.toObject().size();
    return record.kind == RecordKind::idea && record.ideaStage() == IdeaStage::draft && record.projectID() == projectID
        && !drafted;
}

// Whether the project's queue holds `target` open ideas. Before the lists are read the ideas'
// summaries answer, and only the listed ideas in the draft stage are read, by id, until enough are
// found.
bool queueFull(const Workspace& workspace, const QString& projectID, int target)
{
    int open = 0;
    if (!workspace.recordsRead()) {
        bool visited = false;
        try {
            visited = workspace.visitSummaries(RecordKind::idea, projectID, [&](const RecordSummary& summary) {
                if (summary.trashed || !summary.listed || summary.ideaStage != IdeaStage::draft)
                    return true;
                const std::optional<WorkspaceRecord> idea = workspace.storedRecord(summary.id);
                if (idea && !Workspace::isInTrash(*idea) && openIn(*idea, projectID))
                    ++open;
                return open < target;
            });
        } catch (const std::exception&) {
            visited = false;
            open = 0;
        }
        if (visited)
            return open >= target;
    }
    for (const WorkspaceRecord& record : workspace.records())
        if (openIn(record, projectID))
            ++open;
    return open >= target;
}

} // namespace

QCoro::Task<void> refillIdeaQueueIfNeeded(Workspace& workspace, IdeaStatus& status, std::optional<QString> projectID,
                                          IdeaRefill refill)
{
    const QString id = projectID.value_or(workspace.projectID());
    if (!refill || workspace.settings().value(QStringLiteral("ideaQueueAutomatic")) != QJsonValue(true))
        co_return;
    const QList<WorkspaceRecord> known = workspace.projects();
    const auto project = std::find_if(known.cbegin(), known.cend(), [&](const WorkspaceRecord& p) { return p.id() == id; });
    if (project == known.cend() || project->fields.value(RecordField::sample) == QJsonValue(true))
        co_return;
    const QDateTime now = workspace.now();
    const int target = idea_queue_plan::target(workspace.settings().value(QStringLiteral("ideaQueueTarget")));
    if (queueFull(workspace, id, target))
        co_return;
    const IdeaQueueAttempts& tried = status.lastIdeaQueueAttempt();
    const auto last = tried.constFind(id);
    if (last != tried.cend() && last->msecsTo(now) <= 3'600'000)
        co_return;
    // Recorded before any work starts, so a failed or slow refill is not retried within the hour.
    IdeaQueueAttempts attempts = tried;
    attempts.insert(id, now);
    status.setLastIdeaQueueAttempt(attempts);
    try {
        co_await refill(workspace, id);
    } catch (const std::exception& failure) {
        workspace.setNotice(QStringLiteral("Idea refill paused: ") + errorDescription(failure));
    }
}

} // namespace quillmere::ideas
