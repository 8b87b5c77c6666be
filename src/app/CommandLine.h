#pragma once
// The program's command-line grammar, decided before any Qt application object exists.

#include <QString>
#include <QStringList>

namespace quillmere {

enum class CommandMode {
    DailyBackup,
    RefreshBackupRegistration,
    AgentServer,
    StageWorkspace,
    // Print the usage line or the version to standard output and exit 0.
    Help,
    Version,
    // A list the program refuses (an unknown option, a mode without its value): `error` says why.
    Refused,
    Window,
};

struct CommandLine {
    CommandMode mode = CommandMode::Window;
    // Agent server: the project of a chat server (--mcp-chat) or the file a writing server works
    // on (--mcp-write); both empty for plain --mcp.
    QString chatProjectID;
    QString writeFile;
    // Staging: every argument after --stage-workspace, unchecked (the mode checks them).
    QStringList stageArguments;
    // Refused: the one-sentence reason.
    QString error;
};

// The usage line that --help prints.
QString usageLine();
// What --version prints: the product name and its version.
QString versionLine();

// `arguments` is the whole process argument list; element 0 (the program path) is ignored.
// Whole arguments match exactly and case-sensitively. An option the program does not know in any
// letter case, or an agent mode whose value is missing or empty, is refused; any other list starts
// the window, so a known option in another case or with a glued value, and Qt's own single-dash
// options, still reach the window.
CommandLine parseCommandLine(const QStringList& arguments);

// Same, straight from main's argv, without any Qt application object.
CommandLine parseCommandLine(int argc, char** argv);

} // namespace quillmere
