/*
 * Sends Reddit's API calls under the program's User-Agent and carries images to the media storage.
 * uploadImage makes two requests: the first gets a lease, which uploadForm checks and turns into
 * an address, form fields and a key; the second posts the body that multipartBody lays out from
 * them. The address it returns is put together from the lease's host and key, not read from the
 * storage's answer.
 */
#include "social/reddit/RedditClient.h"

#include "social/WrittenAuthority.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

#include <optional>
#include <utility>

namespace quillmere::social {

QByteArray RedditClient::userAgent()
{
    const QUrl site = ServiceEndpoints::base(ServiceEndpoints::Service::website);
    return "desktop:com.dunmarrow.quillmere:v1.0 (Quillmere; " + site.toString(QUrl::FullyEncoded).toUtf8() + ")";
}

QCoro::Task<QJsonObject> RedditClient::identity(QString token, std::chrono::milliseconds timeout) const
{
    const HttpHeaders headers{{"User-Agent", userAgent()}};
    co_return co_await get(QStringLiteral("/api/v1/me"), {}, std::move(token), timeout, headers);
}

// Plain text, not patterns: uploadAddress escapes both before they enter its expression, where a
// bare dot would match any character.
const char* const RedditClient::uploadBucket = "reddit-uploaded-media";
const char* const RedditClient::storageDomain = "amazonaws.com";

namespace {

const QString unsupportedDestination = QStringLiteral("Reddit returned an unsupported image upload destination.");

// The storage address of a lease's "action": https, the bucket's host exactly as written (no
// user, password or port), or none.
std::optional<QUrl> uploadAddress(const QJsonValue& action)
{
    if (!action.isString())
        return std::nullopt;
    QString text = action.toString();
    if (text.startsWith(QLatin1String("//")))
        text.prepend(QLatin1String("https:"));
    if (!text.startsWith(QLatin1String("https://")))
        return std::nullopt;
    // One region may follow ".s3", after a dot or a dash: ".s3.eu-west-1" and ".s3-eu-west-1"
    // match, ".s3.a.b" doesn't, since the region holds no dot.
    static const QRegularExpression host(
        QStringLiteral("\\A%1\\.s3(?:[.-][a-z0-9-]+)?\\.%2\\z")
            .arg(QRegularExpression::escape(QLatin1String(RedditClient::uploadBucket)),
                 QRegularExpression::escape(QLatin1String(RedditClient::storageDomain))));
    if (!host.match(writtenAuthority(text)).hasMatch())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userName().isEmpty()
        || !url.password().isEmpty() || url.port() != -1)
        return std::nullopt;
    return url;
}

// What uploadForm has checked of a lease. The fields are a list, so they keep the lease's order;
// key repeats the value of the field named "key".
struct UploadForm {
    QUrl address;
    QList<std::pair<QString, QString>> fields;
    QString key;
};

UploadForm uploadForm(const QJsonObject& lease)
{
    const QJsonObject args = lease.value(QLatin1String("args")).toObject();
    UploadForm form;
    const std::optional<QUrl> address = uploadAddress(args.value(QLatin1String("action")));
    if (!address)
        throw WorkspaceError(unsupportedDestination);
    form.address = *address;
    const QJsonValue fields = args.value(QLatin1String("fields"));
    // 30 fields pass and 31 fail. A missing list is no array and fails as well.
    if (!fields.isArray() || fields.toArray().size() > 30)
        throw WorkspaceError(unsupportedDestination);
    // A full pass before any field is taken: every member of every entry must be text. The
    // toString() calls below therefore can't turn a number or null into an empty text unnoticed.
    for (const QJsonValue& field : fields.toArray()) {
        if (!field.isObject())
            throw WorkspaceError(unsupportedDestination);
        const QJsonObject object = field.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                throw WorkspaceError(unsupportedDestination);
        }
    }
    static const QRegularExpression namePattern(QStringLiteral("\\A[A-Za-z0-9_.-]{1,80}\\z"));
    for (const QJsonValue& field : fields.toArray()) {
        const QJsonObject object = field.toObject();
        const QString name = object.value(QLatin1String("name")).toString();
        // The pattern leaves out quotes and line breaks, so a name can stand between quotes in
        // multipartBody's headers. "file" is kept for the image's own part. A value may be empty
        // but must be there.
        if (!object.contains(QLatin1String("name")) || !object.contains(QLatin1String("value"))
            || name == QLatin1String("file") || !namePattern.match(name).hasMatch())
            throw WorkspaceError(QStringLiteral("Reddit returned an invalid upload form."));
        const QString value = object.value(QLatin1String("value")).toString();
        form.fields.append({name, value});
        if (name == QLatin1String("key"))
            form.key = value;
    }
    static const QRegularExpression keyPattern(QStringLiteral("\\A[A-Za-z0-9_./-]+\\z"));
    // Without a "key" field the key is empty and fails the pattern. Only a whole part of ".." is
    // refused: "a/../b" fails, "a..b" passes.
    if (!keyPattern.match(form.key).hasMatch() || form.key.split(u'/', Qt::SkipEmptyParts).contains(QLatin1String("..")))
        throw WorkspaceError(QStringLiteral("Reddit didn\u2019t return a valid media key."));
    return form;
}

QByteArray multipartBody(const UploadForm& form, const QByteArray& boundary, const QByteArray& bytes,
                         const QString& type, const QString& fileName)
{
    QByteArray body;
    for (const auto& [name, value] : form.fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    }
    // The image goes last, because S3 ignores form fields that come after the file.
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: " + type.toUtf8() + "\r\n\r\n";
    body += bytes + "\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
}

} // namespace

const HttpHeaders& RedditClient::redditHeaders()
{
    static const HttpHeaders headers{{"User-Agent", userAgent()}};
    return headers;
}

QString RedditClient::webDomain()
{
    const QString host = ServiceEndpoints::base(ServiceEndpoints::Service::redditWebsite).host();
    return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
}

QString RedditClient::postLink(const QJsonValue& permalink)
{
    const QString path = permalink.toString();
    if (!permalink.isString() || !path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        return QString();
    // The leading slash checked above ends the host name; without it, a text such as ".example"
    // would run on from the domain.
    const QUrl link(QStringLiteral("https://www.") + webDomain() + path, QUrl::StrictMode);
    return link.isValid() && link.host() == QString(QStringLiteral("www.") + webDomain()) ? link.toString(QUrl::FullyEncoded) : QString();
}

QCoro::Task<QJsonObject> RedditClient::submit(QMap<QString, QString> fields, QString token) const
{
    const QUrl url = address(QStringLiteral("/api/submit"));
    const SocialResponse answer = co_await transport().form(url, std::move(token), std::move(fields), redditHeaders(), true);
    co_return answer.value;
}

QCoro::Task<QUrl> RedditClient::uploadImage(QByteArray bytes, QString type, QString token) const
{
    const QString fileName = type == QLatin1String("image/png") ? QStringLiteral("image.png") : QStringLiteral("image.jpg");
    QMap<QString, QString> leaseFields;
    leaseFields.insert(QStringLiteral("filepath"), fileName);
    leaseFields.insert(QStringLiteral("mimetype"), type);
    const QUrl leaseURL = address(QStringLiteral("/api/media/asset.json"));
    const SocialResponse lease =
        co_await transport().form(leaseURL, std::move(token), std::move(leaseFields), redditHeaders(), false);
    // Throws on an unusable lease, before any image bytes are sent.
    const UploadForm form = uploadForm(lease.value);

    // 9 letters and a UUID of 36 characters make 45, within the 70 that multipart allows. Being
    // random, it is very unlikely to occur in the image's bytes.
    const QByteArray boundary = "Quillmere" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    SocialRequest call;
    // This request goes to the storage, not to the API, so it gets neither the token nor Reddit's
    // headers.
    call.url = form.address;
    call.method = "POST";
    call.body = multipartBody(form, boundary, bytes, type, fileName);
    call.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    call.expectsJSON = false;
    call.timeout = std::chrono::seconds(45);
    co_await transport().request(std::move(call));

    QUrl uploaded;
    uploaded.setScheme(QStringLiteral("https"));
    uploaded.setHost(form.address.host());
    // Empty parts are dropped, so a key "/a//b" gives the path "/a/b" with a single leading slash.
    uploaded.setPath(QLatin1Char('/') + form.key.split(u'/', Qt::SkipEmptyParts).join(u'/'));
    co_return uploaded;
}

} // namespace quillmere::social
