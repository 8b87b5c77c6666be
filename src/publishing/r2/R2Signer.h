#pragma once
// Signing for the writer's R2 bucket: the rules an object key must keep (inside this program's own
// prefix, nothing that needs encoding), the bucket's endpoint host, the headers of a signed request
// and the two-hour presigned GET link that lets a platform fetch one object without credentials.
// Region "auto", service "s3", path-style addresses; the SigV4 computation itself is platform's.

#include "platform/http/SigV4.h"
#include "publishing/r2/R2Profile.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace quillmere {

class R2Signer {
public:
    static constexpr int linkSeconds = 7200;
    // Every key this program signs starts with it.
    static inline const QString keyPrefix = QStringLiteral("quillmere-instagram/");

    explicit R2Signer(R2Profile profile)
        : m_profile(std::move(profile))
    {
    }

    // Throws WorkspaceError "Choose media uploaded by Quillmere." unless the key starts with the
    // prefix, is at most 200 bytes, holds no ".." and only A-Z, a-z, 0-9, "/", ".", "_" and "-".
    static void validateKey(const QString& key);
    // "yyyyMMddTHHmmssZ" of the moment in UTC.
    static QString date(const QDateTime& moment) { return sigv4::timeStamp(moment); }
    // Lowercase hex SHA-256.
    static QByteArray sha(QByteArrayView bytes) { return sigv4::hexSha256(bytes); }
    static inline const QByteArray emptyPayloadHash =
        QByteArrayLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // The account's endpoint host: account ID, the jurisdiction unless "default", the storage domain.
    QString host() const;
    // "/" + bucket + "/" + key.
    QString path(const QString& key) const;
    // The https address of an object (no query).
    QUrl objectUrl(const QString& key) const;

    // The headers of a request signed in its headers: X-Amz-Content-Sha256, X-Amz-Date and
    // Authorization over host, content hash and date. `payloadHash` empty: the hash of no bytes.
    QList<std::pair<QByteArray, QByteArray>> signedHeaders(const QByteArray& method, const QString& key,
                                                           QByteArray payloadHash, const QDateTime& now) const;
    // The presigned HTTPS GET link of the object, valid for two hours from `now`; throws only the key's sentence.
    QUrl link(const QString& key, const QDateTime& now) const;

private:
    sigv4::Credentials credentials() const { return {m_profile.accessKeyId, m_profile.secretAccessKey}; }
    R2Profile m_profile;
};

} // namespace quillmere
