#include "app/CommandModes.h"

#include "workspace/WorkspaceLocation.h"
#include "agents/AgentServer.h"
#include "platform/http/HttpClient.h"
#include "platform/launch/LaunchAgent.h"
#include "platform/notifications/Notifications.h"
#include "platform/jobs/JobClock.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/preferences/Preferences.h"
#include "platform/process/ProcessRunner.h"
#include "platform/secrets/SecretStore.h"
#include "backup/DailyBackup.h"
#include "backup/WorkspaceMigration.h"
#include "companion/CompanionStatus.h"
#include "companion/PublisherClaim.h"
#include "publishing/PublishingQueue.h"
#include "workspace/WorkspaceError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTimer>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <functional>
#include <langinfo.h>
#include <optional>
#include <unistd.h>

namespace quillmere {
namespace {

int fail(const QString& message)
{
    writeLine(stderr, message);
    return 1;
}

int runAgentServer(const CommandLine& line, std::shared_ptr<const WallClock> clock)
{
    const QString folder = DailyBackup::directory();
    // Checked before anything opens the workspace, so an agent never creates a folder or database.
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("workspace.sqlite"))))
        throw WorkspaceError(QStringLiteral("Open Quillmere before connecting your agent."));

    // An agent that stops reading must not end the server: a lost answer is ignored.
    std::signal(SIGPIPE, SIG_IGN);
    KeyringSecretStore keyring;
    agents::AgentServerSetup setup;
    if (!line.chatProjectID.isEmpty())
        setup.chatProjectID = line.chatProjectID;
    if (!line.writeFile.isEmpty())
        setup.writingRequestFile = line.writeFile;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        setup.credentialEnvironment.insert(name, environment.value(name));
    setup.secrets = &keyring;
    HttpClient http(ServiceEndpoints::fromEnvironment());
    setup.http = &http;
    Preferences preferences;
    setup.preferences = &preferences;
    setup.wallClock = std::move(clock);
    publishing::PublishingQueue lanes(KeyGate(std::make_shared<SteadyJobClock>()));
    setup.publishingQueue = &lanes;
    // A scheduled post the agent publishes is claimed in the phone's schedule like the window's.
    companion::CompanionStatus companionStatus;
    setup.companionClaims = [&companionStatus](Workspace& workspace) {
        return companion::publisherClaim(workspace, companionStatus);
    };
    // The server opens the workspace itself, beside the handshake, so the handshake never waits for it.
    agents::AgentServer server(folder, std::move(setup));

    std::optional<QCoro::Task<void>> serving;
    // Started from the running loop, so that input which ends at once still quits it.
    QTimer::singleShot(0, [&] {
        serving.emplace([&]() -> QCoro::Task<void> {
            int status = 0;
            try {
                co_await server.run(STDIN_FILENO, STDOUT_FILENO);
            } catch (const std::exception& error) {
                // An error that ends the server, such as a workspace that cannot open, fails the process.
                writeLine(stderr, errorDescription(error));
                status = 1;
            }
            QCoreApplication::exit(status);
        }());
    });
    return QCoreApplication::exec();
}

// Runs `body` on the event loop and answers its exit status; its failure is written to standard
// error and gives 1.
int runOnLoop(std::function<QCoro::Task<int>()> body)
{
    std::optional<QCoro::Task<void>> running;
    QTimer::singleShot(0, [&] {
        running.emplace([&]() -> QCoro::Task<void> {
            int status = 1;
            try {
                status = co_await body();
            } catch (const std::exception& error) {
                writeLine(stderr, errorDescription(error));
            }
            QCoreApplication::exit(status);
        }());
    });
    return QCoreApplication::exec();
}

// Posts the daily backup's failure as a desktop notification; 1, the failed run's status. The
// request is a named local: GCC 12 destroys a temporary built in a statement that holds a
// co_await twice when the awaited call throws (as it does without a notification service), and
// the sentence it copied was then freed while the caller still held it.
QCoro::Task<int> postBackupFailure(const QString& failure)
{
    DBusNotifications notifications;
    NotificationRequest request{QStringLiteral("Daily backup failed"), failure, QString(), QString()};
    try {
        co_await notifications.deliver(std::move(request));
    } catch (const std::exception&) {
        // No notification service: the failure is still kept in the workspace and on standard error.
    }
    co_return 1;
}

QCoro::Task<int> refreshRegistration(const QString& folder)
{
    LinuxProcessRunner processes;
    SystemdLaunchAgent agent(processes, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    const bool registered = co_await DailyBackup::refreshRegistration(folder, agent);
    writeLine(stdout, registered ? QStringLiteral("Daily backup helper re-registered.")
                                 : QStringLiteral("No change to the daily backup registration."));
    co_return 0;
}

// The timer's run: a scheduled daily backup, quiet when there is nothing to do. A failure is also
// posted as a desktop notification, since nobody watches the timer's output.
int runDailyBackup(const std::shared_ptr<const WallClock>& clock)
{
    const QString folder = DailyBackup::directory();
    QString failure;
    try {
        DailyBackup::run(folder, clock->now(), false);
        return 0;
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    writeLine(stderr, failure);
    return runOnLoop([&failure] { return postBackupFailure(failure); });
}

int runRegistrationRefresh()
{
    const QString folder = DailyBackup::directory();
    return runOnLoop([&folder] { return refreshRegistration(folder); });
}

int runStaging(const CommandLine& line, const WallClock& clock)
{
    const QStringList& paths = line.stageArguments;
    if (paths.size() != 2 || !paths[0].startsWith(QLatin1Char('/')) || !paths[1].startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("Provide absolute source and destination directories."));
    const WorkspaceMigration::Report report = WorkspaceMigration::stage(paths[0], paths[1], clock.now());
    writeLine(stdout, QStringLiteral("Migrated %1 records, %2 images and %3 videos.")
                          .arg(report.records)
                          .arg(report.images)
                          .arg(report.videos));
    return 0;
}

} // namespace

int runCommandMode(const CommandLine& line, int& argc, char** argv, std::shared_ptr<const WallClock> clock)
{
    QCoreApplication app(argc, argv);
    if (QByteArray(nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");

    if (const auto error = workspaceEnvironmentError())
        return fail(*error);

    try {
        switch (line.mode) {
        case CommandMode::DailyBackup:
            return runDailyBackup(clock);
        case CommandMode::RefreshBackupRegistration:
            return runRegistrationRefresh();
        case CommandMode::AgentServer:
            return runAgentServer(line, std::move(clock));
        case CommandMode::StageWorkspace:
            return runStaging(line, *clock);
        case CommandMode::Help:
        case CommandMode::Version:
        case CommandMode::Refused:
        case CommandMode::Window:
            break;
        }
    } catch (const std::exception& error) {
        return fail(errorDescription(error));
    }
    return 1;
}

} // namespace quillmere
