#pragma once
// The client of the Instagram Graph API: every Instagram call goes through it, over its transport
// and from its base address.

#include "social/SocialClient.h"

namespace quillmere::social {

class InstagramClient : public ProviderClient<ServiceEndpoints::Service::instagramApi> {
public:
    using ProviderClient::ProviderClient;

    // Who holds the token: "/v25.0/me" with the user id, username and account type.
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;
    // The long-lived token exchanged for a fresh one while it is still valid. The token travels in
    // the query, as Instagram asks, so this address is never logged or shown.
    QCoro::Task<QJsonObject> refreshAccessToken(QString token) const;
};

} // namespace quillmere::social
