#include "social/SocialTransport.h"

#include "base/Json.h"
#include "base/WallClock.h"
#include "platform/http/HttpDate.h"
#include "platform/http/ServiceEndpoints.h"

#include <QDateTime>

#include <algorithm>

namespace quillmere {

namespace {

void setHeader(HttpHeaders& headers, const QByteArray& name, const QByteArray& value)
{
    headers.removeIf([&name](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QString statusSentence(int status)
{
    if (status == 401 || status == 403)
        return QStringLiteral("The account or requested permission was declined. Check Connections.");
    if (status == 429)
        return QStringLiteral("The platform reached a rate limit. Wait before retrying.");
    return QStringLiteral("The social service returned HTTP %1.").arg(status);
}

// A failing status may mean the platform acted: a server error, or a request timed out, in
// conflict or too early to tell.
bool statusLeavesDoubt(int status) { return status >= 500 || status == 408 || status == 409 || status == 425; }

std::optional<QString> providerCode(const QByteArray& body)
{
    const std::optional<QJsonObject> answer = json::parseObject(body);
    if (!answer)
        return std::nullopt;
    const QJsonValue code = answer->value(QLatin1String("error")).toObject().value(QLatin1String("code"));
    return code.isString() ? std::optional<QString>(code.toString()) : std::nullopt;
}

// A 429's "Retry-After": whole seconds, or an HTTP date in any of its three forms, counted from the
// answer's own "Date" when it has a readable one (so a clock of ours that is off does not matter),
// else from the wall clock. A date already past asks for no wait; at most a day is taken. Anything
// else (a negative or unreadable value) asks for nothing, and the lane keeps its usual spacing.
std::optional<std::chrono::seconds> retryAfter(const QByteArray& value, const QByteArray& date)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    constexpr qint64 longest = 24 * 60 * 60;
    bool number = false;
    const qint64 seconds = text.toLongLong(&number);
    if (number)
        return seconds < 0 ? std::nullopt : std::optional(std::chrono::seconds(std::min(seconds, longest)));
    const QDateTime now = systemWallClock()->now();
    const std::optional<QDateTime> until = httpdate::parse(text, now);
    if (!until)
        return std::nullopt;
    const QDateTime sent = httpdate::parse(date.trimmed(), now).value_or(now);
    return std::chrono::seconds(std::clamp<qint64>(sent.secsTo(*until), 0, longest));
}

} // namespace

SocialTransport::SocialTransport(HttpClient& client)
    : m_send(live(client))
{
}

SocialTransport::SocialTransport(Send send)
    : m_send(std::move(send))
{
}

SocialTransport::Send SocialTransport::live(HttpClient& client)
{
    return [client = &client](HttpRequest request) {
        request.maximumResponseBytes = maximumAnswerBytes;
        request.timeLimit = std::max<std::chrono::milliseconds>(request.idleLimit, std::chrono::seconds(60));
        return client->send(std::move(request));
    };
}

SocialTransport SocialTransport::forPlatform(SocialPlatform platform) const
{
    SocialTransport copy = *this;
    copy.m_platform = platform;
    return copy;
}

QStringList SocialTransport::bearerHosts(SocialPlatform platform)
{
    using Service = ServiceEndpoints::Service;
    const auto hostOf = [](Service service) { return ServiceEndpoints::base(service).host().toLower(); };
    switch (platform) {
    case SocialPlatform::x:
        return {hostOf(Service::xApi)};
    case SocialPlatform::linkedin:
        // The web host takes the bytes of image and video uploads with the same token.
        return {hostOf(Service::linkedInApi), hostOf(Service::linkedInWebsite)};
    case SocialPlatform::instagram:
        return {hostOf(Service::instagramApi)};
    case SocialPlatform::reddit:
        return {hostOf(Service::redditApi)};
    case SocialPlatform::tiktok:
        return {hostOf(Service::tiktokApi)};
    }
    return {};
}

QCoro::Task<SocialResponse> SocialTransport::request(SocialRequest call) const
{
    // The frame keeps its own copy, so the call may outlive this transport.
    const Send send = m_send;
    const QUrl& url = call.url;
    // A plain https address with a host: no user or password, and no port but the https one. A
    // token goes only to its own platform's hosts.
    const std::optional<SocialPlatform> owner = call.platform ? call.platform : m_platform;
    const bool plain = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && url.userName().isEmpty() && url.password().isEmpty() && (url.port() == -1 || url.port() == 443);
    const bool tokenStaysHome = !call.token
        || (owner && (!m_platform || !call.platform || *m_platform == *call.platform)
            && bearerHosts(*owner).contains(url.host().toLower()));
    if (!plain || !tokenStaysHome)
        throw SocialRequestError(QStringLiteral("Invalid social service address."), false, std::nullopt, std::nullopt,
                                 SocialRequestError::Cause::invalidAddress);

    HttpRequest request;
    request.url = url;
    request.method = call.method;
    request.idleLimit = call.timeout;
    request.cancellation = call.cancellation;
    // A call that publishes, or that asks for it, goes out at most once, whatever becomes of its
    // connection.
    request.sendOnce = (call.publishes || call.sendOnce) && call.method != "GET" && call.method != "HEAD";
    if (call.token)
        request.headers.append({"Authorization", "Bearer " + call.token->toUtf8()});
    if (call.json) {
        request.body = json::write(*call.json);
        setHeader(request.headers, "Content-Type", "application/json");
    } else {
        request.body = call.body;
    }
    request.fileBody = call.fileBody;
    request.uploadProgress = call.uploadProgress;
    for (const auto& [name, value] : call.headers)
        setHeader(request.headers, name, value);

    const QString unreached = QStringLiteral("Couldn\u2019t reach the social service.");
    // A call cancelled before it goes out never reached the platform.
    if (call.cancellation.isCancelled())
        throw SocialRequestError(unreached, false, std::nullopt, std::nullopt, SocialRequestError::Cause::cancelled);
    std::optional<HttpResponse> answer;
    std::optional<QString> unreadableFile;
    try {
        answer = co_await send(std::move(request));
    } catch (const HttpError& error) {
        // A file that could not be sent whole is the writer's to mend: its own sentence stands, and
        // a body cut short is never taken as a request.
        if (error.kind() == HttpError::Kind::unreadableFile)
            unreadableFile = error.errorDescription();
    } catch (...) {
        // Whatever else the sender reports is replaced: what counts is that no answer came.
    }
    if (unreadableFile)
        throw SocialRequestError(*unreadableFile, false, std::nullopt, std::nullopt, SocialRequestError::Cause::unreadableFile);
    if (!answer) {
        const auto cause = call.cancellation.isCancelled() ? SocialRequestError::Cause::cancelled
                                                           : SocialRequestError::Cause::noAnswer;
        const QString lost = call.publishes
            ? QStringLiteral("The connection ended during publishing. Check the account before trying again.")
            : unreached;
        throw SocialRequestError(lost, call.publishes, std::nullopt, std::nullopt, cause);
    }

    const int status = answer->status;
    if (status < 200 || status > 299) {
        SocialRequestError error(statusSentence(status), call.publishes && statusLeavesDoubt(status), status,
                                 providerCode(answer->body));
        if (status == 429)
            error.setRetryAfter(retryAfter(answer->header("Retry-After"), answer->header("Date")));
        throw error;
    }
    SocialResponse result{{}, std::move(*answer)};
    const QByteArray& body = result.response.body;
    if (!call.expectsJSON || body.isEmpty())
        co_return result;
    if (const std::optional<QJsonObject> object = json::parseObject(body)) {
        result.value = *object;
        co_return result;
    }
    if (call.acceptsArray) {
        if (const std::optional<QJsonArray> array = json::parseArray(body)) {
            result.value = {{QStringLiteral("items"), *array}};
            co_return result;
        }
    }
    throw SocialRequestError(QStringLiteral("The service returned an unreadable response."), call.publishes);
}

QByteArray SocialTransport::formBody(const QMap<QString, QString>& values)
{
    // Only the unreserved characters stay; "+", "&", "=" and spaces inside a value are all encoded.
    // The pairs in the byte order of their keys' UTF-8 form (code point order), which QMap's
    // UTF-16 order differs from past U+FFFF.
    QList<QString> keys = values.keys();
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    QByteArray body;
    for (const QString& key : keys) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(values.value(key));
    }
    return body;
}

QCoro::Task<SocialResponse> SocialTransport::form(QUrl url, std::optional<QString> token, QMap<QString, QString> values,
                                                  HttpHeaders headers, bool publishes) const
{
    SocialRequest call;
    call.url = std::move(url);
    call.token = std::move(token);
    call.method = "POST";
    call.body = formBody(values);
    setHeader(headers, "Content-Type", "application/x-www-form-urlencoded");
    call.headers = std::move(headers);
    call.publishes = publishes;
    call.timeout = std::chrono::seconds(45);
    SocialResponse answer = co_await request(std::move(call));
    co_return answer;
}

} // namespace quillmere
