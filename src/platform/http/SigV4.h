#pragma once
// AWS Signature Version 4 as pure functions: the canonical request, the string to sign, the
// derived signing key and the signature, for a request signed in its headers or for a presigned
// address whose query carries the signature. Everything is computed from the values handed in (the
// time stamp included), so the same input always gives the same text; nothing is cached, logged or
// sent. The secret access key enters only the key derivation and never appears in any result.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace quillmere::sigv4 {

struct Credentials {
    QString accessKeyId;
    QString secretAccessKey;
};

// The credential scope's region and service, such as "us-east-1" and "s3".
struct Scope {
    QString region;
    QString service;
};

using QueryItems = QList<std::pair<QString, QString>>;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

struct Request {
    QByteArray method;
    // The path as it goes on the wire, already in its canonical (encoded) form, "/" for none.
    QString path;
    // The query's names and values, not yet encoded.
    QueryItems query;
    // The headers to sign, Host and X-Amz-Date among them; names in any case.
    Headers headers;
    // Lowercase hex SHA-256 of the body, or "UNSIGNED-PAYLOAD".
    QByteArray payloadHash;
};

struct Signed {
    QByteArray canonicalRequest;
    QByteArray stringToSign;
    QByteArray signature;     // lowercase hex
    QByteArray signedHeaders; // "host;x-amz-date"
    // The Authorization header's value (header signing only).
    QByteArray authorization;
};

inline constexpr const char* algorithm = "AWS4-HMAC-SHA256";
inline constexpr const char* unsignedPayload = "UNSIGNED-PAYLOAD";

// "yyyyMMddTHHmmssZ" of the moment in UTC, for example 20150830T123600Z.
QString timeStamp(const QDateTime& moment);
// The date, region, service and terminator of a time stamp: "20150830/us-east-1/service/aws4_request".
QString credentialScope(const QString& timeStamp, const Scope& scope);
// Lowercase hex SHA-256 of the bytes.
QByteArray hexSha256(QByteArrayView bytes);
// Percent-encodes all but A-Z, a-z, 0-9, "-", ".", "_" and "~" (a slash too unless `keepSlash`).
QString uriEncode(const QString& text, bool keepSlash = false);
// The query's items encoded and sorted by name, then value, joined with "&".
QString canonicalQuery(const QueryItems& query);

// The hex signature of a canonical request at a time stamp: the key derived from the secret, the
// date, region and service, applied to the string to sign.
QByteArray signature(const QString& secretAccessKey, const QString& timeStamp, const Scope& scope,
                     const QByteArray& canonicalRequest, QByteArray* stringToSign = nullptr);

// Signs a request in its headers: its canonical request covers every header given (names lower-cased
// and sorted, values trimmed with inner runs of spaces made one).
Signed signHeaders(const Request& request, const Credentials& credentials, const Scope& scope, const QString& timeStamp);

// A presigned GET address valid for `expiresSeconds`: https://host + path + the canonical query of the
// signing parameters (and `extra`), with X-Amz-Signature last. Only the host is signed, the payload
// is UNSIGNED-PAYLOAD.
struct Presigned {
    QUrl url;
    Signed parts;
};
Presigned presignGet(const QString& host, const QString& path, const Credentials& credentials, const Scope& scope,
                     const QString& timeStamp, int expiresSeconds, const QueryItems& extra = {});

} // namespace quillmere::sigv4
