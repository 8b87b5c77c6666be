#pragma once
// Where outside services are. Each service has one default https base address, written here
// once; the code builds and checks every address from it. The one seam for tests is the
// QUILLMERE_ENDPOINTS environment variable, naming a JSON file
//   {"hosts": {"api.example.com": "http://127.0.0.1:41234", "*.example.com": "https://[::1]:41235"},
//    "settings": {...}}
// that sends the connections for those hosts to a loopback server instead; the addresses
// themselves, the Host header and every check still see the real https address. Only loopback
// targets are accepted, so nothing sent there (keys, tokens) can leave this computer.

#include "base/Error.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace quillmere {

// A refused endpoints file: one sentence.
class EndpointsError : public Error {
public:
    explicit EndpointsError(QString description)
        : Error(std::move(description))
    {
    }
    const QString& errorDescription() const noexcept { return message(); }
};

class ServiceEndpoints {
public:
    // The services this program reaches; each feature adds its own.
    enum class Service {
        website,      // the Quillmere site: help, support and the usual home of the update feed
        anthropic,    // the Anthropic API
        openai,       // the OpenAI API
        gemini,       // the Gemini API
        xApi,         // the X API
        linkedInApi,  // the LinkedIn API (REST and OpenID user information)
        instagramApi, // the Instagram Graph API
        redditApi,    // the Reddit OAuth API
        tiktokApi,    // the TikTok open API
        xWebsite,         // X's web site: the developer-app authorization page
        linkedInWebsite,  // LinkedIn's web site: the developer-app authorization page and token endpoint
        instagramWebsite, // Instagram's web site: the developer-app authorization page
        instagramLogin,   // the Instagram API host of the login token endpoint
        redditWebsite,    // Reddit's web site: the developer-app authorization page and token endpoint
        tiktokWebsite,    // TikTok's web site: the developer-app authorization page
        connectionService, // the managed sign-in relay, as the build names it
        r2Storage,   // Cloudflare R2's S3 storage domain; each account's endpoint is a host below it
        r2Dashboard, // Cloudflare's web dashboard, where an R2 bucket and its keys are made
        apifyApi,          // the Apify API, which runs scraping actors and returns their datasets
        hackerNewsSearch,  // the Hacker News search API
        hackerNewsWebsite, // Hacker News' web site, where each item has its page
        githubApi,         // the GitHub REST API
        newsSearch,        // the news service's RSS search
        localModel,        // the local model server (Ollama) on this computer, plain HTTP on the loopback address
        substack,          // the newsletter service's own site (sign-in, profile); each publication is a host below it
    };

    static constexpr const char* environmentVariable = "QUILLMERE_ENDPOINTS";

    // No host map: every connection goes where its address says.
    ServiceEndpoints() = default;

    // The map named by QUILLMERE_ENDPOINTS, or none when it is unset or empty. Throws
    // EndpointsError when the file cannot be read or names anything but a loopback target.
    static ServiceEndpoints fromEnvironment();
    static ServiceEndpoints fromFile(const QString& path);
    static ServiceEndpoints fromJson(const QByteArray& json, const QString& origin = QStringLiteral("The endpoints file"));

    // The https base address of a service (never changed by the host map).
    static QUrl base(Service service);
    // The service's base address with `path` and the query items in order, each name and value
    // percent-encoded but for the unreserved characters (so "C++" arrives as "C++").
    static QUrl address(Service service, const QString& path, const QList<std::pair<QString, QString>>& query = {});
    // Those query items as address() writes them: "name=value" pairs joined by "&".
    static QString encodedQuery(const QList<std::pair<QString, QString>>& query);

    // The loopback target for a host: an exact entry first, then the longest "*.domain" match.
    std::optional<QUrl> targetFor(const QString& host) const;
    bool isEmpty() const { return m_hosts.empty(); }
    // Values the file gives for things left to configuration (such as a fixed public key).
    const QJsonObject& settings() const { return m_settings; }

    // The connection service's result-signing key (base64url of its 44-byte Ed25519 form) as the
    // build names it; empty when the build names none. It is never taken from the service it
    // vouches for. A file whose host map sends the connection service to a loopback fake may give
    // that fake's key as the setting "connectionSigningKey"; no other file can change it.
    QString connectionSigningKey() const;

private:
    std::vector<std::pair<QString, QUrl>> m_hosts; // lower-case pattern -> target
    QJsonObject m_settings;
};

} // namespace quillmere
