#include "social/SocialTransport.h"

#include "base/WallClock.h"
#include "platform/http/HttpDate.h"
#include "platform/http/ServiceEndpoints.h"

#include <QDateTime>

#include <algorithm>

namespace quillmere {

namespace {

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

} // namespace

std::optional<std::chrono::seconds> SocialTransport::retryAfter(const QByteArray& value, const QByteArray& date,
                                                               const QDateTime& now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    constexpr qint64 longest = 24 * 60 * 60;
    bool number = false;
    const qint64 seconds = text.toLongLong(&number);
    if (number)
        return seconds < 0 ? std::nullopt : std::optional(std::chrono::seconds(std::min(seconds, longest)));
    const std::optional<QDateTime> until = httpdate::parse(text, now);
    if (!until)
        return std::nullopt;
    const QDateTime sent = httpdate::parse(date.trimmed(), now).value_or(now);
    return std::chrono::seconds(std::clamp<qint64>(sent.secsTo(*until), 0, longest));
}

SocialTransport::SocialTransport(HttpClient& client)
    : m_send(live(client))
{
}

SocialTransport::SocialTransport(Send send)
    : m_send(std::move(send))
{
}

SocialTransport::Send SocialTransport::live(HttpClient& client) { return JsonExchange::live(client); }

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
    const JsonExchange exchange(m_send);
    const QUrl& url = call.url;
    // A token goes only to its own platform's hosts.
    const std::optional<SocialPlatform> owner = call.platform ? call.platform : m_platform;
    const bool tokenStaysHome = !call.token
        || (owner && (!m_platform || !call.platform || *m_platform == *call.platform)
            && bearerHosts(*owner).contains(url.host().toLower()));
    if (!tokenStaysHome)
        throw failure(JsonExchangeError(JsonExchangeError::Kind::invalidAddress, {}), false, call.cancellation);

    const bool publishes = call.publishes;
    const CancellationToken cancellation = call.cancellation;
    JsonCall exchanged = std::move(call);
    // A call that publishes, or that asks for it, goes out at most once, whatever becomes of its
    // connection.
    exchanged.sendOnce = publishes || exchanged.sendOnce;

    std::optional<JsonExchangeError> failed;
    try {
        JsonAnswer answer = co_await exchange.exchange(std::move(exchanged));
        co_return SocialResponse{std::move(answer.value), std::move(answer.response)};
    } catch (const JsonExchangeError& error) {
        failed = error;
    }
    throw failure(*failed, publishes, cancellation);
}

SocialRequestError SocialTransport::failure(const JsonExchangeError& error, bool publishes, const CancellationToken& cancellation)
{
    const QString unreached = QStringLiteral("Couldn\u2019t reach the social service.");
    using Kind = JsonExchangeError::Kind;
    switch (error.kind()) {
    case Kind::invalidAddress:
        return SocialRequestError(QStringLiteral("Invalid social service address."), false, std::nullopt, std::nullopt,
                                  SocialRequestError::Cause::invalidAddress);
    case Kind::notSent:
        // A call cancelled before it goes out never reached the platform.
        return SocialRequestError(unreached, false, std::nullopt, std::nullopt, SocialRequestError::Cause::cancelled);
    case Kind::unreadableFile:
        // A file that could not be sent whole is the writer's to mend: its own sentence stands.
        return SocialRequestError(error.message(), false, std::nullopt, std::nullopt, SocialRequestError::Cause::unreadableFile);
    case Kind::noAnswer: {
        const auto cause = cancellation.isCancelled() ? SocialRequestError::Cause::cancelled : SocialRequestError::Cause::noAnswer;
        const QString lost = publishes
            ? QStringLiteral("The connection ended during publishing. Check the account before trying again.")
            : unreached;
        return SocialRequestError(lost, publishes, std::nullopt, std::nullopt, cause);
    }
    case Kind::status: {
        const HttpResponse& answer = *error.response();
        const int status = answer.status;
        SocialRequestError failed(statusSentence(status), publishes && statusLeavesDoubt(status), status,
                                  JsonExchange::errorCode(answer.body));
        if (status == 429)
            failed.setRetryAfter(retryAfter(answer.header("Retry-After"), answer.header("Date"), systemWallClock()->now()));
        return failed;
    }
    case Kind::unreadable:
        break;
    }
    return SocialRequestError(QStringLiteral("The service returned an unreadable response."), publishes);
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
    JsonExchange::setHeader(headers, "Content-Type", "application/x-www-form-urlencoded");
    call.headers = std::move(headers);
    call.publishes = publishes;
    call.timeout = std::chrono::seconds(45);
    SocialResponse answer = co_await request(std::move(call));
    co_return answer;
}

} // namespace quillmere
