/*
 * Reads, writes and deletes secrets through qtkeychain jobs, and finds out whether an item exists
 * by searching the Secret Service over D-Bus directly. The job methods share one path: build a
 * job, set its key, await `run`, then turn its error status into a result or a SecretStoreError.
 * `isStored` keeps its answers for a short time in m_presence, which `write` and `remove` clear
 * around their own jobs.
 */
#include "platform/secrets/SecretStore.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <qt6keychain/keychain.h>

#include <memory>

namespace quillmere {

namespace {

// Jobs delete themselves by default; these are owned here so they outlive the await.
template <typename Job>
QCoro::Task<void> run(Job& job)
{
    job.setAutoDelete(false);
    // Never qtkeychain's plaintext settings file: without a keyring the job fails instead.
    job.setInsecureFallback(false);
    // The wait is set up before the job starts, so an early `finished` is not missed.
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

// qtkeychain's own status codes, so callers tell a missing keyring from one that failed.
constexpr int noBackendAvailable = 5;
constexpr int otherError = 7;
constexpr int searchTimeoutMs = 5000;

using ItemPaths = QList<QDBusObjectPath>;

} // namespace

QCoro::Task<std::optional<QByteArray>> KeyringSecretStore::read(QString service, QString account)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(account);
    co_await run(*job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(int(job->error()), job->errorString());
    co_return job->binaryData();
}

// The parameters are taken by value so that the coroutine holds its own copies: service and
// account are needed again after the await.
QCoro::Task<void> KeyringSecretStore::write(QString service, QString account, QByteArray data)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(account);
    job->setBinaryData(data);
    m_presence.remove({service, account});
    co_await run(*job);
    // Dropped a second time because `isStored` may run during the await and cache what it found
    // before the write took effect. This comes before the error check, so a failed write leaves no
    // cached answer either.
    m_presence.remove({service, account});
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(int(job->error()), job->errorString());
}

QCoro::Task<void> KeyringSecretStore::remove(QString service, QString account)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    job->setKey(account);
    m_presence.remove({service, account});
    co_await run(*job);
    m_presence.remove({service, account});
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecretStoreError(int(job->error()), job->errorString());
}

QCoro::Task<bool> KeyringSecretStore::isStored(QString service, QString account)
{
    const QPair<QString, QString> item{service, account};
    const auto cached = m_presence.constFind(item);
    if (cached != m_presence.cend() && !cached->fresh.hasExpired())
        co_return cached->stored;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        throw SecretStoreError(noBackendAvailable, QStringLiteral("No session bus is running to reach the keyring."));
    // QtDBus can only marshal the attribute map and demarshal the path lists once their types are
    // registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    qDBusRegisterMetaType<ItemPaths>();
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}};
    search << QVariant::fromValue(attributes);
    QDBusPendingReply<ItemPaths, ItemPaths> reply = bus.asyncCall(search, searchTimeoutMs);
    co_await reply;
    if (reply.isError()) {
        const QDBusError::ErrorType type = reply.error().type();
        // These three errors mean that nothing was there to answer, and give code 5. Any other,
        // such as a search that runs past its 5000 ms, gives code 7.
        const bool absent = type == QDBusError::ServiceUnknown || type == QDBusError::NoServer || type == QDBusError::Disconnected;
        throw SecretStoreError(absent ? noBackendAvailable : otherError, reply.error().message());
    }
    // Unlocked and locked matches alike: a locked item is still a saved one.
    const bool stored = !reply.argumentAt<0>().isEmpty() || !reply.argumentAt<1>().isEmpty();
    // Inserted by key, since the hash may have changed during the await. The time counts from the
    // reply: an answer arriving 300 ms after the call is reused until 2300 ms. A failed search has
    // thrown by now and is not cached.
    m_presence.insert(item, {stored, QDeadlineTimer(presenceCacheTime)});
    co_return stored;
}

} // namespace quillmere
