#pragma once
// The client of LinkedIn's API (its REST API and the OpenID user information): every LinkedIn call
// goes through it, over its transport and from its base address. Calls under "/rest/" carry the
// version headers.

#include "social/SocialClient.h"

namespace quillmere::social {

class LinkedInClient : public ProviderClient<ServiceEndpoints::Service::linkedInApi> {
public:
    using ProviderClient::ProviderClient;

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
