#pragma once
// Secrets live in the system keyring (Secret Service / KWallet through qtkeychain) and nowhere else.
// Feature code talks to this interface; tests use the in-memory one in tests/support/fakes. Asking
// whether an item exists never reads its secret: the keyring is searched by the item's attributes.

#include "base/Error.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QPair>
#include <QString>

#include <chrono>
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
    // Whether an item exists, locked or not, without reading (or unlocking) its secret. Throws
    // SecretStoreError when no keyring answers.
    virtual QCoro::Task<bool> isStored(QString service, QString account) = 0;
};

class KeyringSecretStore final : public SecretStore {
public:
    // How long an answer of isStored is reused; writes and removals through this store drop it at once.
    static constexpr std::chrono::milliseconds presenceCacheTime{2000};

    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<void> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<void> remove(QString service, QString account) override;
    // Asks the Secret Service (SearchItems over the session bus) for an item with the attributes
    // qtkeychain gives it: "server" = service, "user" = account. Items that qtkeychain keeps in
    // KWallet through its own interface (a Plasma desktop) are not found this way.
    QCoro::Task<bool> isStored(QString service, QString account) override;

private:
    struct Presence {
        bool stored = false;
        QDeadlineTimer fresh;
    };
    QHash<QPair<QString, QString>, Presence> m_presence;
};

} // namespace quillmere
