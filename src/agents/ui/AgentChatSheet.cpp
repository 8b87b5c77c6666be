#include "agents/ui/AgentChatSheet.h"

#include "pages/PageRegistry.h"

namespace quillmere::agents {

AgentChatSheet::AgentChatSheet(Navigator& navigator, QWidget* parent)
    : SheetFrame(QStringLiteral("Ask my agent"), QStringLiteral("agentChat"), parent)
    , m_navigator(navigator)
{
}

void AgentChatSheet::registerIn(PageRegistry& registry)
{
    registry.addSheet(WindowSheet::agentChat, [](Navigator& navigator) { return new AgentChatSheet(navigator); });
}

} // namespace quillmere::agents
