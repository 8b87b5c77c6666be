/*
 * Builds a version from raw bytes or from its JSON form; only the former computes anything.
 */
#include "model/CompanionTextVersion.h"

#include <QCryptographicHash>


namespace quillmere {

// 500,000 bytes give one part and 500,001 give two. Empty data gives none, yet still has a digest.
CompanionTextVersion::CompanionTextVersion(const QByteArray& data)
    : digest(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()))
    , partCount(partsFor(data.size()))
{
}

void CompanionTextVersion::encode(json::CompanionJsonWriter& w) const
{
    w.beginObject();
    json::field(w, u"digest", digest);
    json::field(w, u"partCount", partCount);
    w.endObject();
}

CompanionTextVersion CompanionTextVersion::decode(const json::JsonNode& node)
{
    return CompanionTextVersion(node.required<QString>(QStringLiteral("digest")),
                                node.required<qint64>(QStringLiteral("partCount")));
}

} // namespace quillmere
