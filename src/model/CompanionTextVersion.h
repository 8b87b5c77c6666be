#pragma once
// Names bytes kept in part records of the companion store: the SHA-256 of the bytes and how
// many 500,000-byte parts they are cut into. Used for the full-text blob and for phone media.

#include "base/CompanionJson.h"

#include <QByteArray>
#include <QString>

namespace quillmere {

struct CompanionTextVersion {
    static constexpr qint64 partSize = 500000;

    QString digest;      // 64 lower-case hexadecimal digits
    qint64 partCount = 0; // 0 for no bytes

    CompanionTextVersion() = default;
    CompanionTextVersion(QString digest, qint64 partCount)
        : digest(std::move(digest))
        , partCount(partCount)
    {
    }
    explicit CompanionTextVersion(const QByteArray& data);

    // The part count of `byteCount` bytes.
    static qint64 partsFor(qint64 byteCount) { return byteCount <= 0 ? 0 : (byteCount - 1) / partSize + 1; }

    // Keys "digest" and "partCount"; decoding accepts any string and integer.
    void encode(json::CompanionJsonWriter& w) const;
    static CompanionTextVersion decode(const json::JsonNode& node);

    // Field by field, the digest by canonical equivalence like every companion text.
    friend bool operator==(const CompanionTextVersion& a, const CompanionTextVersion& b)
    {
        return json::canonicalEqual(a, b);
    }
};

} // namespace quillmere
