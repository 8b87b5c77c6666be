#include "settings/PersonalProfile.h"

#include "base/Json.h"
#include "base/UnicodeText.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace quillmere::personal_profile {

namespace {

const QString sourcesMessage = QStringLiteral("Choose supported sources and up to 30 hashtags.");

} // namespace

QJsonObject normalized(const QJsonObject& profile)
{
    static const std::pair<const char*, int> textLimits[] = {
        {"voice", 2000}, {"imageStyle", 2000}, {"interests", 2000}, {"avoid", 2000}, {"samples", 16000}};
    QJsonObject result;
    for (const auto& [key, limit] : textLimits) {
        const QJsonValue value = profile.value(QLatin1String(key));
        if (!value.isUndefined() && (!value.isString() || value.toString().size() > limit))
            throw WorkspaceError(QStringLiteral("Profile field %1 must use up to %2 characters.")
                                     .arg(QLatin1String(key))
                                     .arg(limit));
        result.insert(QLatin1String(key), value.toString().trimmed());
    }

    const QJsonValue hashtagValue = profile.value(QStringLiteral("hashtags"));
    const auto hashtags = hashtagValue.isUndefined() ? std::optional<QStringList>(QStringList()) : json::strings(hashtagValue);
    if (!hashtags || hashtags->size() > 30)
        throw WorkspaceError(sourcesMessage);

    static const QStringList sourceNames{QStringLiteral("x"), QStringLiteral("news"), QStringLiteral("instagram"),
                                         QStringLiteral("linkedin")};
    const QJsonValue sourceValue = profile.value(QStringLiteral("researchSources"));
    const auto sources = sourceValue.isUndefined()
        ? std::optional<QStringList>(QStringList{QStringLiteral("x"), QStringLiteral("news")})
        : json::strings(sourceValue);
    if (!sources)
        throw WorkspaceError(sourcesMessage);
    for (const QString& source : *sources) {
        if (!sourceNames.contains(source))
            throw WorkspaceError(sourcesMessage);
    }

    static const QRegularExpression hashtagPattern(QStringLiteral("\\A[\\p{L}\\p{N}_]{1,32}\\z"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    QJsonArray kept;
    QStringList seen;
    for (const QString& raw : *hashtags) {
        QString tag = raw.trimmed().toLower();
        if (tag.startsWith(QLatin1Char('#')))
            tag.remove(0, 1);
        if (!hashtagPattern.match(tag).hasMatch())
            throw WorkspaceError(QStringLiteral("Use 1–32 letters, numbers or underscores per hashtag."));
        if (seen.contains(tag))
            continue;
        seen << tag;
        kept.append(tag);
    }
    result.insert(QStringLiteral("hashtags"), kept);

    QJsonArray ordered;
    for (const QString& name : sourceNames) {
        if (sources->contains(name))
            ordered.append(name);
    }
    result.insert(QStringLiteral("researchSources"), ordered);
    return result;
}

QList<WorkspaceRecord> publishedDrafts(const QList<WorkspaceRecord>& records)
{
    QSet<QString> published;
    for (const WorkspaceRecord& record : records) {
        if (record.kind == RecordKind::publication && record.publicationStatus() == PublicationStatus::published)
            published.insert(record[RecordField::draftId]);
    }
    QList<WorkspaceRecord> offered;
    for (const WorkspaceRecord& record : records) {
        if (offered.size() >= 40)
            break;
        if (record.kind != RecordKind::draft || record.fields.value(RecordField::sample) == QJsonValue(true))
            continue;
        if (record.scheduleState() != ScheduleStatus::posted && !published.contains(record.id()))
            continue;
        if (record.body().trimmed().isEmpty())
            continue;
        offered << record;
    }
    return offered;
}

QString samples(const QList<WorkspaceRecord>& drafts, const QString& existing)
{
    QStringList pieces{existing.trimmed()};
    for (const WorkspaceRecord& draft : drafts) {
        // Cut on code units; a pair the cut splits becomes one replacement character.
        pieces << unicodeText::leadingCodeUnits(draft.body(), 4000).trimmed();
    }
    pieces.removeAll(QString());
    const QString joined = pieces.join(QStringLiteral("\n\n"));
    if (joined.size() > 16000)
        throw WorkspaceError(QStringLiteral("Choose fewer posts. Writing samples can use up to 16,000 characters."));
    return joined;
}

} // namespace quillmere::personal_profile
