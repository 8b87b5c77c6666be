#pragma once
// The connections model: what the keyring holds about the writer's social connections, for the
// pages to show (which account is connected on which platform, which developer apps are saved,
// where LinkedIn posts can go), and the account questions the rest of the program asks. It
// holds no widget. Its questions read the keyring every time, since another process of the
// program (the agent server) writes the same items; tokens come from its AccountSession.

#include "accounts/AccountIdentity.h"
#include "accounts/AccountSession.h"
#include "accounts/LinkedInDestination.h"
#include "accounts/ManagedSocialAccount.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::accounts {

class ManagedSocialAccounts final : public QObject {
    Q_OBJECT
public:
    using Profile = SocialProfile;

    // `session` hands the tokens and keeps the connection revisions; it must outlive the model.
    ManagedSocialAccounts(AccountSession& session, SocialTransport transport, QObject* parent = nullptr);

    // --- what the pages show ------------------------------------------------------
    const QMap<SocialPlatform, Profile>& profiles() const { return m_profiles; }
    void setProfiles(QMap<SocialPlatform, Profile> profiles);
    // Platforms whose managed sign-in the connection service offers; never X.
    const QList<SocialPlatform>& availability() const { return m_availability; }
    void setAvailability(QList<SocialPlatform> platforms);
    const QMap<SocialPlatform, QString>& developerAppIDs() const { return m_developerAppIDs; }
    void setDeveloperAppIDs(QMap<SocialPlatform, QString> ids);
    // The saved LinkedIn developer app asks for company-page access.
    bool developerPages() const { return m_developerPages; }
    void setDeveloperPages(bool pages);
    // The member's profile first, then the company pages the account may post to.
    const QList<LinkedInDestination>& linkedInDestinations() const { return m_linkedInDestinations; }
    void setLinkedInDestinations(const ManagedSocialAccount& account);

    AccountSession& session() const { return m_session; }

    // Fills the fields from the keyring, adding and overwriting only: a platform already shown is
    // not read again. Throws the keyring's sentence; what was filled before the failure stays.
    QCoro::Task<void> loadSavedConnections();

    // --- account questions ----------------------------------------------------------
    // For X only a connection made with the writer's own developer app counts.
    QCoro::Task<std::optional<ManagedSocialAccount>> savedAccount(SocialPlatform platform);
    // Never fails: any keyring failure is false. An unreadable item still counts as saved.
    QCoro::Task<bool> hasSavedAccount(SocialPlatform platform);
    QCoro::Task<QList<LinkedInDestination>> savedLinkedInDestinations();

    // --- asking the platforms -------------------------------------------------------
    QCoro::Task<ManagedSocialAccount> authorized(SocialPlatform platform) { return m_session.authorized(platform); }
    // Verifies the saved connection and that it did not change while the check ran; writes nothing.
    QCoro::Task<Profile> testConnection(SocialPlatform platform);
    // Lists the LinkedIn company pages again and saves them with the connection, unless it changed.
    QCoro::Task<void> refreshLinkedInPages();

Q_SIGNALS:
    void profilesChanged();
    void availabilityChanged();
    void developerAppIDsChanged();
    void developerPagesChanged();
    void linkedInDestinationsChanged();

private:
    AccountSession& m_session;
    SocialTransport m_transport;
    QMap<SocialPlatform, Profile> m_profiles;
    QList<SocialPlatform> m_availability;
    QMap<SocialPlatform, QString> m_developerAppIDs;
    bool m_developerPages = false;
    QList<LinkedInDestination> m_linkedInDestinations;
};

// The member's own profile as a LinkedIn destination.
LinkedInDestination personalDestination(const ManagedSocialAccount& account);

} // namespace quillmere::accounts
