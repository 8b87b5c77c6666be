#include "accounts/XReadToken.h"

#include "accounts/ManagedSocialAccount.h"
#include "platform/secrets/SecretStore.h"
#include "providers/ProviderKey.h"

namespace quillmere::accounts {

social::XReadToken keyringXReadToken(SecretStore* keyring)
{
    return [keyring]() -> QCoro::Task<std::optional<QString>> {
        if (!keyring)
            co_return std::nullopt;
        std::optional<QByteArray> bearer;
        try {
            bearer = co_await keyring->read(QString::fromLatin1(providers::providerKeyService), rawValue(ProviderKey::x));
        } catch (const SecretStoreError& error) {
            providers::keyringFailed(error, QStringLiteral("The desktop keyring could not read the X bearer token (status %1)."));
        }
        if (bearer && !bearer->isEmpty())
            co_return QString::fromUtf8(*bearer);
        const QString platform = QStringLiteral("x");
        const std::optional<ManagedSocialAccount> connected = co_await social_account_keychain::savedAccount(*keyring, platform);
        if (connected)
            co_return connected->session.accessToken;
        co_return std::nullopt;
    };
}

} // namespace quillmere::accounts
