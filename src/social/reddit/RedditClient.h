#pragma once
// The client of Reddit's OAuth API: every Reddit call goes through it, over its transport
// and from its base address.

#include "social/SocialClient.h"

namespace quillmere::social {

class RedditClient : public ProviderClient<ServiceEndpoints::Service::redditApi> {
public:
    using ProviderClient::ProviderClient;

    // The "User-Agent" Reddit asks every client to send: this program and the product's site.
    static QByteArray userAgent();

    // Who holds the token: "/api/v1/me".
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;
};

} // namespace quillmere::social
