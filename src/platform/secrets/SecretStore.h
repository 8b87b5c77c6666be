#pragma once
// Secrets live in the system keyring (Secret Service / KWallet through qtkeychain) and nowhere else.
// Feature code talks to this interface; tests use the in-memory one in tests/support/fakes.

#include "base/Error.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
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

} // namespace quillmere
