#include "ideas/IdeaRefresh.h"

#include "accounts/ManagedSocialAccount.h"
#include "research/ResearchAccess.h"
#include "research/ResearchDiscovery.h"
#include "providers/ContentStudio.h"
#include "workspace/Workspace.h"

namespace quillmere::ideas {

research::RefillServices researchServices(const ContentStudio& studio, SecretStore* secrets, HttpClient* http,
                                          std::shared_ptr<const WallClock> clock)
{
    research::RefillServices services{.secrets = secrets, .discover = research::studioDiscovery(studio)};
    if (secrets)
        services.xAccountSaved = [secrets] { return research::ownXConnectionSaved(secrets); };
    if (secrets && http) {
        // Each run holds its own access (an account session) for as long as it runs.
        services.discover = [studio, secrets, http, clock](research::ResearchPlatform platform, QString projectID, QDateTime now,
                                                           bool includeUnranked, CancellationToken cancellation)
            -> QCoro::Task<WorkspaceRecord> {
            const research::ResearchAccess access(*http, *secrets, clock);
            research::research_discovery::DiscoveryServices discovery = access.discovery(studio);
            discovery.cancellation = cancellation;
            co_return co_await research::research_discovery::discover(std::move(discovery), platform, projectID, now,
                                                                       includeUnranked);
        };
    }
    return services;
}

QCoro::Task<RefreshResult> refreshWithResearch(const ContentStudio& studio, QString projectID, bool withResearch,
                                               bool automatic, research::RefillServices services)
{
    QStringList warnings;
    if (withResearch)
        warnings = co_await research::renewResearch(studio, projectID, automatic, studio.workspace().now(), std::move(services));
    co_return co_await ideas::refresh(studio, projectID, warnings, automatic, studio.workspace().now());
}

} // namespace quillmere::ideas
