#pragma once
// What the account tests share: an in-memory keyring, a wall clock the test sets, the fake
// platform APIs and connection service on 127.0.0.1 behind one HTTP client, and the account
// session over all of them.

#include "accounts/AccountSession.h"
#include "accounts/ManagedSocialAccount.h"
#include "base/Json.h"
#include "platform/http/HttpClient.h"
#include "support/fakes/FakeConnectionService.h"
#include "support/fakes/FakeInstagramService.h"
#include "support/fakes/FakeLinkedInService.h"
#include "support/fakes/FakeRedditService.h"
#include "support/fakes/FakeTikTokService.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/FakeXService.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace quillmere::test {

// A host map that sends every fake's host to it.
inline ServiceEndpoints endpointsOf(std::initializer_list<const FakeSocialService*> fakes)
{
    QJsonObject hosts;
    for (const FakeSocialService* fake : fakes)
        hosts.insert(fake->host(), fake->endpoints().targetFor(fake->host())->toString());
    return ServiceEndpoints::fromJson(QJsonDocument(QJsonObject{{QStringLiteral("hosts"), hosts}}).toJson());
}

// A connection of `platform` good until `expiresAt`, made through the connection service.
inline ManagedSocialAccount managedAccount(const QString& id, qint64 expiresAt, const QString& token = QStringLiteral("access-1"))
{
    ManagedSocialAccount account;
    account.session.accessToken = token;
    account.session.refreshToken = QStringLiteral("refresh-1");
    account.session.managedTicket = QStringLiteral("ticket-1");
    account.session.expiresAt = expiresAt;
    account.id = id;
    account.name = QStringLiteral("Ada Quill");
    account.username = QStringLiteral("adaquill");
    account.connectedAt = QStringLiteral("2025-12-01T09:00:00.000Z");
    return account;
}

// Answers with the fixture file (a path under tests/fixtures/) after `delay`, so that whatever the
// test does meanwhile happens while the call is in flight.
inline FakeHttpServer::Handler lateFixture(const QString& fixture, std::chrono::milliseconds delay)
{
    QFile file(qEnvironmentVariable("QUILLMERE_TEST_DATA") + QLatin1Char('/') + fixture);
    file.open(QIODevice::ReadOnly);
    return [body = file.readAll(), delay](const RecordedRequest&) {
        FakeResponse response = answer(200, body);
        response.delay = delay;
        return response;
    };
}

// The browser's part in an X sign-in that returns to the loopback listener: once the event loop
// turns, it sends the listener the return of the sign-in address `address` with code `code`.
inline void returnToLoopback(const QUrl& address, const QByteArray& code)
{
    const QString state = QUrlQuery(address).queryItemValue(QStringLiteral("state"));
    QTimer::singleShot(0, [state, code] {
        auto* socket = new QTcpSocket;
        socket->connectToHost(QHostAddress::LocalHost, 43821);
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, state, code] {
            socket->write("GET /oauth/x?state=" + state.toUtf8() + "&code=" + code
                          + " HTTP/1.1\r\nHost: 127.0.0.1:43821\r\n\r\n");
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
}

class AccountsTest : public ::testing::Test {
protected:
    AccountsTest()
        : http(endpointsOf({&connection, &x, &linkedin, &instagram, &reddit, &tiktok}))
        , session(keyring, SocialTransport(http), clock, lockFolder.path())
    {
    }

    qint64 nowMs() const { return clock->now().toMSecsSinceEpoch(); }
    // The time `seconds` from now, in milliseconds.
    qint64 in(qint64 seconds) const { return nowMs() + seconds * 1000; }

    void save(SocialPlatform platform, const ManagedSocialAccount& account)
    {
        await(keyring.write(QString::fromLatin1(social_account_keychain::service), rawValue(platform),
                            json::write(account.toJson())));
    }
    void saveRaw(const QString& key, const QByteArray& data)
    {
        await(keyring.write(QString::fromLatin1(social_account_keychain::service), key, data));
    }
    std::optional<ManagedSocialAccount> stored(SocialPlatform platform)
    {
        return await(social_account_keychain::readAccount(keyring, platform));
    }
    // Requests the fake saw on `path`.
    static int seen(const FakeSocialService& fake, const QString& path)
    {
        int count = 0;
        for (const RecordedRequest& request : fake.requests())
            count += request.path == path;
        return count;
    }

    MemorySecretStore keyring;
    std::shared_ptr<FakeWallClock> clock = std::make_shared<FakeWallClock>();
    TempFolder lockFolder;
    FakeConnectionService connection;
    FakeXService x;
    FakeLinkedInService linkedin;
    FakeInstagramService instagram;
    FakeRedditService reddit;
    FakeTikTokService tiktok;
    HttpClient http;
    accounts::AccountSession session;
};

} // namespace quillmere::test
