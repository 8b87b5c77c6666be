#pragma once
// Secrets live in the system keyring (Secret Service / KWallet through qtkeychain) and nowhere else.
// Feature code talks to this interface; tests use the in-memory store.

#include "base/Error.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>

#include <exception>
#include <optional>

namespace quillmere {

// A keyring that refused or failed. `code` is the keyring's own status, for messages that show it.
class SecretStoreError : public Error {
public:
    SecretStoreError(int code, QString message)
        : Error(std::move(message), code)
    {
    }
    int code() const { return *errorCode(); }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Nothing when no item exists for the service and account.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) = 0;
    virtual QCoro::Task<void> write(QString service, QString account, QByteArray data) = 0;
    // Removing an item that does not exist succeeds.
    virtual QCoro::Task<void> remove(QString service, QString account) = 0;
};

class KeyringSecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<void> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<void> remove(QString service, QString account) override;
};

class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<void> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<void> remove(QString service, QString account) override;

    // Makes every following operation fail with this keyring status (0 clears it).
    void failWith(int code) { m_failure = code; }
    int reads() const { return m_reads; }

private:
    QHash<QPair<QString, QString>, QByteArray> m_items;
    int m_failure = 0;
    int m_reads = 0;
};

} // namespace quillmere
