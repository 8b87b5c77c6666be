// The tools listed before their engines are in this build and with no check of their own before
// it; a call of any of them is told the tool is not available in this build. Every tool has its
// engine now, so the list is empty.
#include "agents/AgentToolRegistry.h"

namespace quillmere::agents {

QList<AgentToolEntry> unbuiltTools()
{
    return {};
}

} // namespace quillmere::agents
