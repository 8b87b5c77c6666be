#pragma once
// What research reaches the outside with, for one window page or one agent call: the HTTP client,
// the keyring, and the X read token through an account session (the saved X bearer token, else the
// connected account's, refreshed in step with every other process). It also answers, from the
// keyring, whether an own-app X account is connected and under which user name, so the writer's
// own posts stay out of research.

#include "research/BriefRun.h"
#include "research/LiveSearch.h"
#include "research/ResearchDiscovery.h"

#include <memory>

namespace quillmere {
class HttpClient;
class SecretStore;
class WallClock;
namespace accounts {
class AccountSession;
}
} // namespace quillmere

namespace quillmere::research {

// Whether an X account connected with the writer's own developer app is saved in the keyring; an
// unreadable one counts as none.
QCoro::Task<bool> ownXConnectionSaved(SecretStore* secrets);

class ResearchAccess {
public:
    // `http` and `secrets` must outlive this and every service it hands out.
    ResearchAccess(HttpClient& http, SecretStore& secrets, std::shared_ptr<const WallClock> clock);
    ~ResearchAccess();
    Q_DISABLE_COPY_MOVE(ResearchAccess)

    research::LiveSearchServices liveSearch() const;
    research::recent_research::BriefRunServices briefRun() const;
    // Platform research over the studio: the live searches, and the connected account's user name
    // on the searched platform (none when it cannot be read).
    research::research_discovery::DiscoveryServices discovery(ContentStudio studio) const;

private:
    HttpClient& m_http;
    SecretStore& m_secrets;
    std::unique_ptr<accounts::AccountSession> m_session;
};

} // namespace quillmere::research
