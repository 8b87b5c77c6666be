#include "support/fakes/MemorySecretStore.h"

namespace quillmere {

QCoro::Task<std::optional<QByteArray>> MemorySecretStore::read(QString service, QString account)
{
    ++m_reads;
    if (m_failure != 0)
        throw SecretStoreError(m_failure, QStringLiteral("The keyring refused access."));
    const auto it = m_items.constFind({service, account});
    if (it == m_items.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecretStore::write(QString service, QString account, QByteArray data)
{
    if (m_failure != 0)
        throw SecretStoreError(m_failure, QStringLiteral("The keyring refused access."));
    m_items.insert({service, account}, data);
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString service, QString account)
{
    if (m_failure != 0)
        throw SecretStoreError(m_failure, QStringLiteral("The keyring refused access."));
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
