#pragma once
// What the environment says about the workspace folder, checked before any mode runs.

#include <QString>

#include <cstdio>
#include <optional>

namespace quillmere {

inline constexpr const char* workspaceEnvironmentVariable = "QUILLMERE_NATIVE_WORKSPACE";

// The sentence that refuses an empty or relative QUILLMERE_NATIVE_WORKSPACE, which would
// otherwise put the workspace in whatever folder the process happens to start in. None when the
// variable is absent or names an absolute folder.
std::optional<QString> workspaceEnvironmentError();

// The workspace folder: $QUILLMERE_NATIVE_WORKSPACE when set, else "Quillmere Native" in the
// user's data folder. Creates nothing; throws WorkspaceError when that folder cannot be located.
QString defaultWorkspaceDirectory();

// True when QUILLMERE_NATIVE_WORKSPACE is present, whatever its value: a test workspace.
bool usesTestWorkspace();

// Writes one line and a newline straight to a standard stream, bypassing Qt's message handler.
void writeLine(std::FILE* stream, const QString& text);

} // namespace quillmere
