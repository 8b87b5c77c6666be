/*
 * Shapes stored records into what the lists show, picks the current project, and passes settings,
 * lane holds and publication claims on to the open workspace. Database access goes through
 * requireDatabase, which first waits for an open running in the background and throws when there
 * is no database. The two writes, set and holdLane, run any due file check before they store, then
 * move the lists' write mark along with their own write.
 */
#include "workspace/Workspace.h"

#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/WorkspaceLocation.h"

namespace quillmere {

namespace {

const QString unavailable = QStringLiteral("The workspace is unavailable.");

} // namespace

std::optional<WorkspaceRecord> Workspace::normalized(const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::article && record.platform() == SocialPlatform::linkedin
        && !record.isLinkedInWritingArticle())
        return std::nullopt;
    // The link is dropped from a copy, so the caller's record stays as it was. A slot goes with
    // it: the draft shows as ready with an empty slotAt, and its other schedule fields are kept.
    if (record.kind == RecordKind::draft && !record[RecordField::linkedinArticleID].isEmpty()) {
        WorkspaceRecord copy = record;
        copy.fields.remove(RecordField::linkedinArticleID);
        if (holdsASlot(copy.scheduleState())) {
            QJsonObject schedule = copy.schedule();
            schedule.insert(RecordField::status, rawValue(ScheduleStatus::ready));
            schedule.insert(RecordField::slotAt, QString());
            copy.fields.insert(RecordField::schedule, schedule);
        }
        return copy;
    }
    return record;
}

QList<WorkspaceRecord> Workspace::listedProjects(const QList<WorkspaceRecord>& projects, const QJsonObject& settings)
{
    QList<WorkspaceRecord> listed;
    for (const WorkspaceRecord& project : projects)
        if (!isInTrash(project))
            listed.append(project);
    return projectsIn(listed, settings);
}

QString Workspace::chosenProject(const QList<WorkspaceRecord>& projects, const QJsonObject& settings)
{
    const QJsonValue selected = settings.value(QStringLiteral("selectedProjectID"));
    // The first project stands in when the setting is absent, not text, or names a project not in
    // the list; with no projects the result is empty.
    QString chosen = projects.isEmpty() ? QString() : projects.first().id();
    if (selected.isString())
        for (const WorkspaceRecord& candidate : projects)
            if (candidate.id() == selected.toString())
                chosen = candidate.id();
    return chosen;
}

WorkspaceDatabase& Workspace::requireDatabase() const
{
    settle();
    if (!m_database)
        throw WorkspaceError(unavailable);
    return *m_database;
}

bool Workspace::isInTrash(const WorkspaceRecord& record)
{
    if (!record[RecordField::trashedAt].isEmpty())
        return true;
    return record.kind == RecordKind::idea && record.ideaStage() == IdeaStage::skipped;
}

void Workspace::set(const QString& key, const QJsonValue& value)
{
    WorkspaceDatabase& database = requireDatabase();
    awaitCheck();
    // Must be read before the write, which can move the mark. Lists at 7 with the store at 7
    // follow it to 8; lists still at 6 stay there, so the next catch-up sees what they missed.
    const bool current = m_listedStamp && m_listedMark == database.writeMark();
    database.set(key, value);
    // The mirror takes the write itself, so the lists stay as current as they were.
    if (current)
        m_listedMark = database.writeMark();
    // Reached only once the database took the value: a write that throws leaves the mirror
    // unchanged.
    m_settings.insert(key, value);
    announce(false, false, true);
}

std::optional<QDateTime> Workspace::laneNotBefore(const QString& lane) const
{
    const std::optional<qint64> instant = requireDatabase().laneNotBefore(lane);
    if (!instant)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*instant, Qt::UTC);
}

void Workspace::holdLane(const QString& lane, const QDateTime& until)
{
    WorkspaceDatabase& database = requireDatabase();
    awaitCheck();
    const bool current = m_listedStamp && m_listedMark == database.writeMark();
    database.holdLane(lane, until.toMSecsSinceEpoch());
    // No record changed: the lists stay as current as they were.
    if (current)
        m_listedMark = database.writeMark();
}

bool Workspace::agentAccessEnabled() const
{
    return lookup::isOn(settings(), QStringLiteral("mcpEnabled"));
}


// Cuts by position and checks nothing: "0123456789abcdef0123456789abcdef" gives
// "01234567-89ab-cdef-0123-456789abcdef", while a shorter text gives short or empty groups with
// all four hyphens.
QString Workspace::uuidText(const QString& text)
{
    const QString head = text.left(32);
    return head.mid(0, 8) + u'-' + head.mid(8, 4) + u'-' + head.mid(12, 4) + u'-' + head.mid(16, 4) + u'-'
        + head.mid(20, 12);
}

PublicationLease Workspace::claimPublication()
{
    settle();
    if (!m_directory)
        throw WorkspaceError(unavailable);
    return PublicationLease(*m_directory);
}

} // namespace quillmere
