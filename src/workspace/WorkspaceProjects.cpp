// The projects: listing them in the writer's order, choosing one, and moving them in that order.
#include "workspace/Workspace.h"

#include "base/Json.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"

#include <QJsonArray>

#include <algorithm>
#include <exception>

namespace quillmere {

QList<WorkspaceRecord> Workspace::projects() const
{
    return glancing() ? m_glance.projects : projectsIn(m_recordsPending ? m_pendingProjects : m_records, m_settings);
}

// Projects missing from the saved order come first, in record order, followed by the listed ones
// by position. With records A, B, C, D and a saved order of C, A the result is B, D, C, A. Saved
// ids that match no project are ignored.
QList<WorkspaceRecord> Workspace::projectsIn(const QList<WorkspaceRecord>& records, const QJsonObject& settings)
{
    QList<WorkspaceRecord> all;
    for (const WorkspaceRecord& record : records)
        if (record.kind == RecordKind::project)
            all.append(record);
    const auto ids = json::strings(settings.value(QStringLiteral("projectOrder")));
    if (!ids)
        return all;
    // An id that appears twice keeps its first position, so a repeated entry cannot move a
    // project.
    QHash<QString, int> position;
    for (int index = 0; index < ids->size(); ++index)
        if (!position.contains(ids->at(index)))
            position.insert(ids->at(index), index);
    if (position.isEmpty())
        return all;
    QList<WorkspaceRecord> unlisted;
    QList<WorkspaceRecord> listed;
    for (const WorkspaceRecord& record : all)
        (position.contains(record.id()) ? listed : unlisted).append(record);
    std::stable_sort(listed.begin(), listed.end(), [&](const WorkspaceRecord& a, const WorkspaceRecord& b) {
        return position.value(a.id()) < position.value(b.id());
    });
    return unlisted + listed;
}

std::optional<WorkspaceRecord> Workspace::project() const
{
    // Ids are unique, so the selected project needs no ordering.
    const QList<WorkspaceRecord>& projects =
        glancing() ? m_glance.projects : (m_recordsPending ? m_pendingProjects : m_records);
    if (const WorkspaceRecord* found = lookup::find(projects, RecordKind::project, projectID()))
        return *found;
    return std::nullopt;
}

void Workspace::setProjectID(const QString& id)
{
    // Settling comes before the comparison, so the id is checked against the selection as it
    // stands afterwards.
    settle();
    if (m_projectID == id)
        return;
    m_projectID = id;
    Q_EMIT projectIDChanged();
}

void Workspace::selectProject(const QString& id)
{
    // The selection changes and is signalled before it is stored. If storing throws, the new
    // selection stays and the failure is only reported through setError.
    setProjectID(id);
    try {
        set(QStringLiteral("selectedProjectID"), id);
    } catch (const std::exception& failure) {
        setError(errorDescription(failure));
    }
}

// The moved project takes the target's old index. In A, B, C, D, moving A onto C gives B, C, A, D,
// while moving D onto B gives A, D, B, C. So it lands after the target going down and before it
// going up. The whole displayed order is stored, which also gives previously unlisted projects a
// fixed place.
void Workspace::moveProject(const QString& id, const QString& targetID)
{
    settle();
    QStringList ids;
    for (const WorkspaceRecord& record : projects())
        ids.append(record.id());
    if (id == targetID)
        return;
    const qsizetype from = ids.indexOf(id);
    const qsizetype to = ids.indexOf(targetID);
    if (from < 0 || to < 0)
        return;
    ids.removeAt(from);
    ids.insert(to, id);
    try {
        set(QStringLiteral("projectOrder"), QJsonArray::fromStringList(ids));
    } catch (const std::exception& failure) {
        setError(errorDescription(failure));
    }
}

void Workspace::moveProject(const QString& id, int step)
{
    QStringList ids;
    for (const WorkspaceRecord& record : projects())
        ids.append(record.id());
    const qsizetype index = ids.indexOf(id);
    if (index < 0)
        return;
    // The id was found, so the list is not empty and the upper bound is at least 0. Steps past an
    // end stop there: index 1 of 3 with step 5 gives 2.
    const qsizetype target = std::clamp<qsizetype>(index + step, 0, ids.size() - 1);
    if (target != index)
        moveProject(id, ids[target]);
}

} // namespace quillmere
