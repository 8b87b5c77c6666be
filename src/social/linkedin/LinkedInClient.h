#pragma once
// The client of LinkedIn's API (its REST API and the OpenID user information): every LinkedIn call
// goes through it, over its transport and from its base address (the token endpoint lies on
// LinkedIn's web site). Calls under "/rest/" carry the version headers.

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
    // Sent on every call to a path under "/rest/".
    static HttpHeaders restHeaders();

    // Who holds the token: the OpenID user information, "/v2/userinfo".
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;
    // One page of the member's approved role assignments, 100 from `start`.
    QCoro::Task<QJsonObject> organizationAcls(QString token, int start) const;
    // One company page by its id, which must be 1 to 24 digits (checked before anything is sent).
    QCoro::Task<QJsonObject> organization(QString token, QString pageID) const;
};

} // namespace quillmere::social
