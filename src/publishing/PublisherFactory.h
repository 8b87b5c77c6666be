#pragma once
// The one place a SocialPublisher is made, for the window's due posts, the publication review and
// the agent tools alike: a publisher over one HTTP client, taking its tokens from an account
// session, reading the writer's saved R2 bucket through the keyring at each call, and paced by the
// program's publishing queue when there is one. A caller with no client of its own (an agent
// server started without one) gets one over the process's endpoints; one with no account session
// gets one over the keyring. Without a keyring there is neither a bucket nor a token: every
// authorization fails with the keyring's one sentence.

#include "accounts/ManagedSocialAccount.h"
#include "base/WallClock.h"
#include "model/SocialPlatform.h"
#include "social/SocialTransport.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace quillmere {
class HttpClient;
class PlatformServices;
class SecretStore;
class Workspace;
} // namespace quillmere

namespace quillmere::accounts {
class AccountSession;
}

namespace quillmere::publishing {

class PublishingQueue;
class SocialPublisher;
struct SocialPublisherCompanionClaim;

class PublisherFactory {
public:
    // Makes the companion claim for the publishers of one workspace.
    using CompanionClaims = std::function<SocialPublisherCompanionClaim(Workspace&)>;

    // What the publishers are made of; each may be missing, as the class comment says.
    struct Services {
        // None: a client of the factory's own over the process's endpoints.
        HttpClient* http = nullptr;
        // None: no keyring answers.
        SecretStore* secrets = nullptr;
        // None: the computer's clock.
        std::shared_ptr<const WallClock> wallClock{};
        // None: a session of the factory's own over the keyring, when there is one.
        accounts::AccountSession* accounts = nullptr;
        // None: each publish runs at once (a test, a one-off tool).
        PublishingQueue* queue = nullptr;
        // The companion claim of the publishers around a workspace; none: no claim is made
        // (SocialPublisher::noCompanionClaim).
        CompanionClaims companion{};
    };

    explicit PublisherFactory(Services services);
    // The program's: its HTTP client, keyring and wall clock, its account session and its queue.
    PublisherFactory(const PlatformServices& platform, accounts::AccountSession& accounts, PublishingQueue& queue,
                     CompanionClaims companion = {});

    // A new publisher around the workspace. It is shared so that a run can outlive whoever
    // started it (a page closed meanwhile), and it keeps alive the client and session the factory
    // made for itself.
    std::shared_ptr<SocialPublisher> make(Workspace& workspace) const;
    // The account of the platform with a usable token, as the publishers authorize it.
    QCoro::Task<ManagedSocialAccount> authorized(SocialPlatform platform) const;
    // The transport the publishers send through.
    SocialTransport transport() const;

private:
    struct Parts;
    // Holds the parts alive for as long as the account is being fetched.
    static QCoro::Task<ManagedSocialAccount> authorize(std::shared_ptr<const Parts> parts, SocialPlatform platform);

    std::shared_ptr<const Parts> m_parts;
};

} // namespace quillmere::publishing
