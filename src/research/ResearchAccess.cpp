/*
 * Builds the service bundles that live search, a brief run and platform discovery work with.
 * liveSearch() is the base: it pairs the HTTP client and the keyring with a token reader drawn
 * from the account session, and briefRun() and discovery() both embed its result. The account
 * lookups are closures that read the keyring each time they are called, so an account connected or
 * removed later is noticed. Every bundle refers back to the session or the stores, so the object
 * must outlive them all.
 */
#include "research/ResearchAccess.h"

#include "accounts/AccountSession.h"
#include "accounts/ManagedSocialAccount.h"
#include "accounts/XReadToken.h"
#include "social/SocialTransport.h"

namespace quillmere::research {

QCoro::Task<bool> ownXConnectionSaved(SecretStore* secrets)
{
    // A keyring failure becomes false here, so callers can't tell an unreadable account from an
    // absent one.
    try {
        const std::optional<ManagedSocialAccount> account =
            co_await social_account_keychain::savedAccount(*secrets, SocialPlatform::x);
        co_return account.has_value();
    } catch (const std::exception&) {
        co_return false;
    }
}

ResearchAccess::ResearchAccess(HttpClient& http, SecretStore& secrets, std::shared_ptr<const WallClock> clock)
    : m_http(http)
    , m_secrets(secrets)
{
    m_session = std::make_unique<accounts::AccountSession>(secrets, SocialTransport(http), clock,
                                                           accounts::AccountSession::defaultLockFolder());
}

ResearchAccess::~ResearchAccess() = default;

research::LiveSearchServices ResearchAccess::liveSearch() const
{
    return {.http = m_http, .secrets = &m_secrets, .xReadToken = accounts::keyringXReadToken(m_session.get())};
}

research::recent_research::BriefRunServices ResearchAccess::briefRun() const
{
    // The closures below capture this copy and the bare store pointer, not `this`.
    const research::LiveSearchServices live = liveSearch();
    SecretStore* secrets = &m_secrets;
    research::recent_research::BriefRunServices services{
        .sources = {.http = m_http,
                    .secrets = m_secrets,
                    .searchX = [live](QString query, QDateTime since, QDateTime now, bool useApify) {
                        // The query doubles as the topic, so what is found is labelled with the
                        // words searched for.
                        Q_UNUSED(since)
                        return research::liveSearch(live, research::ResearchPlatform::x, query, query, 30, now, useApify);
                    },
                    .cancellation = {}},
        .hasXAccount = {},
        .ownXName = {},
        .progress = {}};
    services.hasXAccount = [secrets] { return ownXConnectionSaved(secrets); };
    services.ownXName = [secrets]() -> QCoro::Task<QString> {
        try {
            const std::optional<ManagedSocialAccount> account =
                co_await social_account_keychain::readAccount(*secrets, SocialPlatform::x);
            co_return account ? account->username : QString();
        } catch (const std::exception&) {
            co_return QString();
        }
    };
    return services;
}

research::research_discovery::DiscoveryServices ResearchAccess::discovery(ContentStudio studio) const
{
    research::research_discovery::DiscoveryServices services{std::move(studio)};
    services.live.emplace(liveSearch());
    SecretStore* secrets = &m_secrets;
    services.ownUsername = [secrets](research::ResearchPlatform platform) -> QCoro::Task<QString> {
        // The two platform enums are matched by raw value. A research platform with no social
        // counterpart gets the empty name without touching the keyring.
        const std::optional<SocialPlatform> social = fromRaw<SocialPlatform>(rawValue(platform));
        if (!social)
            co_return QString();
        try {
            const std::optional<ManagedSocialAccount> account =
                co_await social_account_keychain::readAccount(*secrets, *social);
            co_return account ? account->username : QString();
        } catch (const std::exception&) {
            co_return QString();
        }
    };
    return services;
}

} // namespace quillmere::research
