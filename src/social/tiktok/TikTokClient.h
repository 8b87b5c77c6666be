#pragma once
// The client of TikTok's open API: every TikTok call goes through it, over its transport
// and from its base address.

#include "social/SocialClient.h"

namespace quillmere::social {

class TikTokClient : public ProviderClient<ServiceEndpoints::Service::tiktokApi> {
public:
    using ProviderClient::ProviderClient;

    // Who holds the token: "/v2/user/info/" with the open id, display name and avatar.
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;
};

} // namespace quillmere::social
