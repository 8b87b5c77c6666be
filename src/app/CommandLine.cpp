#include "app/CommandLine.h"

namespace quillmere {

CommandLine parseCommandLine(const QStringList& arguments)
{
    const QStringList rest = arguments.mid(1);
    CommandLine line;
    if (rest == QStringList{QStringLiteral("--daily-backup")}) {
        line.mode = CommandMode::DailyBackup;
    } else if (rest == QStringList{QStringLiteral("--refresh-daily-backup-registration")}) {
        line.mode = CommandMode::RefreshBackupRegistration;
    } else if (rest == QStringList{QStringLiteral("--mcp")}) {
        line.mode = CommandMode::AgentServer;
    } else if (rest.size() == 2 && rest[0] == QLatin1String("--mcp-chat")) {
        line.mode = CommandMode::AgentServer;
        line.chatProjectID = rest[1];
    } else if (rest.size() == 2 && rest[0] == QLatin1String("--mcp-write")) {
        line.mode = CommandMode::AgentServer;
        line.writeFile = rest[1];
    } else if (!rest.isEmpty() && rest[0] == QLatin1String("--stage-workspace")) {
        line.mode = CommandMode::StageWorkspace;
        line.stageArguments = rest.mid(1);
    }
    return line;
}

CommandLine parseCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parseCommandLine(arguments);
}

} // namespace quillmere
