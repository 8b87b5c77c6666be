#include "agents/ui/AgentChatSheet.h"

#include "pages/PageRegistry.h"

namespace quillmere::agents {

void AgentChatSheet::registerIn(PageRegistry& registry)
{
    registry.addSheet(WindowSheet::agentChat, PageRegistry::factory<AgentChatSheet>());
}

} // namespace quillmere::agents
