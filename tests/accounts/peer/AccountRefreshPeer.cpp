// Another process of the program asking for an authorised account, driven by the account tests:
//   account_refresh_peer <lock folder> <platform>
// reads the system keyring, sends its calls where QUILLMERE_ENDPOINTS says, and prints "ok" or the
// failure's sentence (never a token).
#include "accounts/AccountSession.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/SecretStore.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quillmere;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const std::optional<SocialPlatform> platform = fromRaw<SocialPlatform>(QString::fromUtf8(argv[2]));
    if (!platform)
        return 2;
    KeyringSecretStore keyring;
    HttpClient http(ServiceEndpoints::fromEnvironment());
    accounts::AccountSession session(keyring, SocialTransport(http), systemWallClock(), QString::fromLocal8Bit(argv[1]));
    int status = 1;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await session.authorized(*platform);
            std::fputs("ok\n", stdout);
            status = 0;
        } catch (const std::exception& error) {
            std::printf("failed %s\n", errorDescription(error).toUtf8().constData());
        }
        std::fflush(stdout);
        QCoreApplication::exit(status);
    };
    QCoro::connect(run(), &app, [] {});
    app.exec();
    return status;
}
