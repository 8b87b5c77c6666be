#pragma once
// What the end-to-end tests of the built program share when it posts to TLS fakes: the X and
// LinkedIn connections in the test keyring, good for a day, and the endpoints file
// (QUILLMERE_ENDPOINTS) that sends the fakes' hosts to them and trusts their test authority.

#include "accounts/ManagedSocialAccount.h"
#include "base/Json.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeSocialService.h"
#include "support/fakes/FakeXService.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <initializer_list>

namespace quillmere::test {

// Stores an X connection made with the writer's own app and a LinkedIn connection (member "abc");
// false when no keyring answers (outside scripts/run-tests.sh).
inline bool storeEndToEndAccounts(SecretStore& keyring)
{
    const qint64 dayAhead = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
    ManagedSocialAccount xAccount = fakeXAccount();
    xAccount.session.expiresAt = dayAhead;
    ManagedSocialAccount liAccount;
    liAccount.id = QStringLiteral("abc");
    liAccount.name = QStringLiteral("Writer");
    liAccount.connectedAt = QStringLiteral("2026-01-01T00:00:00.000Z");
    liAccount.session.accessToken = QStringLiteral("li-token");
    liAccount.session.expiresAt = dayAhead;
    const QString service = QString::fromLatin1(social_account_keychain::service);
    try {
        await(keyring.write(service, QStringLiteral("x"), json::write(xAccount.toJson())));
        await(keyring.write(service, QStringLiteral("linkedin"), json::write(liAccount.toJson())));
    } catch (const SecretStoreError&) {
        return false;
    }
    return true;
}

inline void removeEndToEndAccounts(SecretStore& keyring)
{
    const QString service = QString::fromLatin1(social_account_keychain::service);
    for (const QString& key : {QStringLiteral("x"), QStringLiteral("linkedin")}) {
        try {
            await(keyring.remove(service, key));
        } catch (const std::exception&) {
        }
    }
}

// Writes the endpoints file at `path` for the fakes; false when it cannot be written.
inline bool writeEndpoints(const QString& path, std::initializer_list<const FakeSocialService*> fakes)
{
    QJsonObject hosts;
    QByteArray pem;
    for (const FakeSocialService* fake : fakes) {
        hosts.insert(fake->host(), fake->endpoints().targetFor(fake->host())->toString());
        for (const QSslCertificate& authority : fake->authority())
            pem += authority.toPem();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("hosts"), hosts},
                                         {QStringLiteral("settings"),
                                          QJsonObject{{QStringLiteral("loopbackAuthorities"), QString::fromLatin1(pem)}}}})
                   .toJson());
    return true;
}

} // namespace quillmere::test
