/*
 * Turns the process's argument list into a CommandLine that names one mode and carries that mode's
 * values. The argc/argv overload only decodes the arguments and hands them to the list overload,
 * which tries the exact forms first, then the looser ones, and otherwise leaves the window as the
 * mode. The order of those branches decides what a mixed list means. A refusal travels as a
 * returned mode with its sentence in `error`, not as an exception.
 */
#include "app/CommandLine.h"

#include <array>

namespace quillmere {
namespace {

const QString chatFlag = QStringLiteral("--mcp-chat");
const QString writeFlag = QStringLiteral("--mcp-write");

// Every option the program knows, for telling an unknown one apart.
bool isKnownOption(QStringView name)
{
    // A new option belongs here as well as in the parser's branches; otherwise a list that misses
    // its exact form is refused as unknown instead of reaching the window.
    static const std::array<QString, 8> known = {
        QStringLiteral("--daily-backup"), QStringLiteral("--refresh-daily-backup-registration"),
        QStringLiteral("--mcp"),          chatFlag,
        writeFlag,                        QStringLiteral("--stage-workspace"),
        QStringLiteral("--help"),         QStringLiteral("--version"),
    };
    for (const QString& option : known) {
        if (name.compare(option, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

CommandLine refused(const QString& error)
{
    CommandLine line;
    line.mode = CommandMode::Refused;
    line.error = error;
    return line;
}

QString missingValue(const QString& flag)
{
    // Every flag but --mcp-chat gets the file path sentence, so callers pass one of the two agent
    // flags.
    return flag == chatFlag ? QStringLiteral("Give --mcp-chat a project identifier.")
                            : QStringLiteral("Give --mcp-write a file path.");
}

} // namespace

QString usageLine()
{
    return QStringLiteral("Usage: quillmere [--mcp | --mcp-chat <project> | --mcp-write <file> | --daily-backup"
                          " | --refresh-daily-backup-registration | --stage-workspace <source> <destination>"
                          " | --help | --version]");
}

QString versionLine()
{
    return QStringLiteral("Quillmere " QUILLMERE_VERSION);
}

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
    } else if ((rest.size() == 1 || (rest.size() == 2 && rest[1].isEmpty())) && (rest[0] == chatFlag || rest[0] == writeFlag)) {
        // Never widened to the whole server: an agent mode without its value is refused.
        return refused(missingValue(rest[0]));
    } else if (rest.size() == 2 && rest[0] == chatFlag) {
        line.mode = CommandMode::AgentServer;
        line.chatProjectID = rest[1];
    } else if (rest.size() == 2 && rest[0] == writeFlag) {
        line.mode = CommandMode::AgentServer;
        line.writeFile = rest[1];
    } else if (!rest.isEmpty() && rest[0] == QLatin1String("--stage-workspace")) {
        // Tested before --help and --version, so `--stage-workspace --help` is still staging, with
        // one argument.
        line.mode = CommandMode::StageWorkspace;
        line.stageArguments = rest.mid(1);
    } else if (rest.contains(QLatin1String("--help"))) {
        line.mode = CommandMode::Help;
    } else if (rest.contains(QLatin1String("--version"))) {
        line.mode = CommandMode::Version;
    } else {
        // Single-dash arguments are Qt's own window options (-platform, -style and the like).
        for (const QString& argument : rest) {
            // The lookup takes the part before `=`: `--mcp=x` is looked up as `--mcp` and passes,
            // while `--foo=x` is refused. Without a `=`, indexOf gives -1 and left(-1) keeps the
            // whole argument.
            if (argument.startsWith(QLatin1String("--")) && !isKnownOption(QStringView(argument).left(argument.indexOf(u'='))))
                return refused(QStringLiteral("Unknown option %1; run quillmere --help for the options.").arg(argument));
        }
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
