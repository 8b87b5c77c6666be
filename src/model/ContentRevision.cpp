/*
 * Checks, compares and converts one saved revision. toJson() and toJsonText() write the same
 * members by two routes, so a field added to one must be added to the other and to fromJson().
 * Reading checks only presence and type; the size limits are applied separately by valid(), so a
 * decoded revision may still be too large to store or send.
 */
#include "model/ContentRevision.h"

#include "base/IsoTime.h"
#include "base/JsonObjectText.h"
#include "base/UnicodeText.h"

#include <QJsonValue>

namespace quillmere {

bool ContentRevision::valid() const
{
    // The id is measured in UTF-8 bytes, unlike the other fields, which count UTF-16 code units:
    // 100 letters "é" take 200 bytes and pass, 101 take 202 and fail.
    if (id.isEmpty() || id.toUtf8().size() > 200)
        return false;
    if (title.size() > 300)
        return false;
    if (text.size() > 200000)
        return false;
    if (subtitle && subtitle->size() > 1000)
        return false;
    if (text.contains(QChar(u'\0')))
        return false;
    if (format && format->size() > 100)
        return false;
    return source.size() <= 100;
}

bool ContentRevision::operator==(const ContentRevision& other) const
{
    using unicodeText::canonicallyEqual;
    // Both must be present or both absent, so a missing subtitle differs from an empty one.
    const auto same = [](const std::optional<QString>& a, const std::optional<QString>& b) {
        return a.has_value() == b.has_value() && (!a || canonicallyEqual(*a, *b));
    };
    // savedAt is compared as text, so two spellings of the same moment make the revisions unequal.
    return canonicallyEqual(id, other.id) && same(savedAt, other.savedAt) && canonicallyEqual(title, other.title)
        && canonicallyEqual(text, other.text) && same(format, other.format) && same(subtitle, other.subtitle)
        && canonicallyEqual(source, other.source);
}

std::optional<QDateTime> ContentRevision::date() const
{
    if (!savedAt)
        return std::nullopt;
    return isotime::parseEither(*savedAt, isotime::Zone::utcOrOffset);
}

QJsonObject ContentRevision::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("source"), source}};
    if (savedAt)
        object.insert(QStringLiteral("savedAt"), *savedAt);
    if (format)
        object.insert(QStringLiteral("format"), *format);
    if (subtitle)
        object.insert(QStringLiteral("subtitle"), *subtitle);
    return object;
}

QByteArray ContentRevision::toJsonText() const
{
    // Member by member, each text escaped once, rather than through a document built around them.
    json::ObjectText object;
    object.insert(u"id", id);
    object.insert(u"title", title);
    object.insert(u"text", text);
    object.insert(u"source", source);
    if (savedAt)
        object.insert(u"savedAt", *savedAt);
    if (format)
        object.insert(u"format", *format);
    if (subtitle)
        object.insert(u"subtitle", *subtitle);
    return object.toJson();
}

std::optional<ContentRevision> ContentRevision::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // An empty string counts as present here; only a missing key or a value that is not text
    // fails.
    auto required = [&](const char* key, QString& out) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isString())
            return false;
        out = v.toString();
        return true;
    };
    // An optional key may be missing or null; any other non-text value fails the decoding.
    auto optional = [&](const char* key, std::optional<QString>& out) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isString())
            return false;
        out = v.toString();
        return true;
    };
    ContentRevision revision;
    // The first failure ends the chain, and the partly filled revision is dropped. Unknown keys
    // are ignored.
    if (!required("id", revision.id) || !required("title", revision.title) || !required("text", revision.text)
        || !required("source", revision.source) || !optional("savedAt", revision.savedAt)
        || !optional("format", revision.format) || !optional("subtitle", revision.subtitle))
        return std::nullopt;
    return revision;
}

} // namespace quillmere
