/*
 * Describes a media file meant for a companion platform by its name, size and content version,
 * without keeping the bytes. A draft is made from the data itself or read from JSON; fromJson()
 * checks only the shape, so valid() has to be asked whether platform, name and size are
 * acceptable. matches() later tells whether given bytes are the ones described.
 */
#include "schedule_model/CompanionMediaDraft.h"

#include "schedule_model/UnicodeText.h"

namespace quillmere {

// Size and version both come from the same data, so they agree from the start. Inside the
// initialisers the names in std::move() mean the parameters, not the members.
CompanionMediaDraft::CompanionMediaDraft(QString platform, QString fileName, const QByteArray& data,
                                         std::optional<QString> ideaID)
    : platform(std::move(platform))
    , fileName(std::move(fileName))
    , byteCount(data.size())
    , version(data)
    , ideaID(std::move(ideaID))
{
}

QString CompanionMediaDraft::fileExtension() const
{
    // As a file URL reports it: the last path component, the text after its last dot, and no
    // extension for a leading dot (".mov") or a trailing one.
    QString name = fileName;
    // Trailing slashes go first, so "clips/a.mov//" still yields "mov". A lone "/" is kept here
    // and becomes an empty name below.
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0).
    if (dot <= 0)
        return {};
    // "clip.final.MOV" gives "mov", and "clip." gives an empty string.
    return name.mid(dot + 1).toLower();
}

bool CompanionMediaDraft::isVideo() const
{
    const QString extension = fileExtension();
    return extension == QLatin1String("mp4") || extension == QLatin1String("mov");
}

bool CompanionMediaDraft::valid() const
{
    const QString extension = fileExtension();
    bool accepted = false;
    // Platform names are compared exactly; any other platform leaves accepted false.
    if (platform == QLatin1String("tiktok"))
        accepted = isVideo();
    else if (platform == QLatin1String("instagram"))
        accepted = isVideo() || extension == QLatin1String("png") || extension == QLatin1String("jpg")
            || extension == QLatin1String("jpeg");
    if (!accepted)
        return false;
    // The limit counts UTF-8 bytes, not characters: 101 times "é" is 202 bytes and too long.
    const qsizetype nameBytes = fileName.toUtf8().size();
    if (nameBytes < 1 || nameBytes > 200 || fileName.contains(QLatin1Char('/'))
        || fileName.contains(QLatin1Char('\\')) || fileName.contains(QChar(0)))
        return false;
    if (byteCount < 1 || byteCount > limit)
        return false;
    // Can fail only for a draft whose fields were set separately, as fromJson() does, when the
    // stored part count does not fit the stored size.
    return version.partCount == CompanionTextVersion::partsFor(byteCount);
}

bool CompanionMediaDraft::matches(const QByteArray& data) const
{
    // The cheap size comparison comes first, so data of another length is never hashed.
    return data.size() == byteCount && CompanionTextVersion(data) == version;
}

QJsonObject CompanionMediaDraft::toJson() const
{
    QJsonObject object{{QStringLiteral("platform"), platform},
                       {QStringLiteral("fileName"), fileName},
                       {QStringLiteral("byteCount"), byteCount},
                       {QStringLiteral("version"), version.toJson()}};
    // Without an idea the key is left out, which fromJson() reads back as absent.
    if (ideaID)
        object.insert(QStringLiteral("ideaID"), *ideaID);
    return object;
}

std::optional<CompanionMediaDraft> CompanionMediaDraft::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue platform = object.value(QStringLiteral("platform"));
    const QJsonValue fileName = object.value(QStringLiteral("fileName"));
    const std::optional<qint64> byteCount = jsonInteger(object.value(QStringLiteral("byteCount")));
    const std::optional<CompanionTextVersion> version =
        CompanionTextVersion::fromJson(object.value(QStringLiteral("version")));
    // A missing field reads as undefined and fails here like one of the wrong type.
    if (!platform.isString() || !fileName.isString() || !byteCount || !version)
        return std::nullopt;
    CompanionMediaDraft draft;
    draft.platform = platform.toString();
    draft.fileName = fileName.toString();
    draft.byteCount = *byteCount;
    draft.version = *version;
    // An explicit null reads as absent, as the platform decoder treats an optional.
    const QJsonValue ideaID = object.value(QStringLiteral("ideaID"));
    if (ideaID.isString())
        draft.ideaID = ideaID.toString();
    else if (!ideaID.isUndefined() && !ideaID.isNull())
        return std::nullopt;
    return draft;
}

bool CompanionMediaDraft::operator==(const CompanionMediaDraft& other) const
{
    using unicodeText::canonicallyEqual;
    // Both sides are known to agree on having an idea before either is dereferenced.
    return canonicallyEqual(platform, other.platform) && canonicallyEqual(fileName, other.fileName)
        && byteCount == other.byteCount && version == other.version && ideaID.has_value() == other.ideaID.has_value()
        && (!ideaID || canonicallyEqual(*ideaID, *other.ideaID));
}

} // namespace quillmere
