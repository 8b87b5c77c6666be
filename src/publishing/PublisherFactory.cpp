/*
 * Settles once, at construction, which client, account session, keyring and queue the publishers
 * use, filling gaps with objects of its own. The result sits behind one shared pointer to const,
 * so copies of the factory share the same parts. Each publisher made, and each authorization under
 * way, holds that pointer too and can outlast the factory. Services passed in are kept as plain
 * pointers, so their owner must keep them alive that long.
 */
#include "publishing/PublisherFactory.h"

#include "accounts/AccountSession.h"
#include "platform/PlatformServices.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ServiceEndpoints.h"
#include "providers/ProviderKey.h"
#include "publishing/SocialPublisher.h"
#include "publishing/r2/R2Hosting.h"
#include "workspace/WorkspaceError.h"

namespace quillmere::publishing {

// The services as the publishers use them, with whatever the factory made for itself.
struct PublisherFactory::Parts {
    // Declared before the session, whose transport refers to this client: members are destroyed in
    // reverse order, so the session goes first.
    std::unique_ptr<HttpClient> ownClient;
    std::unique_ptr<accounts::AccountSession> ownAccounts;
    HttpClient* http = nullptr;
    SecretStore* secrets = nullptr;
    std::shared_ptr<const WallClock> wallClock;
    accounts::AccountSession* accounts = nullptr;
    PublishingQueue* queue = nullptr;
    CompanionClaims companion;
};

PublisherFactory::PublisherFactory(Services services)
{
    auto parts = std::make_shared<Parts>();
    parts->http = services.http;
    if (!parts->http) {
        parts->ownClient = std::make_unique<HttpClient>(ServiceEndpoints::fromEnvironment());
        parts->http = parts->ownClient.get();
    }
    parts->secrets = services.secrets;
    parts->wallClock = services.wallClock;
    parts->accounts = services.accounts;
    // With neither a session nor a keyring, the accounts pointer stays null, which authorize()
    // turns into an error.
    if (!parts->accounts && parts->secrets) {
        parts->ownAccounts = std::make_unique<accounts::AccountSession>(
            *parts->secrets, SocialTransport(*parts->http), parts->wallClock, accounts::AccountSession::defaultLockFolder());
        parts->accounts = parts->ownAccounts.get();
    }
    parts->queue = services.queue;
    parts->companion = std::move(services.companion);
    m_parts = std::move(parts);
}

PublisherFactory::PublisherFactory(const PlatformServices& platform, accounts::AccountSession& accounts,
                                   PublishingQueue& queue, CompanionClaims companion)
    : PublisherFactory(Services{.http = &platform.http(),
                                .secrets = &platform.secrets(),
                                .wallClock = platform.wallClock(),
                                .accounts = &accounts,
                                .queue = &queue,
                                .companion = std::move(companion)})
{
}

// The pointer is taken by value so that the coroutine's frame owns a share across the suspension;
// a reference could dangle by then.
QCoro::Task<ManagedSocialAccount> PublisherFactory::authorize(std::shared_ptr<const Parts> parts, SocialPlatform platform)
{
    if (!parts->accounts)
        throw WorkspaceError(providers::noKeyringSentence);
    ManagedSocialAccount account = co_await parts->accounts->authorized(platform);
    co_return account;
}

std::shared_ptr<SocialPublisher> PublisherFactory::make(Workspace& workspace) const
{
    const std::shared_ptr<const Parts> parts = m_parts;
    // The authorizing lambda's capture is what ties the parts' lifetime to the publisher; the
    // transport is built from a plain reference to the client.
    auto publisher = std::make_shared<SocialPublisher>(
        workspace, transport(), [parts](SocialPlatform platform) { return authorize(parts, platform); },
        parts->secrets ? savedR2(*parts->secrets, *parts->http, parts->wallClock) : R2Access());
    publisher->setQueue(parts->queue);
    // Calling an empty std::function would throw, so the claim is set only when a maker was given.
    if (parts->companion)
        publisher->setCompanionClaim(parts->companion(workspace));
    return publisher;
}

QCoro::Task<ManagedSocialAccount> PublisherFactory::authorized(SocialPlatform platform) const
{
    return authorize(m_parts, platform);
}

SocialTransport PublisherFactory::transport() const { return SocialTransport(*m_parts->http); }

} // namespace quillmere::publishing
