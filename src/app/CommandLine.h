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
};

// `arguments` is the whole process argument list; element 0 (the program path) is ignored.
// Whole arguments match exactly and case-sensitively; anything else starts the window.
CommandLine parseCommandLine(const QStringList& arguments);

// Same, straight from main's argv, without any Qt application object.
CommandLine parseCommandLine(int argc, char** argv);

} // namespace quillmere
