#include "app/CommandModes.h"

#include "app/WorkspaceLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <clocale>
#include <cstdio>
#include <langinfo.h>

namespace quillmere {
namespace {

struct ModeFailure {
    QString message;
};

int fail(const QString& message)
{
    writeLine(stderr, message);
    return 1;
}

int runAgentServer(const CommandLine& line)
{
    const QString folder = defaultWorkspaceDirectory();
    // Checked before anything opens the workspace, so an agent never creates a folder or database.
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("workspace.sqlite"))))
        return fail(QStringLiteral("Open Quillmere before connecting your agent."));
    return fail(QStringLiteral("This build has no agent server yet."));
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

    switch (line.mode) {
    case CommandMode::DailyBackup:
        return fail(QStringLiteral("This build has no daily backup yet."));
    case CommandMode::RefreshBackupRegistration:
        return fail(QStringLiteral("This build has no daily backup helper yet."));
    case CommandMode::AgentServer:
        return runAgentServer(line);
    case CommandMode::StageWorkspace:
        return runStaging(line);
    case CommandMode::Window:
        break;
    }
    return 1;
}

} // namespace quillmere
