// The window of the program, made in this process over a workspace seeded as the walks expect
// (AccessibilityWorld.h) and signed in to a fake Substack over TLS on 127.0.0.1 with the writer's
// publication chosen, so that the accessibility walk can send newsletters from it: the program
// itself, on a test workspace, keeps its Substack sign-in in memory and starts signed out.
// It runs until it is told to end, then prints how many newsletters the fake Substack published.
// Arguments: the scratch folder (the workspace goes to its "workspace" folder).

#include "../../newsletters/FakeSubstack.h"
#include "AccessibilityWorld.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ServiceEndpoints.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillmere;

namespace {

int endPipe[2] = {-1, -1};

void askToEnd(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(endPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    if (app.arguments().size() != 2) {
        std::fputs("usage: accessibility_window SCRATCH\n", stderr);
        return 2;
    }
    const QDir scratch(app.arguments()[1]);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));

    // SIGTERM ends the event loop, so that the window and the fake close in order.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, endPipe) != 0)
        return 1;
    std::signal(SIGTERM, askToEnd);
    QSocketNotifier ending(endPipe[0], QSocketNotifier::Read);
    QObject::connect(&ending, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    test::FakeSubstack substack;
    test::TempFolder endpointsFolder;
    AppServices::Platform platform;
    platform.http = std::make_unique<HttpClient>(ServiceEndpoints::fromFile(substack.endpointsFile(endpointsFolder.path())));
    AppServices services(std::move(platform));
    services.http().trustAlso(substack.server.authority());
    int status = 0;
    try {
        Workspace workspace(scratch.filePath(QStringLiteral("workspace")));
        test::seedAccessibilityWorld(workspace);
        services.watch(workspace);
        const newsletters::Substack service(workspace, services.newsletterStatus(), services.substackSession(),
                                            services.newsletterBodies());
        test::await(services.substackSession().signedIn({{"substack.sid", "s3cret", ".substack.com", "/", std::nullopt}}));
        test::await(service.connect());
        service.select(QStringLiteral("77"));

        WorkspaceWindow window(workspace, services);
        window.resize(1280, 720);
        window.show();
        status = app.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", errorDescription(error).toUtf8().constData());
        return 1;
    }
    std::printf("issues-sent %d\n", substack.issuesSent());
    std::fflush(stdout);
    return status;
}
