/*
 * Builds the addresses, signed headers and presigned links for objects in one bucket. host() and
 * path() feed both the signature and the URL, so what is signed and what is requested agree. Keys
 * go into the path as they are, which works because validateKey() admits characters that need no
 * encoding.
 */
#include "publishing/r2/R2Signer.h"

#include "platform/http/ServiceEndpoints.h"
#include "workspace/WorkspaceError.h"

#include <QRegularExpression>

namespace quillmere {

namespace {

const sigv4::Scope scope{QStringLiteral("auto"), QStringLiteral("s3")};

} // namespace

void R2Signer::validateKey(const QString& key)
{
    static const QRegularExpression allowed(QStringLiteral("\\A[A-Za-z0-9/._-]+\\z"));
    // Dots and slashes are allowed singly, so ".." needs its own test to keep a key from climbing
    // out of the prefix. The 200 limit counts UTF-8 bytes.
    if (!key.startsWith(keyPrefix) || key.toUtf8().size() > 200 || key.contains(QStringLiteral(".."))
        || !allowed.match(key).hasMatch())
        throw WorkspaceError(QStringLiteral("Choose media uploaded by Quillmere."));
}

QString R2Signer::host() const
{
    const R2Configuration& location = m_profile.configuration;
    QString host = location.accountId;
    // With jurisdiction "eu" the host is the account ID, ".eu." and the storage domain; with
    // "default" the middle label is left out.
    if (location.jurisdiction != QStringLiteral("default"))
        host += u'.' + location.jurisdiction;
    return host + u'.' + ServiceEndpoints::base(ServiceEndpoints::Service::r2Storage).host();
}

QString R2Signer::path(const QString& key) const { return u'/' + m_profile.configuration.bucket + u'/' + key; }

QUrl R2Signer::objectUrl(const QString& key) const
{
    return QUrl(QStringLiteral("https://") + host() + path(key), QUrl::StrictMode);
}

QList<std::pair<QByteArray, QByteArray>> R2Signer::signedHeaders(const QByteArray& method, const QString& key,
                                                                 QByteArray payloadHash, const QDateTime& now) const
{
    // An empty hash means a request without a body. A request that has a body must pass its hash,
    // or the signature would cover the hash of no bytes. The key is not checked here, unlike in
    // link().
    if (payloadHash.isEmpty())
        payloadHash = emptyPayloadHash;
    // The stamp is made once because the signed date and the X-Amz-Date header must be identical.
    const QString stamp = date(now);
    const sigv4::Request request{.method = method,
                                 .path = path(key),
                                 .query = {},
                                 .headers = {{"host", host().toUtf8()},
                                             {"x-amz-content-sha256", payloadHash},
                                             {"x-amz-date", stamp.toUtf8()}},
                                 .payloadHash = payloadHash};
    const sigv4::Signed signedRequest = sigv4::signHeaders(request, credentials(), scope, stamp);
    // The host is part of the signature but not of this list, so the request has to go to the
    // address objectUrl() gives for the same key.
    return {{"X-Amz-Content-Sha256", payloadHash}, {"X-Amz-Date", stamp.toUtf8()}, {"Authorization", signedRequest.authorization}};
}

QUrl R2Signer::link(const QString& key, const QDateTime& now) const
{
    // A link works without credentials until it expires, so the key is checked before one is
    // signed.
    validateKey(key);
    return sigv4::presignGet(host(), path(key), credentials(), scope, date(now), linkSeconds).url;
}

} // namespace quillmere
