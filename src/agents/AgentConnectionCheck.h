#pragma once
// The agent connection test and its outcome: proves that a command starts this program's agent
// server and that the server can read the workspace.

#include <QString>

#include <optional>

namespace quillmere::AgentConnectionCheck {

// What a successful test saw: the number of tools listed and projects returned.
struct Result {
    int toolCount = 0;
    int projectCount = 0;

    bool operator==(const Result&) const = default;
};

// Blocks for up to about 8 seconds; never call it on the main thread. Throws WorkspaceError.
Result run(const QString& command, const std::optional<QString>& workspaceOverride);

} // namespace quillmere::AgentConnectionCheck
