/*
 * Builds the requests to LinkedIn and checks the upload addresses in its answers before bytes go
 * to them. An image takes two steps: initializeImageUpload yields a URN and an address, and
 * uploadImage puts the bytes there. A video takes initializeVideoUpload, uploadVideoPart for the
 * parts, finalizeVideoUpload with the receipts those returned, and videoStatus to see how it
 * stands. These methods keep no state between calls, so URNs, upload tokens and receipts go back
 * to the caller and come in again as arguments.
 */
#include "social/linkedin/LinkedInClient.h"

#include "workspace/WorkspaceError.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <initializer_list>

namespace quillmere::social {

HttpHeaders LinkedInClient::restHeaders()
{
    return {{"LinkedIn-Version", "202609"}, {"X-Restli-Protocol-Version", "2.0.0"}};
}

QCoro::Task<QJsonObject> LinkedInClient::identity(QString token, std::chrono::milliseconds timeout) const
{
    co_return co_await get(QStringLiteral("/v2/userinfo"), {}, std::move(token), timeout);
}

QCoro::Task<QJsonObject> LinkedInClient::organizationAcls(QString token, int start) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), QStringLiteral("roleAssignee"));
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("APPROVED"));
    // An offset in entries, not a page number: with 100 per page, the second page starts at 100
    // and the third at 200. Walking the pages is left to the caller.
    query.addQueryItem(QStringLiteral("start"), QString::number(start));
    query.addQueryItem(QStringLiteral("count"), QStringLiteral("100"));
    co_return co_await get(QStringLiteral("/rest/organizationAcls"), query, std::move(token), std::chrono::seconds(45),
                           restHeaders());
}

QCoro::Task<QJsonObject> LinkedInClient::organization(QString token, QString pageID) const
{
    // The id becomes a path component, so nothing but page digits may go there.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,24}\\z"));
    // \A and \z hold the pattern to the whole text, where "$" would let a trailing newline
    // through. An empty id fails too, since at least one digit is needed.
    if (!digits.match(pageID).hasMatch())
        throw WorkspaceError(QStringLiteral("LinkedIn didn’t identify the company page."));
    co_return co_await get(QStringLiteral("/rest/organizations/") + pageID, {}, std::move(token),
                           std::chrono::seconds(45), restHeaders());
}

namespace {

const QString noInstructions = QStringLiteral("LinkedIn didn\u2019t return valid image upload instructions.");

// The path a server may take `address` to name: percent-encodings decoded (again while any is
// left, so "%252e" counts as a dot too), a backslash read as a slash, repeated slashes merged, and
// then the dot segments resolved. An upload folder is checked on this path, so that "/dms-uploads/../rest/me" and its
// encoded forms ("%2e%2e", "%2f") name the place they lead to.
QString resolvedPath(const QUrl& address)
{
    // Taken fully encoded, so that the loop below does the decoding itself. A round that changes
    // the path also shortens it, three characters becoming one, so the loop ends: "%252e" becomes
    // "%2e", then ".", and a further round changes nothing.
    QByteArray path = address.path(QUrl::FullyEncoded).toUtf8();
    for (QByteArray decoded = QByteArray::fromPercentEncoding(path); decoded != path;
         decoded = QByteArray::fromPercentEncoding(path))
        path = decoded;
    // Comes after the decoding, so that an encoded backslash ("%5c") turns into a slash too and
    // takes part in the split.
    path.replace('\\', '/');
    QList<QByteArray> kept;
    const QList<QByteArray> segments = path.split('/');
    for (qsizetype index = 0; index < segments.size(); ++index) {
        const QByteArray& segment = segments.at(index);
        // The first and last segments may be empty and are kept: they stand for the leading and
        // the trailing slash. An empty one in between is a repeated slash, so "/a//b/" joins again
        // as "/a/b/".
        const bool last = index == segments.size() - 1;
        // A server may merge repeated slashes before it resolves the dots.
        if (segment.isEmpty() && index != 0 && !last)
            continue;
        // Some servers read a segment's ";" parameters apart from its name: "..;x" is ".." there.
        const qsizetype parameters = segment.indexOf(';');
        const QByteArray name = parameters < 0 ? segment : segment.first(parameters);
        if (name == "." || name == "..") {
            // The first entry, empty for a path that starts with a slash, is never removed, so
            // ".." at the root stays at the root. "/dms-uploads/../rest/me" drops "dms-uploads"
            // and ends as "/rest/me"; "/../a" ends as "/a".
            if (name == ".." && kept.size() > 1)
                kept.removeLast();
            // A dot segment at the end names the folder itself.
            if (last)
                kept.append(QByteArray());
            continue;
        }
        // Kept with its parameters; the shortened name serves the dot test alone.
        kept.append(segment);
    }
    return QString::fromUtf8(kept.join('/'));
}

bool isUnder(const QUrl& address, std::initializer_list<QLatin1StringView> folders)
{
    const QString path = resolvedPath(address);
    // The folder names must end in a slash: "/dms-uploads/" then matches neither
    // "/dms-uploads-old/x" nor the bare "/dms-uploads".
    return std::any_of(folders.begin(), folders.end(), [&path](QLatin1StringView folder) { return path.startsWith(folder); });
}

// An upload address LinkedIn may hand back: plain https on its own web site, at the usual port,
// under "/dms-uploads/". The token goes there with the bytes, so nothing else is accepted.
bool isUploadAddress(const QUrl& address)
{
    // port() is -1 only when the address writes no port, so even ":443" is refused. The host must
    // equal the web site's in full, so a subdomain fails; capitals still match, as QUrl lowers a
    // host's case.
    return address.isValid() && address.scheme() == QLatin1String("https") && address.userName().isEmpty()
        && address.password().isEmpty() && address.port() == -1
        && address.host() == ServiceEndpoints::base(ServiceEndpoints::Service::linkedInWebsite).host()
        && isUnder(address, {QLatin1StringView("/dms-uploads/")});
}

} // namespace

// Returns only after both the URN and the address have passed their checks. The parameters come by
// value, as in the other coroutines here, because a reference could outlive its object while the
// call is suspended.
QCoro::Task<LinkedInClient::ImageUpload> LinkedInClient::initializeImageUpload(QString token, QString owner) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("initializeUpload"));
    SocialRequest call;
    call.url = address(QStringLiteral("/rest/images"), query);
    call.token = std::move(token);
    call.method = "POST";
    call.json = QJsonObject{{QStringLiteral("initializeUploadRequest"), QJsonObject{{QStringLiteral("owner"), owner}}}};
    call.headers = restHeaders();
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));

    static const QRegularExpression imageURN(QStringLiteral("\\Aurn:li:image:[A-Za-z0-9_-]{1,200}\\z"));
    const QJsonValue value = answer.value.value(QLatin1String("value"));
    if (!value.isObject())
        throw WorkspaceError(noInstructions);
    const QJsonValue image = value.toObject().value(QLatin1String("image"));
    const QJsonValue uploadURL = value.toObject().value(QLatin1String("uploadUrl"));
    // A missing key reads as undefined, which isString() refuses, so absent and wrongly typed
    // values share one failure. After its prefix the URN needs 1 to 200 letters, digits, "_" or
    // "-", with nothing behind them.
    if (!image.isString() || !imageURN.match(image.toString()).hasMatch() || !uploadURL.isString())
        throw WorkspaceError(noInstructions);
    // Strict parsing makes a malformed address invalid instead of repairing it, and
    // isUploadAddress refuses an invalid one.
    const QUrl upload(uploadURL.toString(), QUrl::StrictMode);
    if (!isUploadAddress(upload))
        throw WorkspaceError(noInstructions);
    co_return ImageUpload{image.toString(), upload};
}

QCoro::Task<void> LinkedInClient::uploadImage(QUrl address, QByteArray bytes, QString type, QString token) const
{
    // Checked here as well as in initializeImageUpload, because the address arrives as an argument
    // and the token goes along. In this method the name means the parameter, which hides the
    // inherited address().
    if (!isUploadAddress(address))
        throw WorkspaceError(noInstructions);
    SocialRequest call;
    call.url = std::move(address);
    call.token = std::move(token);
    call.method = "PUT";
    call.body = std::move(bytes);
    call.headers = {{"Content-Type", type.toUtf8()}};
    call.expectsJSON = false;
    call.timeout = std::chrono::seconds(120);
    co_await transport().request(std::move(call));
}

QCoro::Task<SocialResponse> LinkedInClient::createPost(QString token, QJsonObject body) const
{
    SocialRequest call;
    call.url = address(QStringLiteral("/rest/posts"));
    call.token = std::move(token);
    call.method = "POST";
    call.json = std::move(body);
    call.headers = restHeaders();
    // The one request built in this file that sets this mark; the image and video requests leave
    // it at its default, since none of them puts out a post.
    call.publishes = true;
    call.timeout = std::chrono::seconds(45);
    SocialResponse answer = co_await transport().request(std::move(call));
    co_return answer;
}

namespace {

// Only the web site's upload folders and, for thumbnails, the API host's: never another host.
QString alternateUploadHost() { return ServiceEndpoints::base(ServiceEndpoints::Service::linkedInApi).host(); }

} // namespace

QCoro::Task<LinkedInClient::VideoUpload> LinkedInClient::initializeVideoUpload(QString token, QString owner, qint64 size,
                                                                               bool thumbnail) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("initializeUpload"));
    SocialRequest call;
    call.url = address(QStringLiteral("/rest/videos"), query);
    call.token = std::move(token);
    call.method = "POST";
    call.json = QJsonObject{{QStringLiteral("initializeUploadRequest"),
                             QJsonObject{{QStringLiteral("owner"), owner},
                                         {QStringLiteral("fileSizeBytes"), size},
                                         {QStringLiteral("uploadCaptions"), false},
                                         {QStringLiteral("uploadThumbnail"), thumbnail}}}};
    call.headers = restHeaders();
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));

    static const QRegularExpression videoURN(QStringLiteral("\\Aurn:li:video:[A-Za-z0-9_-]{1,200}\\z"));
    // toObject() and toArray() turn a missing or wrongly typed value into an empty one, so nothing
    // throws here and the single check below catches these cases.
    const QJsonObject value = answer.value.value(QLatin1String("value")).toObject();
    const QJsonValue video = value.value(QLatin1String("video"));
    const QJsonValue uploadToken = value.value(QLatin1String("uploadToken"));
    const QJsonArray instructions = value.value(QLatin1String("uploadInstructions")).toArray();
    const bool allObjects = std::all_of(instructions.begin(), instructions.end(),
                                        [](const QJsonValueConstRef item) { return item.isObject(); });
    // all_of is true for an empty list, so emptiness needs its own test.
    if (!video.isString() || !videoURN.match(video.toString()).hasMatch() || !uploadToken.isString()
        || instructions.isEmpty() || !allObjects)
        throw WorkspaceError(QStringLiteral("LinkedIn didn\u2019t confirm the video upload instructions."));
    // The thumbnail address goes out as raw JSON and is undefined when the answer has none, so the
    // caller has to look at its type before making a URL of it.
    co_return VideoUpload{video.toString(), uploadToken.toString(), instructions,
                          value.value(QLatin1String("thumbnailUploadUrl"))};
}

bool LinkedInClient::isVideoPartAddress(const QUrl& address)
{
    return address.isValid() && address.port() == -1
        && address.host() == ServiceEndpoints::base(ServiceEndpoints::Service::linkedInWebsite).host()
        && isUnder(address, {QLatin1StringView("/dms-uploads/")});
}

// Wider than isUploadAddress by one host and one folder. Either host goes with either folder,
// which makes four accepted pairs.
bool LinkedInClient::isThumbnailAddress(const QUrl& address)
{
    const QString host = address.host();
    return address.isValid() && address.scheme() == QLatin1String("https") && address.userName().isEmpty()
        && address.password().isEmpty() && address.port() == -1
        && (host == ServiceEndpoints::base(ServiceEndpoints::Service::linkedInWebsite).host() || host == alternateUploadHost())
        && isUnder(address, {QLatin1StringView("/dms-uploads/"), QLatin1StringView("/dms-mpf-uploads/")});
}

QCoro::Task<QString> LinkedInClient::uploadVideoPart(QUrl address, QByteArray part,
                                                     std::function<void(qint64 sent, qint64 total)> progress,
                                                     CancellationToken cancellation) const
{
    if (!isVideoPartAddress(address))
        throw WorkspaceError(QStringLiteral("LinkedIn returned invalid video upload instructions."));
    SocialRequest call;
    call.url = std::move(address);
    call.platform = SocialPlatform::linkedin;
    call.method = "PUT";
    call.body = std::move(part);
    call.sendOnce = true;
    call.uploadProgress = std::move(progress);
    call.headers = {{"Content-Type", "application/octet-stream"}};
    call.expectsJSON = false;
    call.timeout = std::chrono::seconds(120);
    call.cancellation = std::move(cancellation);
    const SocialResponse answer = co_await transport().request(std::move(call));
    QByteArray etag = answer.response.header("ETag");
    // HTTP writes an ETag in double quotes, and the receipt is the text between them: "abc"
    // becomes abc. A value of nothing but quotes ends up empty and fails below like a missing
    // header.
    while (etag.startsWith('"'))
        etag.remove(0, 1);
    while (etag.endsWith('"'))
        etag.chop(1);
    if (etag.isEmpty())
        throw WorkspaceError(QStringLiteral("LinkedIn couldn\u2019t confirm a video upload part."));
    co_return QString::fromUtf8(etag);
}

QCoro::Task<void> LinkedInClient::uploadVideoThumbnail(QUrl address, QByteArray jpeg) const
{
    if (!isThumbnailAddress(address))
        throw WorkspaceError(QStringLiteral("LinkedIn didn\u2019t return an upload URL for the selected thumbnail."));
    SocialRequest call;
    call.url = std::move(address);
    call.platform = SocialPlatform::linkedin;
    call.method = "PUT";
    call.body = std::move(jpeg);
    call.headers = {{"Content-Type", "application/octet-stream"}, {"media-type-family", "STILLIMAGE"}};
    call.expectsJSON = false;
    call.timeout = std::chrono::seconds(120);
    co_await transport().request(std::move(call));
}

// Closes the upload that initializeVideoUpload opened, so video and uploadToken must come from the
// same answer. The parts are the results of uploadVideoPart; they go out in the order given,
// without a check here.
QCoro::Task<void> LinkedInClient::finalizeVideoUpload(QString token, QString video, QString uploadToken,
                                                      QStringList parts) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("finalizeUpload"));
    SocialRequest call;
    call.url = address(QStringLiteral("/rest/videos"), query);
    call.token = std::move(token);
    call.method = "POST";
    call.json = QJsonObject{{QStringLiteral("finalizeUploadRequest"),
                             QJsonObject{{QStringLiteral("video"), video},
                                         {QStringLiteral("uploadToken"), uploadToken},
                                         {QStringLiteral("uploadedPartIds"), QJsonArray::fromStringList(parts)}}}};
    call.headers = restHeaders();
    call.timeout = std::chrono::seconds(45);
    co_await transport().request(std::move(call));
}

QCoro::Task<QJsonObject> LinkedInClient::videoStatus(QString token, QString video) const
{
    // The URN is one path segment, its colons encoded.
    QUrl url = address(QStringLiteral("/rest/videos/"));
    // Tolerant mode takes "%3A" as an encoding already made, where decoded mode would turn its "%"
    // into "%25". "urn:li:video:C5" thus ends the path as "urn%3Ali%3Avideo%3AC5".
    url.setPath(url.path() + QString(video).replace(QLatin1Char(':'), QLatin1String("%3A")), QUrl::TolerantMode);
    SocialRequest call;
    call.url = url;
    call.token = std::move(token);
    call.headers = restHeaders();
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));
    co_return answer.value;
}

QString LinkedInClient::postAddress(const QString& urn)
{
    QUrl address = ServiceEndpoints::base(ServiceEndpoints::Service::linkedInWebsite);
    // Replaces the whole path of the base address. The colons stay as they are, unlike in
    // videoStatus: "urn:li:share:7" gives "/feed/update/urn:li:share:7/".
    address.setPath(QStringLiteral("/feed/update/") + urn + QLatin1Char('/'));
    return address.toString();
}

} // namespace quillmere::social
