#pragma once
// A photo or video the phone sends to start a new Instagram or TikTok draft. The bytes travel
// in media part records; this description says what they must add up to.

#include "model/CompanionTextVersion.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere {

struct CompanionMediaDraft {
    // The largest file, in bytes.
    static constexpr qint64 limit = 30000000;

    QString platform; // "instagram" or "tiktok"
    QString fileName;
    qint64 byteCount = 0;
    CompanionTextVersion version;
    std::optional<QString> ideaID;

    CompanionMediaDraft() = default;
    // From the file's bytes; checks nothing.
    CompanionMediaDraft(QString platform, QString fileName, const QByteArray& data,
                        std::optional<QString> ideaID = std::nullopt);

    // The shape check: platform and extension, file name, size and part count.
    bool valid() const;
    // Whether `data` is exactly the described file.
    bool matches(const QByteArray& data) const;
    bool isVideo() const;
    // Lower-cased; empty when the name has none.
    QString fileExtension() const;

    // `ideaID` is written only when present.
    void encode(json::CompanionJsonWriter& w) const;
    static CompanionMediaDraft decode(const json::JsonNode& node);

    // Texts compare by canonical equivalence.
    friend bool operator==(const CompanionMediaDraft& a, const CompanionMediaDraft& b);
};

} // namespace quillmere
