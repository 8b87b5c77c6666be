// Keeping a project's queue of open ideas topped up while the program runs.

#include "workspace/Workspace.h"

#include "ideas/IdeaQueuePlan.h"
#include "research/ResearchDiscovery.h"
#include "writing/ContentStudio.h"

namespace quillmere {

namespace {

QCoro::Task<void> refillThroughResearch(Workspace& workspace, QString projectID)
{
    ContentStudio studio(workspace, false);
    ResearchDiscovery discovery(studio);
    co_await discovery.refreshIdeas(projectID, true, true);
}

} // namespace

QCoro::Task<void> Workspace::refillIdeaQueueIfNeeded(std::optional<QString> projectID)
{
    const QString id = projectID.value_or(m_projectID);
    if (m_settings.value(QStringLiteral("ideaQueueAutomatic")) != QJsonValue(true))
        co_return;
    const QList<WorkspaceRecord> known = projects();
    const auto project = std::find_if(known.cbegin(), known.cend(), [&](const WorkspaceRecord& p) { return p.id() == id; });
    if (project == known.cend() || project->fields.value(QStringLiteral("sample")) == QJsonValue(true))
        co_return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int target = idea_queue_plan::target(m_settings.value(QStringLiteral("ideaQueueTarget")));
    int open = 0;
    for (const WorkspaceRecord& record : m_records) {
        const QJsonValue versions = record.fields.value(QStringLiteral("versions"));
        const bool drafted = versions.isObject() && !record.draftVersions().isEmpty()
            && record.draftVersions().size() == versions.toObject().size();
        if (record.kind == QLatin1String("idea") && record[QStringLiteral("status")] == QLatin1String("draft")
            && record.projectID() == id && !drafted)
            ++open;
    }
    if (open >= target)
        co_return;
    const auto last = m_lastIdeaQueueAttempt.constFind(id);
    if (last != m_lastIdeaQueueAttempt.cend() && last->msecsTo(now) <= 3'600'000)
        co_return;
    // Recorded before any work starts, so a failed or slow refill is not retried within the hour.
    IdeaQueueAttempts attempts = m_lastIdeaQueueAttempt;
    attempts.insert(id, now);
    setLastIdeaQueueAttempt(attempts);
    try {
        if (m_ideaRefill)
            co_await m_ideaRefill(*this, id);
        else
            co_await refillThroughResearch(*this, id);
    } catch (const std::exception& failure) {
        setNotice(QStringLiteral("Idea refill paused: ") + errorDescription(failure));
    }
}

} // namespace quillmere
