#pragma once
// The object client of the writer's private R2 bucket, where Instagram fetches media from a
// presigned link. It puts a local file under a content-named key, re-encodes a
// photo for Instagram, deletes an object, proves a key pair can write, read and remove, and makes
// two-hour links. Each request is signed in its headers (R2Signer) and sent once; a transport
// failure or an answer outside 2xx becomes one sentence that never holds the address, the key
// pair or a signature. Callers record uploaded objects themselves (saveR2Media).

#include "base/CancellationToken.h"
#include "base/WallClock.h"
#include "platform/http/HttpClient.h"
#include "publishing/r2/R2Profile.h"
#include "publishing/r2/R2Signer.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class R2Client {
public:
    // One object uploaded to R2.
    struct Media {
        QString key;
        QString type;
        qint64 size = 0;
        QString name;
        bool operator==(const Media&) const = default;
    };

    static constexpr qint64 uploadLimit = 4294967296;        // bytes of a file put unchanged
    static constexpr qint64 instagramSourceLimit = 20000000; // bytes of a photo to re-encode
    static constexpr qint64 instagramJpegLimit = 8000000;    // bytes of the re-encoded JPEG
    static constexpr int instagramLongSide = 1440;
    static constexpr qint64 responseLimit = 65536;
    static inline const QString mediaPrefix = QStringLiteral("quillmere-instagram/media/");

    // `http` sends every request (the program's client, over its endpoints); `clock` dates the signatures.
    R2Client(R2Profile profile, HttpClient& http, std::shared_ptr<const WallClock> clock = systemWallClock());

    const R2Configuration& configuration() const { return m_profile.configuration; }

    // The MIME type of a file's extension (lower-cased, with its dot), or none when it is not one of
    // .png .jpg .jpeg .webp .mp4 .mov .webm.
    static std::optional<QString> typeOf(const QString& path);

    // Writes, reads back and deletes a check object; the delete is tried whatever happened before.
    QCoro::Task<void> test();
    // Puts a local regular file unchanged under "quillmere-instagram/media/<sha256><.ext>", streamed
    // from the file as it goes out (never held whole in memory, never sent twice). With
    // `expectedHash`, the file must still have it; a file changed while it went out is refused.
    // `progress` is told the file's bytes sent so far and its size.
    QCoro::Task<Media> upload(QString path, std::optional<QString> expectedHash = std::nullopt,
                              CancellationToken cancellation = {},
                              std::function<void(qint64 sent, qint64 total)> progress = {});
    // Re-encodes a photo (upright, longer side at most 1440 px, JPEG) and puts that; `hash` is the
    // reviewed SHA-256 of the source file.
    QCoro::Task<Media> uploadInstagram(QString path, QString hash);
    // Deletes an object this program put (the key must keep the key rules); a missing one is fine.
    QCoro::Task<void> remove(QString key);
    // A presigned GET link to the object, valid for two hours from now.
    QUrl link(const QString& key) const;

private:
    // One signed request: its body is `bytes`, or the part of a file `file` names read as it goes
    // out; `hash` is the SHA-256 of that body.
    struct Call {
        Call(QByteArray method, QString key, QString type = {}, QByteArray hash = {}, QByteArray bytes = {})
            : method(std::move(method)), key(std::move(key)), type(std::move(type)), hash(std::move(hash)),
              bytes(std::move(bytes))
        {
        }
        QByteArray method;
        QString key;
        QString type;
        QByteArray hash;
        QByteArray bytes;
        std::optional<HttpFileBody> file;
        CancellationToken cancellation;
        std::function<void(qint64 sent, qint64 total)> progress;
    };
    // Sends one signed request and returns the answer's body.
    QCoro::Task<QByteArray> request(Call call);

    R2Profile m_profile;
    R2Signer m_signer;
    HttpClient* m_http;
    std::shared_ptr<const WallClock> m_clock;
};

} // namespace quillmere
