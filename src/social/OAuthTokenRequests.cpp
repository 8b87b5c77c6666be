// The developer-app token requests of every provider's client: one form POST each, to the
// provider's own token endpoint, through the client's transport.

#include "social/instagram/InstagramClient.h"
#include "social/linkedin/LinkedInClient.h"
#include "social/reddit/RedditClient.h"
#include "social/tiktok/TikTokClient.h"
#include "social/x/XClient.h"

namespace quillmere::social {

namespace {

// `path` on the https address of `service`.
QUrl on(ServiceEndpoints::Service service, const QString& path)
{
    // setPath() replaces the base's own path where SocialClient::address() would extend it, so
    // `path` must be the whole path with its leading slash.
    QUrl url = ServiceEndpoints::base(service);
    url.setPath(path);
    return url;
}

// Takes everything by value because the requestToken() methods return this task without awaiting
// it: form() then runs on the transport copy held in this frame, whatever becomes of the client.
QCoro::Task<QJsonObject> postToken(SocialTransport transport, QUrl url, QMap<QString, QString> fields,
                                   HttpHeaders headers)
{
    // Without a bearer token request() skips its host check; with one, any host outside
    // bearerHosts() would be refused. `publishes` keeps its default of false, so no failure here
    // is reported as uncertain.
    const SocialResponse answer = co_await transport.form(std::move(url), std::nullopt, std::move(fields), std::move(headers));
    co_return answer.value;
}

} // namespace

QCoro::Task<QJsonObject> XClient::requestToken(QMap<QString, QString> fields, HttpHeaders headers) const
{
    // address() extends the client's own base, so a base handed to the client applies here too.
    return postToken(transport(), address(QStringLiteral("/2/oauth2/token")), std::move(fields), std::move(headers));
}

QCoro::Task<QJsonObject> TikTokClient::requestToken(QMap<QString, QString> fields, HttpHeaders headers) const
{
    return postToken(transport(), address(QStringLiteral("/v2/oauth/token/")), std::move(fields), std::move(headers));
}

QCoro::Task<QJsonObject> LinkedInClient::requestToken(QMap<QString, QString> fields, HttpHeaders headers) const
{
    // Built from ServiceEndpoints rather than the client's base, so a base handed to the client
    // does not move this request.
    return postToken(transport(), on(ServiceEndpoints::Service::linkedInWebsite, QStringLiteral("/oauth/v2/accessToken")),
                     std::move(fields), std::move(headers));
}

QCoro::Task<QJsonObject> InstagramClient::requestToken(QMap<QString, QString> fields, HttpHeaders headers) const
{
    return postToken(transport(), on(ServiceEndpoints::Service::instagramLogin, QStringLiteral("/oauth/access_token")),
                     std::move(fields), std::move(headers));
}

QCoro::Task<QJsonObject> InstagramClient::longLivedToken(QString clientSecret, QString shortLivedToken) const
{
    QUrlQuery query;
    // Encoded completely: a secret or token holding "+" or "&" must arrive as written.
    const auto item = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("ig_exchange_token"));
    query.addQueryItem(QStringLiteral("client_secret"), item(clientSecret));
    query.addQueryItem(QStringLiteral("access_token"), item(shortLivedToken));
    SocialRequest call;
    call.url = address(QStringLiteral("/access_token"));
    // The values are already encoded, so "a+b" stands here as "a%2Bb". FullyEncoded keeps it that
    // way, and StrictMode takes the text without trying to repair it.
    call.url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    call.timeout = std::chrono::seconds(45);
    // call.token stays unset because the token travels as a query item; a failing status throws
    // SocialRequestError before anything is returned.
    const SocialResponse answer = co_await transport().request(std::move(call));
    co_return answer.value;
}

QCoro::Task<QJsonObject> RedditClient::requestToken(QMap<QString, QString> fields, HttpHeaders headers) const
{
    return postToken(transport(), on(ServiceEndpoints::Service::redditWebsite, QStringLiteral("/api/v1/access_token")),
                     std::move(fields), std::move(headers));
}

} // namespace quillmere::social
