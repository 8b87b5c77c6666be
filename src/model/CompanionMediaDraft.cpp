/*
 * Describes a media file by name, size and digest, so that bytes arriving separately can be
 * checked against it. The constructor measures real bytes, while decode() takes the fields as
 * written, so a decoded draft needs valid() for its shape and then matches() once the bytes are
 * there.
 */
#include "model/CompanionMediaDraft.h"

#include "model/SocialPlatform.h"

namespace quillmere {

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
    // Trailing slashes go first, so "a/b.mov/" still gives "mov"; a lone "/" is left as it is.
    while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0). A trailing dot passes, and mid() then returns
    // an empty string.
    if (dot <= 0)
        return {};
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
    // An unknown platform leaves this empty, which equals neither case below, so the draft is
    // refused.
    const std::optional<SocialPlatform> known = fromRaw<SocialPlatform>(platform);
    if (known == SocialPlatform::tiktok)
        accepted = isVideo();
    else if (known == SocialPlatform::instagram)
        accepted = isVideo() || extension == QLatin1String("png") || extension == QLatin1String("jpg")
            || extension == QLatin1String("jpeg");
    if (!accepted)
        return false;
    // Counted in UTF-8 bytes, not characters: 100 "é" make 200 bytes and pass, 101 do not.
    const qsizetype nameBytes = fileName.toUtf8().size();
    if (nameBytes < 1 || nameBytes > 200 || fileName.contains(QLatin1Char('/'))
        || fileName.contains(QLatin1Char('\\')) || fileName.contains(QChar(0)))
        return false;
    if (byteCount < 1 || byteCount > limit)
        return false;
    // The count must follow from the size: 30,000,000 bytes need exactly 60 parts. The digest is
    // compared only in matches().
    return version.partCount == CompanionTextVersion::partsFor(byteCount);
}

bool CompanionMediaDraft::matches(const QByteArray& data) const
{
    // Comparing sizes first avoids hashing data of the wrong length.
    return data.size() == byteCount && CompanionTextVersion(data) == version;
}

void CompanionMediaDraft::encode(json::CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"platform", platform);
    json::field(w, u"fileName", fileName);
    json::field(w, u"byteCount", byteCount);
    json::field(w, u"version", version);
    json::optionalField(w, u"ideaID", ideaID);
    w.endObject();
}

CompanionMediaDraft CompanionMediaDraft::decode(const json::JsonNode& node)
{
    CompanionMediaDraft draft;
    draft.platform = node.required<QString>(QStringLiteral("platform"));
    draft.fileName = node.required<QString>(QStringLiteral("fileName"));
    draft.byteCount = node.required<qint64>(QStringLiteral("byteCount"));
    draft.version = node.required<CompanionTextVersion>(QStringLiteral("version"));
    draft.ideaID = node.optional<QString>(QStringLiteral("ideaID"));
    return draft;
}

bool operator==(const CompanionMediaDraft& a, const CompanionMediaDraft& b) { return json::canonicalEqual(a, b); }

} // namespace quillmere
