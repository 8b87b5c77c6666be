#pragma once
// Agent access state: the connection test of this very program against the workspace, and whether
// agent-driven actions can be offered.

#include "providers/AgentConnectionCheck.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {
class Preferences;
class Workspace;
}

namespace quillmere::agents {

class AgentStatus;

// Runs the connection test of `command --mcp` against a workspace folder (none: the default one);
// tests hand in their own. The references stay valid until the task ends.
using ConnectionCheck = std::function<QCoro::Task<AgentConnectionCheck::Result>(
    const QString& command, const std::optional<QString>& workspace)>;

// Tests this program's agent server against the workspace and records the result in `status`.
// An empty `check` runs the real test. Both objects must outlive the task.
QCoro::Task<AgentConnectionCheck::Result> verifyAgentConnection(Workspace& workspace, AgentStatus& status,
                                                               ConnectionCheck check = {});
// Agent access is on, a test answered, and the chosen writing agent's program exists.
bool agentConnected(const Workspace& workspace, const AgentStatus& status, const Preferences& preferences);

} // namespace quillmere::agents
