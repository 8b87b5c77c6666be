#include "accounts/AccountSession.h"

#include "accounts/ConnectionServiceClient.h"
#include "base/PosixFile.h"
#include "model/PlatformName.h"
#include "platform/secrets/SecretStore.h"
#include "providers/ProviderKey.h"
#include "social/instagram/InstagramClient.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

namespace quillmere::accounts {

namespace {

const QString expiredSentence = QStringLiteral("This social session has expired. Reconnect in Connections.");

// Instagram's answer to a renewal it did not grant, said as what the writer can do about it: a
// refusal asks for the connection to be made again, a failing service for a later try. A rate
// limit, a lost line and our own cancellation keep their sentences. Called while `error` is
// being handled.
[[noreturn]] void throwInstagramRenewalFailure(const SocialRequestError& error)
{
    const std::optional<int> status = error.statusCode();
    if (error.cause() != SocialRequestError::Cause::answer || !status || *status == 429)
        throw;
    const QString sentence = *status >= 500
        ? QStringLiteral("Instagram couldn’t renew the connection just now. Try again later, or reconnect Instagram in Connections.")
        : QStringLiteral("Instagram refused to renew the connection. Reconnect Instagram in Connections.");
    throw error.restated(sentence);
}

// A refresh resumes after its session may have gone (a disconnect, or the session destroyed):
// cancelled work stops before it touches anything else.
void stopIfCancelled(const CancellationToken& cancellation)
{
    if (cancellation.isCancelled())
        throw ConnectionChanged();
}

// The lock that lets one process of this user at a time refresh a platform's connection: an
// exclusive flock on ".social-<platform>.lock", which the system drops when its holder ends.
class RefreshLock {
public:
    RefreshLock() = default;
    RefreshLock(RefreshLock&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    RefreshLock& operator=(RefreshLock&&) = delete;
    ~RefreshLock()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    // Waits while another holder has it, up to AccountSession::lockWait.
    static QCoro::Task<RefreshLock> take(QString folder, SocialPlatform platform, CancellationToken cancellation)
    {
        if (!posix::makeOwnerFolders(QFile::encodeName(folder)))
            throw WorkspaceError(QStringLiteral("Couldn’t lock the social connection for its refresh."));
        const QByteArray path = QFile::encodeName(QDir(folder).absoluteFilePath(
            QStringLiteral(".social-") + rawValue(platform) + QStringLiteral(".lock")));
        const QDeadlineTimer deadline(AccountSession::lockWait);
        RefreshLock lock;
        for (;;) {
            lock.m_descriptor = posix::lockFile(path);
            if (lock.m_descriptor >= 0)
                co_return std::move(lock);
            if (errno != EWOULDBLOCK)
                throw WorkspaceError(QStringLiteral("Couldn’t lock the social connection for its refresh."));
            if (cancellation.isCancelled())
                throw ConnectionChanged();
            if (deadline.hasExpired())
                throw WorkspaceError(QStringLiteral("Another Quillmere process is still refreshing this connection. Try again."));
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        }
    }

private:
    int m_descriptor = -1;
};

} // namespace

struct AccountSession::Flight {
    CancellationToken cancellation;
    // Fires once, when the refresh ended either way.
    CancellationToken finished;
    std::optional<ManagedSocialAccount> account;
    std::exception_ptr error;
};

DeveloperTokenRequest developerTokenRequest(SocialTransport transport, std::shared_ptr<const WallClock> clock)
{
    if (!clock)
        clock = systemWallClock();
    return [transport = std::move(transport), clock = std::move(clock)](
               SocialPlatform platform, DeveloperOAuthConfiguration configuration, QMap<QString, QString> fields,
               ManagedSocialSession old) {
        return DeveloperOAuth::token(platform, std::move(configuration), std::move(fields), std::move(old), transport,
                                     clock);
    };
}

QString connectFirstSentence(SocialPlatform platform)
{
    if (platform == SocialPlatform::x)
        return QStringLiteral("Set up your own X developer app in Connections to use X.");
    return QStringLiteral("Connect ") + platformName(rawValue(platform)) + QStringLiteral(" in Connections first.");
}

std::chrono::seconds AccountSession::refreshMargin(SocialPlatform platform)
{
    return platform == SocialPlatform::instagram ? std::chrono::seconds(604'800) : std::chrono::seconds(60);
}

AccountSession::AccountSession(SecretStore& secrets, SocialTransport transport, std::shared_ptr<const WallClock> clock,
                               QString lockFolder, QObject* parent)
    : QObject(parent)
    , m_secrets(secrets)
    , m_transport(std::move(transport))
    , m_clock(clock ? std::move(clock) : systemWallClock())
    , m_lockFolder(std::move(lockFolder))
{
    m_developerToken = developerTokenRequest(m_transport, m_clock);
}

AccountSession::~AccountSession()
{
    *m_alive = false;
    for (const std::shared_ptr<Flight>& flight : std::as_const(m_refreshes))
        flight->cancellation.cancel();
}

QString AccountSession::defaultLockFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/quillmere");
}

bool AccountSession::fresh(const ManagedSocialAccount& account, SocialPlatform platform) const
{
    const qint64 remaining = account.session.expiresAt - m_clock->now().toMSecsSinceEpoch();
    return remaining > std::chrono::milliseconds(refreshMargin(platform)).count();
}

QCoro::Task<ManagedSocialAccount> AccountSession::await(std::shared_ptr<Flight> flight)
{
    if (!flight->finished.isCancelled())
        co_await qCoro(flight->finished.notifier(), &CancellationNotifier::cancelled);
    if (flight->error)
        std::rethrow_exception(flight->error);
    // QCoro moves from whatever co_return names, so each waiter returns its own copy.
    ManagedSocialAccount copy = *flight->account;
    co_return copy;
}

QCoro::Task<ManagedSocialAccount> AccountSession::authorized(SocialPlatform platform)
{
    if (const auto running = m_refreshes.value(platform)) {
        ManagedSocialAccount shared = co_await await(running);
        co_return shared;
    }
    const std::optional<ManagedSocialAccount> account = co_await social_account_keychain::savedAccount(m_secrets, platform);
    if (!account)
        throw WorkspaceError(connectFirstSentence(platform));
    if (fresh(*account, platform))
        co_return *account;
    // The keyring read suspended: a refresh may have begun meanwhile. From here to the entry's
    // store nothing suspends, so a second caller always finds it.
    std::shared_ptr<Flight> flight = m_refreshes.value(platform);
    if (!flight) {
        flight = std::make_shared<Flight>();
        m_refreshes.insert(platform, flight);
        const std::optional<QUuid> start = revision(platform);
        // The refresh is a task of its own: a caller that goes away does not end it.
        QCoro::connect(runRefresh(flight, platform, start), this, [] {});
    }
    ManagedSocialAccount refreshed = co_await await(flight);
    co_return refreshed;
}

QCoro::Task<void> AccountSession::runRefresh(std::shared_ptr<Flight> flight, SocialPlatform platform,
                                             std::optional<QUuid> startRevision)
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        flight->account = co_await refreshUnderLock(platform, startRevision, flight->cancellation);
    } catch (...) {
        flight->error = std::current_exception();
    }
    if (*alive && m_refreshes.value(platform) == flight)
        m_refreshes.remove(platform);
    flight->finished.cancel();
}

void AccountSession::throwIfOvertaken(SocialPlatform platform, const std::optional<QUuid>& startRevision,
                                      const CancellationToken& cancellation) const
{
    stopIfCancelled(cancellation);
    if (revision(platform) != startRevision)
        throw ConnectionChanged();
}

QCoro::Task<ManagedSocialAccount> AccountSession::refreshUnderLock(SocialPlatform platform,
                                                                   std::optional<QUuid> startRevision,
                                                                   CancellationToken cancellation)
{
    const RefreshLock lock = co_await RefreshLock::take(m_lockFolder, platform, cancellation);
    throwIfOvertaken(platform, startRevision, cancellation);
    // Read again under the lock: another process may have refreshed (and the service rotated the
    // refresh token we read before), reconnected or disconnected meanwhile.
    std::optional<ManagedSocialAccount> account = co_await social_account_keychain::savedAccount(m_secrets, platform);
    throwIfOvertaken(platform, startRevision, cancellation);
    if (!account)
        throw WorkspaceError(connectFirstSentence(platform));
    if (fresh(*account, platform))
        co_return *account;

    if (account->ownApp == true && platform != SocialPlatform::instagram)
        account->session = co_await refreshOwnApp(account->session, platform, cancellation);
    else
        account->session = co_await refreshSession(account->session, platform, cancellation);

    throwIfOvertaken(platform, startRevision, cancellation);
    co_await social_account_keychain::writeItem(m_secrets, rawValue(platform), account->toJson());
    co_return *account;
}

QCoro::Task<ManagedSocialSession> AccountSession::refreshOwnApp(ManagedSocialSession session, SocialPlatform platform,
                                                                CancellationToken cancellation)
{
    const std::optional<DeveloperOAuthConfiguration> configuration =
        co_await developer_app_keyring::read(m_secrets, platform);
    stopIfCancelled(cancellation);
    if (!configuration)
        throw WorkspaceError(QStringLiteral("Configure the developer app and reconnect."));
    if (!session.refreshToken || session.refreshToken->isEmpty())
        throw WorkspaceError(QStringLiteral("This account needs to sign in again."));
    const QMap<QString, QString> fields{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), *session.refreshToken},
        {platform == SocialPlatform::tiktok ? QStringLiteral("client_key") : QStringLiteral("client_id"), configuration->clientID}};
    ManagedSocialSession renewed = co_await m_developerToken(platform, *configuration, fields, session);
    stopIfCancelled(cancellation);
    renewed.validate(m_clock->now());
    co_return renewed;
}

QCoro::Task<ManagedSocialSession> AccountSession::refreshSession(ManagedSocialSession session, SocialPlatform platform,
                                                                 CancellationToken cancellation)
{
    const QDateTime now = m_clock->now();
    if (platform == SocialPlatform::instagram && session.expiresAt > now.toMSecsSinceEpoch()) {
        QJsonObject answer;
        try {
            answer = co_await social::InstagramClient(m_transport).refreshAccessToken(session.accessToken);
        } catch (const SocialRequestError& error) {
            throwInstagramRenewalFailure(error);
        }
        stopIfCancelled(cancellation);
        // The new lifetime runs from the answer, not from the asking: a slow answer must not
        // leave the stored expiry earlier than the platform's.
        const QDateTime answered = m_clock->now();
        const QJsonValue token = answer.value(QStringLiteral("access_token"));
        const QJsonValue lifetime = answer.value(QStringLiteral("expires_in"));
        const double seconds = lifetime.toDouble();
        if (!token.isString() || !lifetime.isDouble() || seconds != std::floor(seconds) || seconds < 1
            || seconds > 31'536'000)
            throw WorkspaceError(expiredSentence);
        ManagedSocialSession renewed = session;
        renewed.accessToken = token.toString();
        renewed.expiresAt = answered.toMSecsSinceEpoch() + qint64(seconds) * 1000;
        renewed.validate(answered);
        co_return renewed;
    }
    if (!session.refreshToken || session.refreshToken->isEmpty() || !session.managedTicket
        || session.managedTicket->isEmpty())
        throw WorkspaceError(expiredSentence);
    const QJsonObject answer =
        co_await ConnectionServiceClient(m_transport).refresh(platform, *session.refreshToken, *session.managedTicket);
    stopIfCancelled(cancellation);
    const std::optional<ManagedSocialSession> renewed = ManagedSocialSession::fromJson(answer);
    if (!renewed)
        throw WorkspaceError(QStringLiteral("The connection service returned an unreadable session."));
    renewed->validate(m_clock->now());
    co_return *renewed;
}

std::optional<QUuid> AccountSession::revision(SocialPlatform platform) const
{
    const auto found = m_revisions.constFind(platform);
    return found == m_revisions.constEnd() ? std::nullopt : std::optional<QUuid>(*found);
}

void AccountSession::renewRevision(SocialPlatform platform)
{
    m_revisions.insert(platform, QUuid::createUuid());
    Q_EMIT revisionChanged(platform);
}

QCoro::Task<void> AccountSession::disconnect(SocialPlatform platform)
{
    renewRevision(platform);
    if (const auto running = m_refreshes.value(platform))
        running->cancellation.cancel();
    co_await social_account_keychain::removeItem(m_secrets, rawValue(platform));
}

QCoro::Task<std::optional<QString>> AccountSession::xReadToken()
{
    const bool bearerSaved = co_await providers::isProviderKeySaved(m_secrets, ProviderKey::x);
    if (bearerSaved)
        co_return co_await providers::readProviderKey(m_secrets, ProviderKey::x);
    const std::optional<ManagedSocialAccount> connected = co_await social_account_keychain::savedAccount(m_secrets, SocialPlatform::x);
    if (!connected)
        co_return std::nullopt;
    const ManagedSocialAccount account = co_await authorized(SocialPlatform::x);
    co_return account.session.accessToken;
}

social::XReadToken AccountSession::xReadTokenSource()
{
    return [this]() { return xReadToken(); };
}

} // namespace quillmere::accounts
