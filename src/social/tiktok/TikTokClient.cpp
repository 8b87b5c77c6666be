#include "social/tiktok/TikTokClient.h"

namespace quillmere::social {

QCoro::Task<QJsonObject> TikTokClient::identity(QString token, std::chrono::milliseconds timeout) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("open_id,display_name,avatar_url"));
    co_return co_await get(QStringLiteral("/v2/user/info/"), query, std::move(token), timeout);
}

} // namespace quillmere::social
