#include "providers/AgentStatus.h"

#include "workspace/Workspace.h"

namespace quillmere::agents {

void AgentStatus::follow(const Workspace& workspace)
{
    // Every reload and every written setting emits settingsChanged, so a result never outlives
    // access being switched off, here or by another process.
    const auto clearWithoutAccess = [this, &workspace] {
        if (!workspace.agentAccessEnabled())
            setVerifiedAgentConnection(std::nullopt);
    };
    connect(&workspace, &Workspace::settingsChanged, this, clearWithoutAccess);
    clearWithoutAccess();
}

} // namespace quillmere::agents
