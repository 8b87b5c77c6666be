// Two processes of the program (the window and an agent server) refreshing the same connection at
// once, through the real keyring the test run provides: one refresh reaches the service, and the
// pair left in the keyring is the one the service handed out last.
#include "AccountsFixture.h"

#include "platform/secrets/SecretStore.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <atomic>

using namespace quillmere;
using namespace quillmere::test;

TEST(RefreshAcrossProcesses, OneProcessRefreshesAndTheOtherTakesItsPair)
{
    KeyringSecretStore keyring;
    const QString service = QString::fromLatin1(social_account_keychain::service);
    const qint64 soon = QDateTime::currentMSecsSinceEpoch() + 20'000;
    try {
        await(keyring.write(service, "linkedin", json::write(managedAccount("m1", soon).toJson())));
    } catch (const SecretStoreError&) {
        GTEST_SKIP() << "no keyring answers outside scripts/run-tests.sh";
    }

    // The service rotates the refresh token: the old one works once, then is refused.
    FakeConnectionService connection;
    QFile fixture(qEnvironmentVariable("QUILLMERE_TEST_DATA") + "/connection-service/refresh.json");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    auto used = std::make_shared<std::atomic<bool>>(false);
    connection.on("POST", "/api/desktop/connect/refresh", [body = fixture.readAll(), used](const RecordedRequest& request) {
        const bool first = json::parseObject(request.body)->value("refreshToken") == QJsonValue("refresh-1")
            && !used->exchange(true);
        FakeResponse response = first ? answer(200, body) : answer(400, R"({"error": {"code": "invalid_grant"}})");
        response.delay = std::chrono::milliseconds(400);
        return response;
    });
    TempFolder folder;
    QFile endpoints(folder.file("endpoints.json"));
    ASSERT_TRUE(endpoints.open(QIODevice::WriteOnly));
    endpoints.write(QJsonDocument(QJsonObject{{"hosts", QJsonObject{{connection.host(),
        connection.endpoints().targetFor(connection.host())->toString()}}}}).toJson());
    endpoints.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILLMERE_ENDPOINTS", endpoints.fileName());
    QProcess window, agentServer;
    for (QProcess* peer : {&window, &agentServer}) {
        peer->setProcessEnvironment(environment);
        peer->start(quillmere::test::besideTest(ACCOUNT_REFRESH_PEER), {folder.path(), "linkedin"});
    }
    for (QProcess* peer : {&window, &agentServer}) {
        ASSERT_TRUE(peer->waitForFinished(30'000));
        EXPECT_EQ(peer->readAllStandardOutput(), "ok\n");
        EXPECT_EQ(peer->exitCode(), 0);
    }

    EXPECT_EQ(connection.requests().size(), 1u);
    const auto stored = await(social_account_keychain::readAccount(keyring, SocialPlatform::linkedin));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->session.refreshToken, QStringLiteral("li-refresh-rotated"));
    EXPECT_EQ(stored->session.accessToken, QStringLiteral("li-access-rotated"));
    await(keyring.remove(service, "linkedin"));
}
