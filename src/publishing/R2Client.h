#pragma once
// Cloudflare R2 storage: what an upload left behind, and where it went.

#include <QString>

namespace quillmere {

struct R2Configuration {
    QString accountId;
    QString bucket;
    QString jurisdiction; // "default" or a jurisdiction name
    bool operator==(const R2Configuration&) const = default;
};

class R2Client {
public:
    // One object uploaded to R2.
    struct Media {
        QString key;
        QString type;
        qint64 size = 0;
        QString name;
    };
};

} // namespace quillmere
