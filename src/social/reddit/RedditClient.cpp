#include "social/reddit/RedditClient.h"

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

} // namespace quillmere::social
