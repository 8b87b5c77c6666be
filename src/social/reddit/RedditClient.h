#pragma once
// The client of Reddit's OAuth API: every Reddit call goes through it, over its transport
// and from its base address (the token endpoint lies on Reddit's web site).

#include "social/SocialClient.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace quillmere::social {

class RedditClient : public ProviderClient<ServiceEndpoints::Service::redditApi> {
public:
    using ProviderClient::ProviderClient;

    // The OAuth 2 token request of a developer app: `fields` posted as a form to Reddit's web site,
    // "/api/v1/access_token", with the client's authentication and User-Agent in `headers`; the
    // answer as Reddit gives it.
    QCoro::Task<QJsonObject> requestToken(QMap<QString, QString> fields, HttpHeaders headers) const;
    // The "User-Agent" Reddit asks every client to send: this program and the product's site.
    static QByteArray userAgent();

    // Who holds the token: "/api/v1/me".
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;
};

} // namespace quillmere::social
