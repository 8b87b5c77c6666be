#pragma once
// The client of the connection service, the managed sign-in relay: every call under its
// "/api/desktop/connect/" path goes through it, over the social transport and from the base
// address ServiceEndpoints names. Its answers are sessions in the keyring's JSON form.

#include "social/SocialClient.h"

#include "model/SocialPlatform.h"

namespace quillmere::accounts {

class ConnectionServiceClient : public social::ProviderClient<ServiceEndpoints::Service::connectionService> {
public:
    using ProviderClient::ProviderClient;

    // The path every call of the service lives under.
    static constexpr const char* connectPath = "/api/desktop/connect/";

    // The address of one call of the service ("start", "config", "refresh").
    QUrl call(const QString& name) const { return address(QLatin1String(connectPath) + name); }

    // A new token set for a connection made through the service, answered as the service gives it.
    QCoro::Task<QJsonObject> refresh(SocialPlatform platform, QString refreshToken, QString ticket) const;
};

} // namespace quillmere::accounts
