// The world the accessibility walk drives the built program in: a workspace seeded as the walks
// expect (AccessibilityWorld.h); an X account in the run's private keyring; Substack connected
// against a fake Substack over TLS on 127.0.0.1, the writer's publication chosen in the workspace
// (the program, on a test workspace, keeps its own Substack sign-in in memory and so starts signed
// out: the sends are walked in a window of its own, AccessibilityWindow.cpp); and a backup ZIP of
// the workspace for the restore review. It prints "ready" and the endpoints file once all is in
// place, serves until its standard input closes, then takes the X account out of the keyring again.
// Arguments: the scratch folder (the workspace goes to its "workspace" folder).

#include "../../newsletters/FakeSubstack.h"
#include "AccessibilityWorld.h"

#include "app/AppServices.h"
#include "backup/WorkspaceArchive.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/secrets/SecretStore.h"
#include "support/SocialEndToEnd.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

using namespace quillmere;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fputs("usage: accessibility_harness SCRATCH\n", stderr);
        return 2;
    }
    const QDir scratch(app.arguments()[1]);
    const QString folder = scratch.filePath(QStringLiteral("workspace"));
    QDir().mkpath(folder);

    test::FakeSubstack substack;
    const QString endpoints = scratch.filePath(QStringLiteral("endpoints.json"));
    {
        const QString pem = QString::fromLatin1(substack.server.authority().constFirst().toPem());
        QJsonObject hosts;
        for (const QString& host : {QStringLiteral("substack.com"), QStringLiteral("*.substack.com")})
            hosts.insert(host, substack.server.target());
        QFile file(endpoints);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QJsonDocument(QJsonObject{{"hosts", hosts}, {"settings", QJsonObject{{"loopbackAuthorities", pem}}}}).toJson());
    }

    KeyringSecretStore keyring;
    if (!test::storeEndToEndAccounts(keyring)) {
        std::fputs("no keyring answers: run under scripts/run-tests.sh\n", stderr);
        return 1;
    }
    try {
        Workspace workspace(folder);
        test::seedAccessibilityWorld(workspace);
        AppServices::Platform platform;
        platform.http = std::make_unique<HttpClient>(ServiceEndpoints::fromFile(endpoints));
        AppServices services(std::move(platform));
        const newsletters::Substack service(workspace, services.newsletterStatus(), services.substackSession(),
                                            services.newsletterBodies());
        test::await(services.substackSession().signedIn({{"substack.sid", "s3cret", ".substack.com", "/", std::nullopt}}));
        test::await(service.connect());
        service.select(QStringLiteral("77"));
        // A backup of the workspace as it now stands, for the restore review.
        test::await(WorkspaceArchive::exportWorkspace(workspace, scratch.filePath(QStringLiteral("backup.zip"))));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", errorDescription(error).toUtf8().constData());
        test::removeEndToEndAccounts(keyring);
        return 1;
    }
    std::printf("ready %s\n", endpoints.toUtf8().constData());
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    std::printf("issues-sent %d\n", substack.issuesSent());
    test::removeEndToEndAccounts(keyring);
    return 0;
}
