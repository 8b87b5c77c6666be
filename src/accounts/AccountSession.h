#pragma once
// The one place a bearer token for a social platform comes from. authorized() hands the saved
// account of a platform with an access token good for the call, refreshing it first when it is
// about to run out: one refresh per platform at a time in this process (every caller that arrives
// meanwhile waits for the same one), and one across the processes of this user (the window and
// an agent server) through a lock file, under which the keyring is read again before refreshing,
// so a refresh token the service already rotated away is never sent. A refresh that a connect
// attempt or a disconnect overtook (the platform's connection revision changed) writes nothing.

#include "accounts/ManagedSocialAccount.h"
#include "accounts/oauth/DeveloperOAuth.h"
#include "base/CancellationToken.h"
#include "base/Error.h"
#include "base/WallClock.h"
#include "social/SocialTransport.h"
#include "social/x/XPostLookup.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class SecretStore;
}

namespace quillmere::accounts {

// Work on a connection that a disconnect or a new connect attempt overtook: it carries no sentence.
class ConnectionChanged : public Error {
public:
    ConnectionChanged()
        : Error(QString())
    {
    }
};

// An own developer app's token request: posts `fields` to the platform's token endpoint with the
// app's credentials (`configuration` is the saved developer app) and reads the answer, keeping
// what `old` has where the answer leaves it out.
using DeveloperTokenRequest = std::function<QCoro::Task<ManagedSocialSession>(
    SocialPlatform platform, DeveloperOAuthConfiguration configuration, QMap<QString, QString> fields,
    ManagedSocialSession old)>;

// The program's token request: DeveloperOAuth::token over `transport`, timed by `clock` (none: the
// computer's clock).
DeveloperTokenRequest developerTokenRequest(SocialTransport transport, std::shared_ptr<const WallClock> clock);

class AccountSession final : public QObject {
    Q_OBJECT
public:
    // How long before its expiry a token is refreshed: a week for Instagram, a minute elsewhere.
    static std::chrono::seconds refreshMargin(SocialPlatform platform);
    // The longest wait for another process's refresh of the same platform.
    static constexpr std::chrono::seconds lockWait{90};

    // `lockFolder` holds the lock files; the program gives defaultLockFolder().
    AccountSession(SecretStore& secrets, SocialTransport transport, std::shared_ptr<const WallClock> clock,
                   QString lockFolder, QObject* parent = nullptr);
    ~AccountSession() override;

    // This user's runtime folder, shared by every process of the program and gone at logout.
    static QString defaultLockFolder();

    SecretStore& secrets() const { return m_secrets; }
    const std::shared_ptr<const WallClock>& clock() const { return m_clock; }

    void setDeveloperTokenRequest(DeveloperTokenRequest request) { m_developerToken = std::move(request); }

    // The saved account with a usable access token. Throws the platform's "connect first" sentence,
    // the refresh's failure (an Instagram renewal that Instagram refuses asks to reconnect
    // Instagram), the keyring's sentence, or ConnectionChanged.
    QCoro::Task<ManagedSocialAccount> authorized(SocialPlatform platform);

    // The token for reading X: the saved X bearer token, else the connected X account's (refreshed
    // when needed), else none.
    QCoro::Task<std::optional<QString>> xReadToken();
    // xReadToken() as the X post lookup takes it; this session must outlive it.
    social::XReadToken xReadTokenSource();

    // The platform's connection revision; none until its first connect attempt or disconnect.
    std::optional<QUuid> revision(SocialPlatform platform) const;
    // A connect attempt begins: whatever refresh is running will not write.
    void renewRevision(SocialPlatform platform);
    // The keyring side of a disconnect: a new revision, the running refresh cancelled, the item removed.
    QCoro::Task<void> disconnect(SocialPlatform platform);
    bool isRefreshing(SocialPlatform platform) const { return m_refreshes.contains(platform); }

Q_SIGNALS:
    void revisionChanged(quillmere::SocialPlatform platform);

private:
    struct Flight;

    QCoro::Task<void> runRefresh(std::shared_ptr<Flight> flight, SocialPlatform platform,
                                 std::optional<QUuid> startRevision);
    QCoro::Task<ManagedSocialAccount> refreshUnderLock(SocialPlatform platform, std::optional<QUuid> startRevision,
                                                       CancellationToken cancellation);
    QCoro::Task<ManagedSocialSession> refreshSession(ManagedSocialSession session, SocialPlatform platform,
                                                     CancellationToken cancellation);
    QCoro::Task<ManagedSocialSession> refreshOwnApp(ManagedSocialSession session, SocialPlatform platform,
                                                    CancellationToken cancellation);
    static QCoro::Task<ManagedSocialAccount> await(std::shared_ptr<Flight> flight);
    bool fresh(const ManagedSocialAccount& account, SocialPlatform platform) const;
    void throwIfOvertaken(SocialPlatform platform, const std::optional<QUuid>& startRevision,
                          const CancellationToken& cancellation) const;

    SecretStore& m_secrets;
    SocialTransport m_transport;
    std::shared_ptr<const WallClock> m_clock;
    QString m_lockFolder;
    DeveloperTokenRequest m_developerToken;
    QMap<SocialPlatform, std::shared_ptr<Flight>> m_refreshes;
    QMap<SocialPlatform, QUuid> m_revisions;
    // False once this session is gone, for the refreshes that resume after it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The sentence of a platform with no saved account.
QString connectFirstSentence(SocialPlatform platform);

} // namespace quillmere::accounts
