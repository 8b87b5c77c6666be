#pragma once
// The client of LinkedIn's API (its REST API and the OpenID user information): every LinkedIn call goes through it, over its transport
// and from its base address (the token endpoint lies on LinkedIn's web site).

#include "social/SocialClient.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace quillmere::social {

class LinkedInClient : public ProviderClient<ServiceEndpoints::Service::linkedInApi> {
public:
    using ProviderClient::ProviderClient;

    // The OAuth 2 token request of a developer app: `fields` posted as a form to LinkedIn's web
    // site, "/oauth/v2/accessToken"; the answer as LinkedIn gives it.
    QCoro::Task<QJsonObject> requestToken(QMap<QString, QString> fields, HttpHeaders headers = {}) const;
};

} // namespace quillmere::social
