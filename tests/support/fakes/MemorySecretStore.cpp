/*
 * Answers keyring calls from a hash keyed by service and account. Each operation checks the set
 * failure before it touches the hash, and reads and writes wait out their delay only afterwards.
 */
#include "support/fakes/MemorySecretStore.h"

#include <QCoro/QCoroTimer>

namespace quillmere {

QCoro::Task<std::optional<QByteArray>> MemorySecretStore::read(QString service, QString account)
{
    // Counted before the failure check, so refused reads count too; write() counts only what it
    // stored.
    ++m_reads;
    if (m_failure != 0)
        throw SecretStoreError(m_failure, QStringLiteral("The keyring refused access."));
    const auto it = m_items.constFind({service, account});
    // Copied before the wait: a write or removal during the delay could otherwise change the
    // answer or leave the iterator dangling.
    const std::optional<QByteArray> found = it == m_items.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    if (m_readDelay.count() > 0)
        co_await QCoro::sleepFor(m_readDelay);
    co_return found;
}

QCoro::Task<void> MemorySecretStore::write(QString service, QString account, QByteArray data)
{
    if (m_failure != 0)
        throw SecretStoreError(m_failure, QStringLiteral("The keyring refused access."));
    m_items.insert({service, account}, data);
    ++m_writes;
    if (m_writeDelay.count() > 0)
        co_await QCoro::sleepFor(m_writeDelay);
}

QCoro::Task<void> MemorySecretStore::remove(QString service, QString account)
{
    if (m_failure != 0)
        throw SecretStoreError(m_failure, QStringLiteral("The keyring refused access."));
    // Removing an item that isn't there succeeds as well.
    m_items.remove({service, account});
    co_return;
}

QCoro::Task<bool> MemorySecretStore::isStored(QString service, QString account)
{
    ++m_lookups;
    if (m_failure != 0)
        throw SecretStoreError(m_failure, QStringLiteral("The keyring refused access."));
    co_return m_items.contains({service, account});
}

} // namespace quillmere
