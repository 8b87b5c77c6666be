#include "app/CommandModes.h"

#include "workspace/WorkspaceLocation.h"
#include "backup/DailyBackup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <clocale>
#include <cstdio>
#include <langinfo.h>

namespace quillmere {
namespace {

int fail(const QString& message)
{
    writeLine(stderr, message);
    return 1;
}

int runAgentServer(const CommandLine& /*line*/)
{
    const QString folder = DailyBackup::directory();
    // Checked before anything opens the workspace, so an agent never creates a folder or database.
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("workspace.sqlite"))))
        throw WorkspaceError(QStringLiteral("Open Quillmere before connecting your agent."));
    Workspace workspace(folder);
    if (workspace.startupError())
        throw WorkspaceError(*workspace.startupError());
    throw WorkspaceError(QStringLiteral("This build has no agent server yet."));
}

int runStaging(const CommandLine& line)
{
    const QStringList& paths = line.stageArguments;
    if (paths.size() != 2 || !paths[0].startsWith(QLatin1Char('/')) || !paths[1].startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("Provide absolute source and destination directories."));
    return fail(QStringLiteral("This build cannot stage a workspace yet."));
}

} // namespace

int runCommandMode(const CommandLine& line, int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (QByteArray(nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");

    if (const auto error = workspaceEnvironmentError())
        return fail(*error);

    try {
        switch (line.mode) {
        case CommandMode::DailyBackup:
            DailyBackup::directory();
            return fail(QStringLiteral("This build has no daily backup yet."));
        case CommandMode::RefreshBackupRegistration:
            DailyBackup::directory();
            return fail(QStringLiteral("This build has no daily backup helper yet."));
        case CommandMode::AgentServer:
            return runAgentServer(line);
        case CommandMode::StageWorkspace:
            return runStaging(line);
        case CommandMode::Window:
            break;
        }
    } catch (const std::exception& error) {
        return fail(errorDescription(error));
    }
    return 1;
}

} // namespace quillmere
