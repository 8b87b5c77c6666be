/*
 * Derives the ids under which research is stored, reads stored records leniently and saves one
 * platform's feed. The feed save builds the id from project and platform, uses it to look up the
 * dismissed ids and the stored record, and gives way if that record is from a newer run. Otherwise
 * it stamps the shared fields, lets the caller's callback fill in the rest and stores the result.
 * No state is kept here between calls; everything lives in the workspace.
 */
#include "research/ResearchRecords.h"

#include "base/Json.h"
#include "model/PlatformName.h"
#include "model/ScheduleDate.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QCryptographicHash>

namespace quillmere::research {

namespace {

// Every research id starts with this, so changing it would leave records already saved under the
// old ids unfound.
const QString idPrefix = QStringLiteral("research:");
constexpr QLatin1StringView searchedAtKey{"searchedAt"};

} // namespace

QString normalizedTopic(const QString& topic)
{
    // simplified() splits at exactly the characters Unicode counts as white space, line breaks
    // included, and joins the pieces with single spaces.
    return topic.toLower().simplified();
}

// "Solar  Panels" and " solar panels" both normalise to "solar panels" and so share one key.
// Changing the normalisation changes the keys, and briefs stored earlier would no longer match
// their topics.
QString topicKey(const QString& topic)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(normalizedTopic(topic).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString feedID(const QString& projectID, ResearchPlatform platform)
{
    return idPrefix + projectID + u':' + rawValue(platform);
}

QString briefID(const QString& projectID, BriefVariant variant, const QString& topic)
{
    return idPrefix + projectID + u':' + rawValue(variant) + u':' + topicKey(topic);
}

QString feedbackID(const QString& researchID) { return researchID + QStringLiteral(":feedback"); }

QJsonArray listField(const WorkspaceRecord& record, QLatin1StringView key)
{
    const QJsonValue value = record.fields.value(key);
    return value.isArray() ? value.toArray() : QJsonArray();
}

std::optional<QDateTime> searchedAt(const WorkspaceRecord& record) { return scheduleDate(record[searchedAtKey]); }

bool storedIsNewer(const WorkspaceRecord& stored, const QDateTime& now)
{
    // With now at 12:00:00, a stored 12:00:01 or 12:05:00 is newer, while 12:05:01 is not. A time
    // equal to now is not newer either, so the current run replaces it.
    const std::optional<QDateTime> searched = searchedAt(stored);
    return searched && *searched > now && *searched <= now.addSecs(futureToleranceSeconds);
}

QSet<QString> dismissedIDs(const Workspace& workspace, const QString& researchID)
{
    const std::optional<WorkspaceRecord> feedback =
        listedRecordOf(workspace, QString(RecordKind::researchFeedback), feedbackID(researchID));
    if (!feedback)
        return {};
    const std::optional<QStringList> ids = json::strings(feedback->fields.value(QStringLiteral("dismissed")));
    return ids ? QSet<QString>(ids->cbegin(), ids->cend()) : QSet<QString>();
}

WorkspaceRecord storedOrNew(const Workspace& workspace, QLatin1StringView kind, const QString& id,
                            const QString& projectID)
{
    if (std::optional<WorkspaceRecord> found = listedRecordOf(workspace, QString(kind), id))
        return std::move(*found);
    WorkspaceRecord record = WorkspaceRecord::newRecord(kind, projectID, workspace.now());
    // The new record is only built here, not saved; the derived id replaces its own so that the
    // next run finds it.
    record.setText(RecordField::id, id);
    return record;
}

namespace research_discovery {

WorkspaceRecord save(Workspace& workspace, ResearchPlatform platform, const QString& projectID,
                     const QDateTime& now, const QString& profileRevision, const FeedUpdate& update)
{
    const QString id = feedID(projectID, platform);
    // Dismissals sit in a separate record keyed by the feed's id, so they outlast each replacement
    // of the feed.
    const QSet<QString> dismissed = dismissedIDs(workspace, id);
    WorkspaceRecord record = storedOrNew(workspace, RecordKind::discovery, id, projectID);
    if (storedIsNewer(record, now))
        return record;
    const QString platformKey = rawValue(platform);
    record.setText(RecordField::title, platformName(platformKey));
    record.setText(RecordField::platform, platformKey);
    record.setText(QStringLiteral("profileUpdatedAt"), profileRevision);
    record.setText(searchedAtKey, workspaceTimestamp(now));
    // The callback may be empty. It runs after the shared fields are set, so it can overwrite
    // them, and before the items check below.
    if (update)
        update(record, dismissed);
    // Every feed record carries its items, even when no run has set them yet.
    if (!record.fields.contains(RecordField::items))
        record.fields.insert(RecordField::items, QJsonArray());
    return workspace.save(record);
}

QJsonArray sourceItems(const QList<QJsonObject>& sources)
{
    // A key the source lacks is given as the empty text; a present one keeps its JSON type.
    const auto copied = [](const QJsonObject& source, QLatin1StringView key) {
        // Testing for the key rather than its value keeps a stored null as null.
        return source.contains(key) ? source.value(key) : QJsonValue(QString());
    };
    QJsonArray items;
    // A list shorter than 12 is taken whole. Sources without a url all get the empty id.
    for (const QJsonObject& source : sources.mid(0, 12))
        items.append(QJsonObject{{RecordField::id, copied(source, RecordField::url)},
                                 {RecordField::topic, copied(source, RecordField::topic)},
                                 {QStringLiteral("source"), source},
                                 {QStringLiteral("headline"), copied(source, RecordField::title)}});
    return items;
}

} // namespace research_discovery

} // namespace quillmere::research
