#pragma once
// The agent connection test and its outcome: proves that a command starts this program's agent
// server and that the server can read the workspace.

#include "base/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace quillmere::AgentConnectionCheck {

// What a successful test saw: the number of tools listed and projects returned.
struct Result {
    int toolCount = 0;
    int projectCount = 0;

    bool operator==(const Result&) const = default;
};

// Starts `command --mcp` in its own process group and talks to it for up to about 8 seconds. The
// child gets only HOME, PATH, TMPDIR and, when given, the workspace folder; it is ended and reaped
// before the check answers. Throws WorkspaceError.
QCoro::Task<Result> check(const QString& command, const std::optional<QString>& workspaceOverride,
                          CancellationToken cancellation = {});

} // namespace quillmere::AgentConnectionCheck
