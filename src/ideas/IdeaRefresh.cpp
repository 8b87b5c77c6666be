#include "ideas/IdeaRefresh.h"

#include "accounts/ManagedSocialAccount.h"
#include "providers/ContentStudio.h"
#include "workspace/Workspace.h"

namespace quillmere::ideas {

namespace {

// For X only a connection of the writer's own developer app counts; an unreadable one counts as none.
QCoro::Task<bool> ownXConnectionSaved(SecretStore* secrets)
{
    try {
        const std::optional<ManagedSocialAccount> account =
            co_await social_account_keychain::savedAccount(*secrets, SocialPlatform::x);
        co_return account.has_value();
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace

research::RefillServices researchServices(const ContentStudio& studio, SecretStore* secrets)
{
    research::RefillServices services{.secrets = secrets, .discover = research::studioDiscovery(studio)};
    if (secrets)
        services.xAccountSaved = [secrets] { return ownXConnectionSaved(secrets); };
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
