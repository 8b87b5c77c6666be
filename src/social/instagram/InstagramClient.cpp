/*
 * Looks up an Instagram account, renews its token and publishes media in steps. A container is
 * created first, its status is read until the caller finds it ready, publishing then refers to it
 * by its ID, and the permalink is read from the resulting media. Nothing is remembered between
 * calls: the caller carries the IDs and token along and picks values out of the returned JSON.
 * Failures arrive as SocialRequestError from the transport.
 */
#include "social/instagram/InstagramClient.h"

namespace quillmere::social {

QCoro::Task<QJsonObject> InstagramClient::identity(QString token, std::chrono::milliseconds timeout) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("user_id,username,account_type"));
    co_return co_await get(QStringLiteral("/v25.0/me"), query, std::move(token), timeout);
}

QCoro::Task<QJsonObject> InstagramClient::refreshAccessToken(QString token) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("ig_refresh_token"));
    // Encoded beforehand because QUrlQuery leaves a "+" as it is: "a+b" must go out as "a%2Bb" to
    // be read back unchanged.
    query.addQueryItem(QStringLiteral("access_token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    SocialRequest call;
    call.url = address(QStringLiteral("/refresh_access_token"), query);
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));
    co_return answer.value;
}

QCoro::Task<QJsonObject> InstagramClient::createContainer(QString accountID, QMap<QString, QString> fields,
                                                         QString token) const
{
    const QUrl url = address(QStringLiteral("/v25.0/%1/media").arg(accountID));
    // Not marked as publishing, so even a lost connection is reported as certain: a container
    // alone puts no post on the account.
    const SocialResponse answer = co_await transport().form(url, std::move(token), std::move(fields));
    co_return answer.value;
}

QCoro::Task<QJsonObject> InstagramClient::containerStatus(QString containerID, QString token) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("status_code"));
    // Reads the status once; waiting and asking again are left to the caller.
    co_return co_await get(QStringLiteral("/v25.0/") + containerID, query, std::move(token), std::chrono::seconds(45));
}

QCoro::Task<QJsonObject> InstagramClient::publishContainer(QString accountID, QString containerID, QString token) const
{
    QMap<QString, QString> fields;
    fields.insert(QStringLiteral("creation_id"), containerID);
    const QUrl url = address(QStringLiteral("/v25.0/%1/media_publish").arg(accountID));
    // The final `true` marks the call as publishing: it goes out at most once, and a lost
    // connection or a status such as 500 or 409 makes the error uncertain(), while a 400 does not.
    const SocialResponse answer = co_await transport().form(url, std::move(token), std::move(fields), HttpHeaders(), true);
    co_return answer.value;
}

QCoro::Task<QJsonObject> InstagramClient::permalink(QString mediaID, QString token) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("permalink"));
    co_return co_await get(QStringLiteral("/v25.0/") + mediaID, query, std::move(token), std::chrono::seconds(45));
}

} // namespace quillmere::social
