/*
 * Builds the canonical request, wraps its hash in the string to sign, and signs that with a key
 * derived through chained HMACs. signHeaders and presignGet each assemble their own canonical
 * request and both end in signature(), which recomputes the scope that they also print in the
 * credential. The functions share no state. signHeaders neither adds nor checks a date header, so
 * the caller passes the same time stamp here and in the headers.
 */
#include "platform/http/SigV4.h"

#include "platform/crypto/Crypto.h"

#include <QTimeZone>

#include <algorithm>

namespace quillmere::sigv4 {

namespace {

// Explicit ASCII ranges keep the answer independent of the locale, and each byte of a multi-byte
// UTF-8 character falls outside them.
bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
           || c == '~';
}

// A header value as the canonical headers hold it: trimmed, each inner run of spaces made one.
QByteArray canonicalValue(const QByteArray& value) { return value.simplified(); }

QByteArray hex(const QByteArray& bytes) { return bytes.toHex(); }

} // namespace

QString timeStamp(const QDateTime& moment)
{
    // The Z in the pattern is a quoted literal, so the conversion has to come first: 14:36 at
    // +02:00 must read T123600Z, not T143600Z.
    return moment.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString credentialScope(const QString& timeStamp, const Scope& scope)
{
    // The first eight characters are the date, so the stamp must have the form timeStamp() gives:
    // "20150830T123600Z" yields "20150830".
    return timeStamp.left(8) + u'/' + scope.region + u'/' + scope.service + QStringLiteral("/aws4_request");
}

QByteArray hexSha256(QByteArrayView bytes) { return hex(crypto::sha256(bytes)); }

QString uriEncode(const QString& text, bool keepSlash)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QString out;
    // Works on UTF-8 bytes, not characters, so "é" (C3 A9) becomes "%C3%A9".
    for (const char c : text.toUtf8()) {
        if (unreserved(c) || (keepSlash && c == '/')) {
            out += QLatin1Char(c);
        } else {
            // A plain char may be signed, and a negative value would index outside the digits; as
            // unsigned, 0xC3 gives 12 and 3, so "C3".
            const auto byte = static_cast<unsigned char>(c);
            out += u'%';
            out += QLatin1Char(digits[byte >> 4]);
            out += QLatin1Char(digits[byte & 0x0f]);
        }
    }
    return out;
}

QString canonicalQuery(const QueryItems& query)
{
    // Encoding comes before sorting because it changes the order: "é" sorts after "z" as text, but
    // before it once it starts with "%".
    QList<std::pair<QString, QString>> encoded;
    encoded.reserve(query.size());
    for (const auto& [name, value] : query)
        encoded.append({uriEncode(name), uriEncode(value)});
    // Byte order of the encoded text, which is ASCII.
    std::sort(encoded.begin(), encoded.end(), [](const auto& a, const auto& b) {
        const int byName = QString::compare(a.first, b.first, Qt::CaseSensitive);
        // Names are compared apart from values: in joined text "a-b=" would precede "a=", since
        // "-" is below "=", yet the name "a" belongs first.
        return byName != 0 ? byName < 0 : QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
    });
    QStringList parts;
    for (const auto& [name, value] : encoded)
        parts << name + u'=' + value;
    return parts.join(u'&');
}

QByteArray signature(const QString& secretAccessKey, const QString& timeStamp, const Scope& scope,
                     const QByteArray& canonicalRequest, QByteArray* stringToSign)
{
    // The scope's date comes from the very stamp on the line before it, so the two cannot
    // disagree.
    const QByteArray toSign = QByteArray(algorithm) + '\n' + timeStamp.toUtf8() + '\n'
                              + credentialScope(timeStamp, scope).toUtf8() + '\n' + hexSha256(canonicalRequest);
    if (stringToSign)
        *stringToSign = toSign;
    QByteArray key = QByteArrayLiteral("AWS4") + secretAccessKey.toUtf8();
    // Each HMAC result is the key for the next part, so the order is fixed and the final key holds
    // for one date, region and service only.
    for (const QByteArray& part : {timeStamp.left(8).toUtf8(), scope.region.toUtf8(), scope.service.toUtf8(),
                                   QByteArrayLiteral("aws4_request")}) {
        key = crypto::hmacSha256(key, part);
    }
    const QByteArray result = hex(crypto::hmacSha256(key, toSign));
    // Has to follow the HMAC above, which still needs the derived key.
    key.fill('\0');
    return result;
}

Signed signHeaders(const Request& request, const Credentials& credentials, const Scope& scope, const QString& timeStamp)
{
    // Names lower-cased and sorted; repeated names keep their values in order, joined by commas.
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const auto& [name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        // Merging happens before the sort, which is not stable and could swap repeated names:
        // "X-A: 1" then "x-a: 2" becomes "x-a:1,2".
        const auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lower; });
        if (same != headers.end())
            same->second += ',' + canonicalValue(value);
        else
            headers.append({lower, canonicalValue(value)});
    }
    std::sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray canonicalHeaders;
    QByteArrayList names;
    for (const auto& [name, value] : headers) {
        // Every header line brings its own newline, so the one added after the whole block below
        // makes the blank line before the signed names.
        canonicalHeaders += name + ':' + value + '\n';
        names << name;
    }
    Signed out;
    out.signedHeaders = names.join(';');
    out.canonicalRequest = request.method + '\n' + request.path.toUtf8() + '\n' + canonicalQuery(request.query).toUtf8()
                           + '\n' + canonicalHeaders + '\n' + out.signedHeaders + '\n' + request.payloadHash;
    // The canonical request must be complete by now; the call also fills in the string to sign.
    out.signature = signature(credentials.secretAccessKey, timeStamp, scope, out.canonicalRequest, &out.stringToSign);
    out.authorization = QByteArray(algorithm) + " Credential=" + credentials.accessKeyId.toUtf8() + '/'
                        + credentialScope(timeStamp, scope).toUtf8() + ", SignedHeaders=" + out.signedHeaders
                        + ", Signature=" + out.signature;
    return out;
}

Presigned presignGet(const QString& host, const QString& path, const Credentials& credentials, const Scope& scope,
                     const QString& timeStamp, int expiresSeconds, const QueryItems& extra)
{
    // The extra items join the signing parameters before sorting, so the signature covers them
    // too.
    QueryItems query = extra;
    query.append({QStringLiteral("X-Amz-Algorithm"), QString::fromLatin1(algorithm)});
    query.append({QStringLiteral("X-Amz-Credential"), credentials.accessKeyId + u'/' + credentialScope(timeStamp, scope)});
    query.append({QStringLiteral("X-Amz-Date"), timeStamp});
    query.append({QStringLiteral("X-Amz-Expires"), QString::number(expiresSeconds)});
    query.append({QStringLiteral("X-Amz-SignedHeaders"), QStringLiteral("host")});
    // One string serves both the signed request and the address, so they match byte for byte; the
    // credential's slashes are already "%2F" in it.
    const QString canonical = canonicalQuery(query);

    Presigned out;
    out.parts.signedHeaders = "host";
    // The first newline after the host ends its header line and the second is the blank line
    // before the signed names.
    out.parts.canonicalRequest = "GET\n" + path.toUtf8() + '\n' + canonical.toUtf8() + "\nhost:" + host.toUtf8()
                                 + "\n\nhost\n" + unsignedPayload;
    out.parts.signature =
        signature(credentials.secretAccessKey, timeStamp, scope, out.parts.canonicalRequest, &out.parts.stringToSign);
    // The signature cannot cover itself, so it is appended after signing; being hex, it needs no
    // encoding. Strict mode yields an invalid QUrl for malformed input instead of correcting it.
    out.url = QUrl(QStringLiteral("https://") + host + path + u'?' + canonical + QStringLiteral("&X-Amz-Signature=")
                       + QString::fromLatin1(out.parts.signature),
                   QUrl::StrictMode);
    return out;
}

} // namespace quillmere::sigv4
