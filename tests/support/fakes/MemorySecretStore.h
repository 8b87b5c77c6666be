#pragma once
// A secret store held in memory, for tests: it can be told to fail like a locked or missing
// keyring, and counts its reads (of secrets) apart from its presence lookups.

#include "platform/secrets/SecretStore.h"

#include <QHash>
#include <QPair>

#include <chrono>

namespace quillmere {

class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<void> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<void> remove(QString service, QString account) override;
    QCoro::Task<bool> isStored(QString service, QString account) override;

    // Makes every following operation fail with this keyring status (0 clears it).
    void failWith(int code) { m_failure = code; }
    // Reads answer after `delay` with what was stored when they were asked, as a keyring that runs
    // its jobs in order does while a later removal waits behind the read (0 answers at once).
    void answerReadsAfter(std::chrono::milliseconds delay) { m_readDelay = delay; }
    // Writes take effect when asked and answer after `delay`, so a removal asked meanwhile comes
    // after them, as in a keyring that runs its jobs in order (0 answers at once).
    void answerWritesAfter(std::chrono::milliseconds delay) { m_writeDelay = delay; }
    int reads() const { return m_reads; }
    int writes() const { return m_writes; }
    int lookups() const { return m_lookups; }

private:
    QHash<QPair<QString, QString>, QByteArray> m_items;
    int m_failure = 0;
    std::chrono::milliseconds m_readDelay{0};
    std::chrono::milliseconds m_writeDelay{0};
    int m_reads = 0;
    int m_writes = 0;
    int m_lookups = 0;
};

} // namespace quillmere
