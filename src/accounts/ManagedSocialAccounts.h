#pragma once
// The connections model: what the keyring holds about the writer's social connections, for the
// pages to show (which account is connected on which platform, which developer apps are saved,
// where LinkedIn posts can go), and the account questions the rest of the program asks. It
// holds no widget. Its questions read the keyring every time, since another process of the
// program (the agent server) writes the same items; tokens come from its AccountSession. It also
// changes connections: it learns which platforms the connection service signs in for, saves
// developer apps, disconnects, and runs one sign-in at a time, through the connection service or
// the writer's own app, returning to the loopback listener or to the app's quillmere:// address.

#include "accounts/AccountIdentity.h"
#include "accounts/AccountSession.h"
#include "accounts/LinkedInDestination.h"
#include "accounts/ManagedSocialAccount.h"
#include "accounts/oauth/DeveloperOAuth.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QMap>
#include <QObject>
#include <set>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace quillmere {
class Browser;
class LoopbackOAuth;
class SignInAttempt;
} // namespace quillmere

namespace quillmere::accounts {

class ManagedSocialAccounts final : public QObject {
    Q_OBJECT
public:
    using Profile = SocialProfile;

    // `session` hands the tokens and keeps the connection revisions; it must outlive the model.
    ManagedSocialAccounts(AccountSession& session, SocialTransport transport, QObject* parent = nullptr);
    ~ManagedSocialAccounts() override;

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
    // The platform whose sign-in is running, if any.
    const std::optional<SocialPlatform>& connecting() const { return m_connecting; }
    // Whether that sign-in waits for the browser to come back.
    bool isWaitingForBrowser() const;
    // The address of that sign-in when no browser took it: the sign-in waits all the same, for the
    // writer to open the address in a browser on this computer. None otherwise.
    const std::optional<QUrl>& unopenedSignIn() const { return m_unopenedSignIn; }
    // Whether the platform's developer app is being saved; a sign-in with it waits for the save.
    bool isSavingDeveloperApp(SocialPlatform platform) const { return m_saving.contains(platform); }

    // How sign-ins reach the writer: the browser that opens their addresses (it must outlive the
    // model) and the connection service's signing key as the build names it. Without a key no
    // platform offers managed sign-in.
    void setSignIn(Browser& browser, QString signingKey);
    // Tests only: a shorter limit than the 600 seconds of a browser sign-in.
    void setSignInTimeLimit(std::chrono::milliseconds limit) { m_signInLimit = limit; }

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
    // The live transport the model's own requests go through.
    const SocialTransport& transport() const { return m_transport; }
    // Verifies the saved connection and that it did not change while the check ran; writes nothing.
    // A disconnect meanwhile ends it with SignInCancelled.
    QCoro::Task<Profile> testConnection(SocialPlatform platform);
    // Lists the LinkedIn company pages again and saves them with the connection, unless it changed.
    QCoro::Task<void> refreshLinkedInPages();

    // --- changing connections ------------------------------------------------------------
    // The saved connections, then the connection service's "config": which platforms it offers.
    // A `cancellation` ends the service's request, and the load with that request's error.
    QCoro::Task<void> load(CancellationToken cancellation = {});
    // Saves the developer app as typed (trimmed; an empty secret keeps the saved one while the
    // client ID stays), disconnecting an own-app connection made with different settings.
    QCoro::Task<void> saveDeveloperApp(SocialPlatform platform, DeveloperOAuthConfiguration input);
    // Removes the platform's connection and ends its running sign-in or refresh; the developer app stays.
    QCoro::Task<void> disconnect(SocialPlatform platform);
    // Signs in, saves and shows the account. Throws a sentence, or SignInCancelled when the writer
    // cancelled, a disconnect overtook it or the browser sign-in timed out.
    QCoro::Task<void> connect(SocialPlatform platform, bool developerApp);
    // Ends the running sign-in with SignInCancelled.
    void cancelSignIn();
    // Hands a quillmere:// return address to the sign-in waiting for it (true). A return to that
    // sign-in's path with another state ends it with the sentence of its road, since the browser
    // sign-in it waited for came back as another one, and one without a readable state ends it with
    // "Couldn’t complete browser sign-in."; any other address (any page may open one) is ignored.
    // What is not taken is logged without its query, which can hold a code or a token.
    bool deliverReturn(const QString& address);

Q_SIGNALS:
    void profilesChanged();
    void availabilityChanged();
    void developerAppIDsChanged();
    void developerPagesChanged();
    void linkedInDestinationsChanged();
    // The running sign-in began, ended, or began waiting for the browser (or for the writer to
    // open its address).
    void connectingChanged();
    // A developer app's save began or ended.
    void developerAppSavingChanged();

private:
    AccountSession& m_session;
    SocialTransport m_transport;
    QMap<SocialPlatform, Profile> m_profiles;
    QList<SocialPlatform> m_availability;
    QMap<SocialPlatform, QString> m_developerAppIDs;
    bool m_developerPages = false;
    QList<LinkedInDestination> m_linkedInDestinations;

    QCoro::Task<ManagedSocialSession> signIn(SocialPlatform platform, bool developerApp);
    // `foreignReturn` is the sentence a return address of another sign-in ends the wait with.
    QCoro::Task<QString> authorize(SocialPlatform platform, QString state, QUrl address, QString foreignReturn);
    void setConnecting(std::optional<SocialPlatform> platform);

    // The browser the sign-ins open their addresses in: the desktop's, or, when it takes none, the
    // writer by hand (unopenedSignIn).
    class SignInBrowser;
    Browser* m_browser = nullptr;
    std::unique_ptr<SignInBrowser> m_signInBrowser;
    std::optional<QUrl> m_unopenedSignIn;
    QString m_configuredKey;
    // The key the service's last readable configuration named.
    QString m_signingKey;
    std::optional<SocialPlatform> m_connecting;
    // Platforms whose developer app is being saved.
    std::set<SocialPlatform> m_saving;
    QPointer<SignInAttempt> m_attempt;
    QString m_foreignReturn;
    // The running connection test of each platform, which a disconnect calls off.
    QMap<SocialPlatform, CancellationToken> m_checks;
    QPointer<LoopbackOAuth> m_loopback;
    std::chrono::milliseconds m_signInLimit{600'000};
};

// The member's own profile as a LinkedIn destination.
LinkedInDestination personalDestination(const ManagedSocialAccount& account);

} // namespace quillmere::accounts
