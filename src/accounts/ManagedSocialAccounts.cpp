/*
 * Runs browser sign-ins, connection checks, page refreshes and disconnects for social accounts,
 * and keeps the lists of profiles, offers and developer apps, signalling when one changes. connect
 * drives a sign-in: signIn gets a return address through authorize or a loopback listener and
 * turns it into a session, then the account is identified, stored in the keyring and only then
 * shown. Waits can overlap with a disconnect, so connect, testConnection and refreshLinkedInPages
 * note the platform's revision and compare it afterwards. One sign-in runs at a time, tracked by
 * m_connecting, and setSignIn has to supply a browser first.
 */
#include "accounts/ManagedSocialAccounts.h"

#include "accounts/ConnectionServiceClient.h"
#include "accounts/oauth/LoopbackOAuth.h"
#include "accounts/oauth/ManagedOAuthHandshake.h"
#include "accounts/oauth/SignInAttempt.h"
#include "accounts/oauth/SignInValues.h"
#include "base/Logging.h"
#include "model/PlatformName.h"
#include "platform/browser/Browser.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QRegularExpression>
#include <QScopeGuard>

namespace quillmere::accounts {

namespace social_keyring = social_account_keychain;

LinkedInDestination personalDestination(const ManagedSocialAccount& account)
{
    return {QStringLiteral("personal"), QStringLiteral("urn:li:person:") + account.id, account.id, account.name};
}

// Wraps the browser given to setSignIn and looks it up at each open. It relies on m_browser being
// set, which authorize and signIn test before they hand this object on.
class ManagedSocialAccounts::SignInBrowser final : public Browser {
public:
    explicit SignInBrowser(ManagedSocialAccounts& model) : m_model(model) {}

    // Always handed over: an address no browser took waits for the writer to open it by hand, and
    // the sign-in's listener or return route waits for it as for a browser.
    bool open(const QUrl& address) override
    {
        if (m_model.m_browser->open(address))
            return true;
        qCInfo(logAccounts) << "No browser took the sign-in address; it is offered to open by hand.";
        m_model.m_unopenedSignIn = address;
        return true;
    }

private:
    ManagedSocialAccounts& m_model;
};

ManagedSocialAccounts::ManagedSocialAccounts(AccountSession& session, SocialTransport transport, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_transport(std::move(transport))
    , m_signInBrowser(std::make_unique<SignInBrowser>(*this))
{
}

ManagedSocialAccounts::~ManagedSocialAccounts() = default;

void ManagedSocialAccounts::setProfiles(QMap<SocialPlatform, Profile> profiles)
{
    if (profiles == m_profiles)
        return;
    m_profiles = std::move(profiles);
    Q_EMIT profilesChanged();
}

void ManagedSocialAccounts::setAvailability(QList<SocialPlatform> platforms)
{
    // X is dropped before the comparison, so [x, linkedin] against a stored [linkedin] changes
    // nothing and sends no signal.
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
        // Platforms already shown are skipped, so a repeated load reads accounts only for those
        // without a profile.
        if (m_profiles.contains(platform))
            continue;
        const std::optional<ManagedSocialAccount> account = co_await social_keyring::readAccount(m_session.secrets(), platform);
        // readAccount returns an X item whatever made it, so the own-app rule of savedAccount is
        // applied again here.
        if (!account || (platform == SocialPlatform::x && account->ownApp != true))
            continue;
        // Copied after the wait, so a profile added or removed while the keyring answered is not
        // overwritten by an older map.
        QMap<SocialPlatform, Profile> profiles = m_profiles;
        profiles.insert(platform, Profile{account->id, account->name, account->username, account->ownApp == true});
        setProfiles(std::move(profiles));
        if (platform == SocialPlatform::linkedin)
            setLinkedInDestinations(*account);
    }
    for (const SocialPlatform platform : allSocialPlatforms) {
        const std::optional<DeveloperOAuthConfiguration> app = co_await developer_app_keyring::read(m_session.secrets(), platform);
        if (!app)
            continue;
        QMap<SocialPlatform, QString> ids = m_developerAppIDs;
        ids.insert(platform, app->clientID);
        setDeveloperAppIDs(std::move(ids));
        if (platform == SocialPlatform::linkedin)
            setDeveloperPages(app->linkedInPages);
    }
}

QCoro::Task<std::optional<ManagedSocialAccount>> ManagedSocialAccounts::savedAccount(SocialPlatform platform)
{
    co_return co_await social_keyring::savedAccount(m_session.secrets(), platform);
}

QCoro::Task<bool> ManagedSocialAccounts::hasSavedAccount(SocialPlatform platform)
{
    // The ownApp flag that decides for X lies inside the item, so X has to be read; for the others
    // existence is enough.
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
    const CancellationToken cancellation;
    // Registered so that disconnect can cancel the check. A second check of the same platform
    // replaces this entry.
    m_checks.insert(platform, cancellation);
    // Removes the entry only while it is still this check's own. If check B has replaced A's
    // token, A ending first must leave B's token for disconnect to find.
    const auto forget = qScopeGuard([this, platform, cancellation] {
        if (m_checks.value(platform) == cancellation)
            m_checks.remove(platform);
    });
    const Profile profile = co_await verifyIdentity(m_transport, m_session.clock(), platform, *account, cancellation);
    if (m_session.revision(platform) != before)
        throw WorkspaceError(changed);
    // The agent server can write the same item, so the stored connection is compared as well. The
    // key "42:T1" turning into "42:T2" shows a reconnection of the same account, and a changed
    // access token shows that the tokens tested are no longer the ones stored.
    const std::optional<ManagedSocialAccount> after = co_await savedAccount(platform);
    if (!after || after->connectionKey() != account->connectionKey()
        || after->session.accessToken != account->session.accessToken)
        throw WorkspaceError(changed);
    co_return profile;
}

QCoro::Task<void> ManagedSocialAccounts::refreshLinkedInPages()
{
    const ManagedSocialAccount account = co_await m_session.authorized(SocialPlatform::linkedin);
    const std::optional<QUuid> before = m_session.revision(SocialPlatform::linkedin);
    const QList<LinkedInDestination> pages = co_await linkedin_pages::refresh(account, m_transport);
    // Read again after the network wait, so the write below starts from the current item and not
    // from the copy that authorized returned.
    std::optional<ManagedSocialAccount> saved =
        co_await social_keyring::readAccount(m_session.secrets(), SocialPlatform::linkedin);
    // A disconnect or a new connection while the pages were listed or the item read: writing the
    // item back would bring back a connection the writer just removed.
    if (!saved || saved->id != account.id || saved->session.accessToken != account.session.accessToken
        || m_session.revision(SocialPlatform::linkedin) != before)
        throw WorkspaceError(QStringLiteral("The LinkedIn account changed. Refresh company pages again."));
    saved->linkedInPages = pages;
    co_await social_keyring::writeItem(m_session.secrets(), rawValue(SocialPlatform::linkedin), saved->toJson());
    setLinkedInDestinations(*saved);
}

namespace {

const QString finishFirst = QStringLiteral("Finish the current sign-in first.");

} // namespace

bool ManagedSocialAccounts::isWaitingForBrowser() const
{
    // A SignInAttempt counts only while it waits, a loopback sign-in for as long as m_loopback is
    // set.
    return (m_attempt && m_attempt->isWaiting()) || m_loopback;
}

// Only the browser's address is kept, so it must outlive the sign-ins. An empty key turns shared
// sign-in off, because load then offers no platform.
void ManagedSocialAccounts::setSignIn(Browser& browser, QString signingKey)
{
    m_browser = &browser;
    m_configuredKey = std::move(signingKey);
}

void ManagedSocialAccounts::setConnecting(std::optional<SocialPlatform> platform)
{
    if (platform == m_connecting)
        return;
    m_connecting = platform;
    Q_EMIT connectingChanged();
}

QCoro::Task<void> ManagedSocialAccounts::load(CancellationToken cancellation)
{
    // Stored connections come first, so they are shown even when the service call below fails.
    co_await loadSavedConnections();
    // Without a key of the build's own no result could be checked: nothing is offered, and the
    // service is not asked.
    if (m_configuredKey.isEmpty()) {
        setAvailability({});
        co_return;
    }
    SocialRequest call;
    call.url = ConnectionServiceClient(m_transport).call(QStringLiteral("config"));
    call.timeout = std::chrono::seconds(45);
    call.cancellation = std::move(cancellation);
    const SocialResponse answer = co_await m_transport.request(std::move(call));
    const QJsonObject& reply = answer.value;
    const QJsonValue version = reply.value(QStringLiteral("version"));
    const QJsonValue key = reply.value(QStringLiteral("signingKey"));
    const QJsonValue providers = reply.value(QStringLiteral("providers"));
    // Checked as a whole before any of it is kept: the version must be the number 1, not the
    // string "1", and the key at most 100 UTF-8 bytes. A refused reply leaves the earlier
    // availability as it was.
    if (!version.isDouble() || version.toDouble() != 1 || !key.isString() || key.toString().toUtf8().size() > 100
        || !providers.isObject())
        throw WorkspaceError(QStringLiteral("The Quillmere connection service returned an unreadable configuration."));
    m_signingKey = key.toString();
    QList<SocialPlatform> available;
    // The service's key is read but never used: sign-in results are checked with the key the build names.
    if (!m_signingKey.isEmpty()) {
        const QJsonObject members = providers.toObject();
        for (const SocialPlatform platform : allSocialPlatforms) {
            // Missing or mistyped members fall through as empty objects and end as undefined, so
            // only a literal true offers a platform; 1 or "true" does not.
            const QJsonValue offered = members.value(rawValue(platform)).toObject().value(QStringLiteral("available"));
            if (platform != SocialPlatform::x && offered.isBool() && offered.toBool())
                available.append(platform);
        }
    }
    setAvailability(std::move(available));
}

// Stores a developer app in a fixed order: validate, drop the connection made with the old app,
// write, then show. Bad input therefore throws before anything is removed, and a failed disconnect
// leaves the old app stored.
QCoro::Task<void> ManagedSocialAccounts::saveDeveloperApp(SocialPlatform platform, DeveloperOAuthConfiguration input)
{
    if (m_connecting == platform)
        throw WorkspaceError(finishFirst);
    // Until the new app is stored, a sign-in would use the app being replaced.
    m_saving.insert(platform);
    Q_EMIT developerAppSavingChanged();
    // Runs on a throw as well; a mark left behind would block developer sign-in for this platform.
    const auto unmark = qScopeGuard([this, platform] {
        m_saving.erase(platform);
        Q_EMIT developerAppSavingChanged();
    });
    const std::optional<DeveloperOAuthConfiguration> saved = co_await developer_app_keyring::read(m_session.secrets(), platform);
    DeveloperOAuthConfiguration configuration{input.clientID.trimmed(), input.clientSecret.trimmed(), input.linkedInPages};
    // An empty secret with an unchanged client ID means keep the stored one. With a different ID
    // it stays empty and goes to validate as it is, since the old secret belongs to the old app.
    if (configuration.clientSecret.isEmpty() && saved && saved->clientID == configuration.clientID)
        configuration.clientSecret = saved->clientSecret;
    configuration.validate(platform);
    if (!saved || *saved != configuration) {
        // The tokens of an own-app connection belong to the app they were made with.
        const std::optional<ManagedSocialAccount> account = co_await social_keyring::readAccount(m_session.secrets(), platform);
        // A connection made through shared sign-in stays, as its tokens don't come from this app.
        if (account && account->ownApp == true)
            co_await disconnect(platform);
    }
    co_await developer_app_keyring::write(m_session.secrets(), platform, configuration);
    QMap<SocialPlatform, QString> ids = m_developerAppIDs;
    ids.insert(platform, configuration.clientID);
    setDeveloperAppIDs(std::move(ids));
    if (platform == SocialPlatform::linkedin)
        setDeveloperPages(configuration.linkedInPages);
}

QCoro::Task<void> ManagedSocialAccounts::disconnect(SocialPlatform platform)
{
    if (m_connecting == platform)
        cancelSignIn();
    if (const auto check = m_checks.constFind(platform); check != m_checks.cend())
        check->cancel();
    // The profile is removed only after this succeeds, so a throw leaves the account shown.
    co_await m_session.disconnect(platform);
    QMap<SocialPlatform, Profile> profiles = m_profiles;
    profiles.remove(platform);
    setProfiles(std::move(profiles));
    if (platform == SocialPlatform::linkedin && !m_linkedInDestinations.isEmpty()) {
        m_linkedInDestinations.clear();
        Q_EMIT linkedInDestinationsChanged();
    }
}

// Ends the wait only. Both pointers stay set here and are cleared by connect's guard.
void ManagedSocialAccounts::cancelSignIn()
{
    if (m_attempt)
        m_attempt->cancel();
    if (m_loopback)
        m_loopback->finish(std::make_exception_ptr(SignInCancelled()));
}

// Returns true only when the waiting sign-in accepted the address. Every other address is logged;
// one of another sign-in or without a readable state also ends the attempt, while an unrelated one
// leaves it waiting.
bool ManagedSocialAccounts::deliverReturn(const QString& address)
{
    // Any page may open a quillmere: address: only a return to the waiting sign-in's own path
    // can end it.
    const bool waiting = m_attempt && m_attempt->isWaiting();
    // Without a waiting attempt the kind is always unrelated, so the refuse calls below can rely
    // on m_attempt being set.
    const SignInAttempt::Return kind = waiting ? m_attempt->classify(address) : SignInAttempt::Return::unrelated;
    if (kind == SignInAttempt::Return::own && m_attempt->deliver(address))
        return true;
    const char* note = waiting ? "Ignored an address that is no return of the waiting sign-in:"
                               : "Ignored a sign-in return that no sign-in was waiting for:";
    if (kind == SignInAttempt::Return::another) {
        m_attempt->refuse(m_foreignReturn);
        note = "Ended the sign-in on a return address of another sign-in:";
    } else if (kind == SignInAttempt::Return::unreadable) {
        m_attempt->refuse(QStringLiteral("Couldn’t complete browser sign-in."));
        note = "Ended the sign-in on a return address without its state:";
    }
    // The query may hold a code or a sealed result: only where the address pointed is logged.
    const qsizetype end = address.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    // indexOf gives -1 when there is no query or fragment, and the full length is used.
    // "a:b?code=1" has its mark at 3 and logs "a:b". At most 200 characters of the address are
    // logged.
    qCInfo(logAccounts).noquote() << note << address.left(std::min<qsizetype>(end < 0 ? address.size() : end, 200));
    return false;
}

QCoro::Task<QString> ManagedSocialAccounts::authorize(SocialPlatform platform, QString state, QUrl address,
                                                      QString foreignReturn)
{
    if (!m_browser)
        throw WorkspaceError(QStringLiteral("Couldn’t open browser sign-in."));
    SignInAttempt* attempt = new SignInAttempt(platform, std::move(state), *m_signInBrowser, this);
    attempt->setTimeLimit(m_signInLimit);
    // Set before wait starts, so that deliverReturn, cancelSignIn and isWaitingForBrowser can find
    // the attempt.
    m_attempt = attempt;
    m_foreignReturn = std::move(foreignReturn);
    // deleteLater, not delete: this coroutine may be resumed from inside the attempt's own call,
    // which still has to return.
    const auto release = qScopeGuard([attempt] { attempt->deleteLater(); });
    // A QCoro task starts running when called, so the address goes to the browser here and not at
    // the co_await. The signal between them therefore reports the state after the opening.
    QCoro::Task<QString> waiting = attempt->wait(std::move(address));
    // The browser is open now (or refused): the pages offer to cancel.
    Q_EMIT connectingChanged();
    co_return co_await std::move(waiting);
}

QCoro::Task<ManagedSocialSession> ManagedSocialAccounts::signIn(SocialPlatform platform, bool developerApp)
{
    if (!developerApp) {
        // Asks the service again at each shared sign-in, so availability is current. With an empty
        // configured key the list is empty and the throw below comes before a handshake is made.
        co_await load();
        if (!m_availability.contains(platform))
            throw WorkspaceError(QStringLiteral("Shared sign-in is unavailable for ") + platformName(rawValue(platform))
                                 + QStringLiteral("."));
        // One handshake has to last across the wait: it supplies the state and the address, and
        // later opens the result that comes back.
        const ManagedOAuthHandshake handshake(platform, m_configuredKey);
        const QString address = co_await authorize(platform, handshake.state(), handshake.url(),
                                                   QStringLiteral("This sign-in belongs to another session. Connect again."));
        co_return handshake.open(address, m_session.clock()->now());
    }
    const std::optional<DeveloperOAuthConfiguration> configuration =
        co_await developer_app_keyring::read(m_session.secrets(), platform);
    if (!configuration)
        throw WorkspaceError(QStringLiteral("Save the developer app before connecting."));
    const DeveloperOAuth oauth(platform, *configuration);
    QString address;
    if (usesLoopback(platform)) {
        // Tested here because this branch does not go through authorize, and SignInBrowser needs
        // m_browser.
        if (!m_browser)
            throw WorkspaceError(QStringLiteral("Couldn’t open the browser."));
        LoopbackOAuth* loopback = new LoopbackOAuth(developerCallback(platform), oauth.state(), *m_signInBrowser, this);
        loopback->setTimeLimit(m_signInLimit);
        m_loopback = loopback;
        const auto release = qScopeGuard([loopback] { loopback->deleteLater(); });
        QCoro::Task<QString> waiting = loopback->wait(oauth.url());
        Q_EMIT connectingChanged();
        address = co_await std::move(waiting);
    } else {
        address = co_await authorize(platform, oauth.state(), oauth.url(),
                                     QStringLiteral("The sign-in return belongs to another session."));
    }
    co_return co_await oauth.exchange(address, m_transport, m_session.clock());
}

QCoro::Task<void> ManagedSocialAccounts::connect(SocialPlatform platform, bool developerApp)
{
    if (platform == SocialPlatform::x && !developerApp)
        throw WorkspaceError(connectFirstSentence(SocialPlatform::x));
    // Any running sign-in blocks a new one, whatever its platform. A running save blocks only a
    // developer sign-in for the same platform.
    if (m_connecting || (developerApp && m_saving.contains(platform)))
        throw WorkspaceError(finishFirst);
    // Set before the first co_await, so a second call made during the wait is refused.
    setConnecting(platform);
    // The new revision marks this attempt. A check or page refresh that noted the earlier one then
    // fails its own comparison.
    m_session.renewRevision(platform);
    const std::optional<QUuid> attempt = m_session.revision(platform);
    // Covers every way out, a throw included; m_connecting left set would refuse all later
    // sign-ins.
    const auto cleanUp = qScopeGuard([this] {
        m_attempt = nullptr;
        m_loopback = nullptr;
        m_unopenedSignIn.reset();
        setConnecting(std::nullopt);
    });
    const ManagedSocialSession session = co_await signIn(platform, developerApp);
    ManagedSocialAccount account = co_await identify(m_transport, platform, session, std::chrono::seconds(45));
    account.ownApp = developerApp;
    account.connectedAt = workspaceTimestamp(m_session.clock()->now());
    // A disconnect during sign-in or identification ends here, before the new account is written
    // to the keyring.
    if (m_session.revision(platform) != attempt)
        throw SignInCancelled();
    co_await social_keyring::writeItem(m_session.secrets(), rawValue(platform), account.toJson());
    // A disconnect while the keyring wrote: the writer asked for no connection, so none stays
    // stored, whichever of the two the keyring carried out last, and none is shown.
    if (m_session.revision(platform) != attempt) {
        co_await social_keyring::removeItem(m_session.secrets(), rawValue(platform));
        throw SignInCancelled();
    }
    // Shown only once the item is stored and the revision still holds, so a connection that failed
    // to save is not listed.
    QMap<SocialPlatform, Profile> profiles = m_profiles;
    profiles.insert(platform, Profile{account.id, account.name, account.username, developerApp});
    setProfiles(std::move(profiles));
    if (platform == SocialPlatform::linkedin)
        setLinkedInDestinations(account);
}

} // namespace quillmere::accounts
