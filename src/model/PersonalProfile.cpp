/*
 * Builds a fresh object from the keys it knows, so anything else in the incoming profile is
 * dropped. Texts, hashtags and sources are handled in turn, and the first value that fails throws,
 * so a caller never gets a partly cleaned profile.
 */
#include "model/PersonalProfile.h"

#include "base/Error.h"
#include "base/Json.h"

#include <QJsonArray>
#include <QRegularExpression>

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
        // The limit applies before trimming, so surrounding spaces count. An absent key is stored
        // as an empty text, but an explicit null is not a string and throws.
        if (!value.isUndefined() && (!value.isString() || value.toString().size() > limit))
            throw Error(QStringLiteral("Profile field %1 must use up to %2 characters.").arg(QLatin1String(key)).arg(limit));
        result.insert(QLatin1String(key), value.toString().trimmed());
    }

    const QJsonValue hashtagValue = profile.value(QStringLiteral("hashtags"));
    const auto hashtags = hashtagValue.isUndefined() ? std::optional<QStringList>(QStringList()) : json::strings(hashtagValue);
    // Counted before duplicates are dropped, so 31 entries fail even if some repeat.
    if (!hashtags || hashtags->size() > 30)
        throw Error(sourcesMessage);

    const QJsonValue sourceValue = profile.value(QStringLiteral("researchSources"));
    // The default pair stands in only for an absent key.
    const auto sources = sourceValue.isUndefined()
        ? std::optional<QStringList>(QStringList{QStringLiteral("x"), QStringLiteral("news")})
        : json::strings(sourceValue);
    if (!sources)
        throw Error(sourcesMessage);
    for (const QString& source : *sources) {
        if (!sourceNames.contains(source))
            throw Error(sourcesMessage);
    }

    static const QRegularExpression hashtagPattern(QStringLiteral("\\A[\\p{L}\\p{N}_]{1,32}\\z"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    QJsonArray kept;
    QStringList seen;
    for (const QString& raw : *hashtags) {
        // Lower-casing comes before the duplicate check, so " #Qt " and "qt" are kept once as
        // "qt". Only one leading # is removed; "##qt" then fails the pattern.
        QString tag = raw.trimmed().toLower();
        if (tag.startsWith(QLatin1Char('#')))
            tag.remove(0, 1);
        if (!hashtagPattern.match(tag).hasMatch())
            throw Error(QStringLiteral("Use 1–32 letters, numbers or underscores per hashtag."));
        if (seen.contains(tag))
            continue;
        seen << tag;
        kept.append(tag);
    }
    result.insert(QStringLiteral("hashtags"), kept);

    QJsonArray ordered;
    // Walking `sourceNames` rather than the input fixes the order and drops repeats: news, x, news
    // becomes x, news.
    for (const QString& name : sourceNames) {
        if (sources->contains(name))
            ordered.append(name);
    }
    result.insert(QStringLiteral("researchSources"), ordered);
    return result;
}

} // namespace quillmere::personal_profile
