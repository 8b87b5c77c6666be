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
    query.addQueryItem(QStringLiteral("access_token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    SocialRequest call;
    call.url = address(QStringLiteral("/refresh_access_token"), query);
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));
    co_return answer.value;
}

} // namespace quillmere::social
