#include "accounts/ManagedSocialAccounts.h"

#include "model/PlatformName.h"
#include "workspace/WorkspaceError.h"

namespace quillmere::accounts {

namespace social_keyring = social_account_keychain;

LinkedInDestination personalDestination(const ManagedSocialAccount& account)
{
    return {QStringLiteral("personal"), QStringLiteral("urn:li:person:") + account.id, account.id, account.name};
}

ManagedSocialAccounts::ManagedSocialAccounts(AccountSession& session, SocialTransport transport, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_transport(std::move(transport))
{
}

void ManagedSocialAccounts::setProfiles(QMap<SocialPlatform, Profile> profiles)
{
    if (profiles == m_profiles)
        return;
    m_profiles = std::move(profiles);
    Q_EMIT profilesChanged();
}

void ManagedSocialAccounts::setAvailability(QList<SocialPlatform> platforms)
{
    platforms.removeAll(SocialPlatform::x);
    if (platforms == m_availability)
        return;
    m_availability = std::move(platforms);
    Q_EMIT availabilityChanged();
}

void ManagedSocialAccounts::setDeveloperAppIDs(QMap<SocialPlatform, QString> ids)
{
    if (ids == m_developerAppIDs)
        return;
    m_developerAppIDs = std::move(ids);
    Q_EMIT developerAppIDsChanged();
}

void ManagedSocialAccounts::setDeveloperPages(bool pages)
{
    if (pages == m_developerPages)
        return;
    m_developerPages = pages;
    Q_EMIT developerPagesChanged();
}

void ManagedSocialAccounts::setLinkedInDestinations(const ManagedSocialAccount& account)
{
    QList<LinkedInDestination> destinations{personalDestination(account)};
    if (linkedin_pages::available(account))
        destinations += account.linkedInPages.value_or(QList<LinkedInDestination>());
    if (destinations == m_linkedInDestinations)
        return;
    m_linkedInDestinations = std::move(destinations);
    Q_EMIT linkedInDestinationsChanged();
}

QCoro::Task<void> ManagedSocialAccounts::loadSavedConnections()
{
    for (const SocialPlatform platform : allSocialPlatforms) {
        if (m_profiles.contains(platform))
            continue;
        const std::optional<ManagedSocialAccount> account = co_await social_keyring::readAccount(m_session.secrets(), platform);
        if (!account || (platform == SocialPlatform::x && account->ownApp != true))
            continue;
        QMap<SocialPlatform, Profile> profiles = m_profiles;
        profiles.insert(platform, Profile{account->id, account->name, account->username, account->ownApp == true});
        setProfiles(std::move(profiles));
        if (platform == SocialPlatform::linkedin)
            setLinkedInDestinations(*account);
    }
    for (const SocialPlatform platform : allSocialPlatforms) {
        const std::optional<QJsonObject> app =
            co_await social_keyring::readItem(m_session.secrets(), social_keyring::developerKey(platform));
        if (!app)
            continue;
        // The developer-app setting keeps all three members; a missing one makes it unreadable.
        const QJsonValue clientID = app->value(QStringLiteral("clientID"));
        const QJsonValue pages = app->value(QStringLiteral("linkedInPages"));
        if (!clientID.isString() || !app->value(QStringLiteral("clientSecret")).isString() || !pages.isBool())
            throw WorkspaceError(QStringLiteral("The saved connection couldn’t be read. Configure it again."));
        QMap<SocialPlatform, QString> ids = m_developerAppIDs;
        ids.insert(platform, clientID.toString());
        setDeveloperAppIDs(std::move(ids));
        if (platform == SocialPlatform::linkedin)
            setDeveloperPages(pages.toBool());
    }
}

QCoro::Task<std::optional<ManagedSocialAccount>> ManagedSocialAccounts::savedAccount(SocialPlatform platform)
{
    co_return co_await social_keyring::savedAccount(m_session.secrets(), platform);
}

QCoro::Task<bool> ManagedSocialAccounts::hasSavedAccount(SocialPlatform platform)
{
    if (platform != SocialPlatform::x)
        co_return co_await social_keyring::hasItem(m_session.secrets(), rawValue(platform));
    try {
        const std::optional<ManagedSocialAccount> account = co_await savedAccount(platform);
        co_return account.has_value();
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<QList<LinkedInDestination>> ManagedSocialAccounts::savedLinkedInDestinations()
{
    const std::optional<ManagedSocialAccount> account =
        co_await social_keyring::readAccount(m_session.secrets(), SocialPlatform::linkedin);
    if (!account)
        co_return QList<LinkedInDestination>();
    QList<LinkedInDestination> destinations{personalDestination(*account)};
    if (linkedin_pages::available(*account))
        destinations += account->linkedInPages.value_or(QList<LinkedInDestination>());
    co_return destinations;
}

QCoro::Task<ManagedSocialAccounts::Profile> ManagedSocialAccounts::testConnection(SocialPlatform platform)
{
    const QString changed = QStringLiteral("The account changed during the check. Test the connection again.");
    const std::optional<ManagedSocialAccount> account = co_await savedAccount(platform);
    if (!account)
        throw WorkspaceError(QStringLiteral("Connect ") + platformName(rawValue(platform))
                             + QStringLiteral(" before testing the connection."));
    const std::optional<QUuid> before = m_session.revision(platform);
    const Profile profile = co_await verifyIdentity(m_transport, m_session.clock(), platform, *account);
    if (m_session.revision(platform) != before)
        throw WorkspaceError(changed);
    const std::optional<ManagedSocialAccount> after = co_await savedAccount(platform);
    if (!after || after->connectionKey() != account->connectionKey()
        || after->session.accessToken != account->session.accessToken)
        throw WorkspaceError(changed);
    co_return profile;
}

QCoro::Task<void> ManagedSocialAccounts::refreshLinkedInPages()
{
    const ManagedSocialAccount account = co_await m_session.authorized(SocialPlatform::linkedin);
    const QList<LinkedInDestination> pages = co_await linkedin_pages::refresh(account, m_transport);
    std::optional<ManagedSocialAccount> saved =
        co_await social_keyring::readAccount(m_session.secrets(), SocialPlatform::linkedin);
    if (!saved || saved->id != account.id || saved->session.accessToken != account.session.accessToken)
        throw WorkspaceError(QStringLiteral("The LinkedIn account changed. Refresh company pages again."));
    saved->linkedInPages = pages;
    co_await social_keyring::writeItem(m_session.secrets(), rawValue(SocialPlatform::linkedin), saved->toJson());
    setLinkedInDestinations(*saved);
}

} // namespace quillmere::accounts
