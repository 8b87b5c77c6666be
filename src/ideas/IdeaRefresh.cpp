/*
 * Puts an optional research renewal in front of the queue refresh. researchServices bundles the
 * keyring, the X connection check and the discovery run, and refreshWithResearch passes such a
 * bundle to the renewal and its warnings on to the refresh.
 */
#include "ideas/IdeaRefresh.h"

#include "accounts/ManagedSocialAccount.h"
#include "providers/ContentStudio.h"
#include "research/ResearchAccess.h"
#include "research/ResearchDiscovery.h"
#include "workspace/Workspace.h"

namespace quillmere::ideas {

research::RefillServices researchServices(const ContentStudio& studio, SecretStore& secrets, HttpClient& http,
                                          std::shared_ptr<const WallClock> clock)
{
    // The keyring and HTTP client are captured by reference and must outlive the result; studio
    // and clock are captured by value.
    return {
        .secrets = secrets,
        .xAccountSaved = [&secrets] { return research::ownXConnectionSaved(&secrets); },
        // Each run holds its own access (an account session) for as long as it runs.
        .discover = [studio, &secrets, &http, clock](research::ResearchPlatform platform, QString projectID, QDateTime now,
                                                     bool includeUnranked, CancellationToken cancellation)
            -> QCoro::Task<WorkspaceRecord> {
            const research::ResearchAccess access(http, secrets, clock);
            research::research_discovery::DiscoveryServices discovery = access.discovery(studio);
            // Replaces the token that came with the discovery services by the one given for this
            // run.
            discovery.cancellation = cancellation;
            co_return co_await research::research_discovery::discover(std::move(discovery), platform, projectID, now,
                                                                       includeUnranked);
        },
    };
}

QCoro::Task<RefreshResult> refreshWithResearch(const ContentStudio& studio, QString projectID, bool withResearch,
                                               bool automatic, research::RefillServices services)
{
    QStringList warnings;
    if (withResearch)
        warnings = co_await research::renewResearch(studio, projectID, automatic, studio.workspace().now(), std::move(services));
    // The time is read anew because the renewal may have taken a while; the refresh dates ideas
    // and judges their age by it.
    co_return co_await ideas::refresh(studio, projectID, warnings, automatic, studio.workspace().now());
}

} // namespace quillmere::ideas
