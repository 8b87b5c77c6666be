#include "accounts/ConnectionServiceClient.h"

namespace quillmere::accounts {

QCoro::Task<QJsonObject> ConnectionServiceClient::refresh(SocialPlatform platform, QString refreshToken,
                                                          QString ticket) const
{
    SocialRequest request;
    request.url = call(QStringLiteral("refresh"));
    request.method = "POST";
    request.json = QJsonObject{{QStringLiteral("provider"), rawValue(platform)},
                               {QStringLiteral("refreshToken"), refreshToken},
                               {QStringLiteral("ticket"), ticket}};
    request.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(request));
    co_return answer.value;
}

} // namespace quillmere::accounts
