#pragma once
// What every provider's client holds: the transport its calls go through and the base address of
// the provider's API, which each call extends with its own path. The base comes from
// ServiceEndpoints; a test may hand in another.

#include "platform/http/ServiceEndpoints.h"
#include "social/SocialTransport.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <optional>
#include <utility>

namespace quillmere::social {

class SocialClient {
public:
    SocialClient(SocialTransport transport, QUrl base)
        : m_transport(std::move(transport))
        , m_base(std::move(base))
    {
    }

    const SocialTransport& transport() const { return m_transport; }
    const QUrl& base() const { return m_base; }

    // One GET of `path` with the bearer token, answered with a JSON object (an empty object for an
    // empty answer); fails as the transport does. Identity look-ups and listings use it.
    QCoro::Task<QJsonObject> get(QString path, QUrlQuery query, QString token, std::chrono::milliseconds timeout,
                                 HttpHeaders headers = {}) const
    {
        SocialRequest call;
        call.url = address(path, query);
        call.token = std::move(token);
        call.timeout = timeout;
        call.headers = std::move(headers);
        const SocialResponse answer = co_await m_transport.request(std::move(call));
        co_return answer.value;
    }

    // The same GET with the query `items` in their order, each fully percent-encoded (address()).
    QCoro::Task<QJsonObject> getOrdered(QString path, QList<std::pair<QString, QString>> items, QString token,
                                 std::chrono::milliseconds timeout, HttpHeaders headers = {}) const
    {
        SocialRequest call;
        call.url = address(path, items);
        call.token = std::move(token);
        call.timeout = timeout;
        call.headers = std::move(headers);
        const SocialResponse answer = co_await m_transport.request(std::move(call));
        co_return answer.value;
    }

    // The base address with `path` after its own path, and `query`.
    QUrl address(const QString& path, const QUrlQuery& query = {}) const
    {
        QUrl url = m_base;
        url.setPath(m_base.path() + path);
        url.setQuery(query);
        return url;
    }

    // The base address with `path` after its own path and the query `items` in their order, each
    // name and value percent-encoded but for A-Z, a-z, 0-9 and "-._~", so that "+", "&" or "="
    // inside a value arrive as written ("C++" stays "C++", never "C  ").
    QUrl address(const QString& path, const QList<std::pair<QString, QString>>& items) const
    {
        QUrl url = address(path);
        url.setQuery(ServiceEndpoints::encodedQuery(items), QUrl::StrictMode);
        return url;
    }

private:
    SocialTransport m_transport;
    QUrl m_base;
};

// The client of one provider's API, whose base address ServiceEndpoints names.
// Its transport carries tokens of that provider's accounts only, to that provider's hosts.
template <ServiceEndpoints::Service api>
class ProviderClient : public SocialClient {
public:
    explicit ProviderClient(SocialTransport transport, QUrl base = ServiceEndpoints::base(api))
        : SocialClient(tokenOwner() ? transport.forPlatform(*tokenOwner()) : std::move(transport), std::move(base))
    {
    }

private:
    static constexpr std::optional<SocialPlatform> tokenOwner()
    {
        using Service = ServiceEndpoints::Service;
        switch (api) {
        case Service::xApi:
        case Service::xWebsite:
            return SocialPlatform::x;
        case Service::linkedInApi:
        case Service::linkedInWebsite:
            return SocialPlatform::linkedin;
        case Service::instagramApi:
        case Service::instagramWebsite:
        case Service::instagramLogin:
            return SocialPlatform::instagram;
        case Service::redditApi:
        case Service::redditWebsite:
            return SocialPlatform::reddit;
        case Service::tiktokApi:
        case Service::tiktokWebsite:
            return SocialPlatform::tiktok;
        default:
            return std::nullopt;
        }
    }
};

} // namespace quillmere::social
