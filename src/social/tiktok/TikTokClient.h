#pragma once
// The client of TikTok's open API: every TikTok call goes through it, over its transport
// and from its base address.

#include "social/SocialClient.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace quillmere::social {

class TikTokClient : public ProviderClient<ServiceEndpoints::Service::tiktokApi> {
public:
    using ProviderClient::ProviderClient;

    // The OAuth 2 token request of a developer app: `fields` posted as a form to "/v2/oauth/token/";
    // the answer as TikTok gives it.
    QCoro::Task<QJsonObject> requestToken(QMap<QString, QString> fields, HttpHeaders headers = {}) const;
    // Who holds the token: "/v2/user/info/" with the open id, display name and avatar.
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;
};

} // namespace quillmere::social
