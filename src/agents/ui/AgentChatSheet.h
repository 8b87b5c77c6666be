#pragma once
// The agent chat's sheet: the conversation with the writer's connected agent.

#include "pages/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace agents {

class AgentChatSheet final : public SheetFrame {
    Q_OBJECT
public:
    explicit AgentChatSheet(Navigator&, QWidget* parent = nullptr)
        : SheetFrame(QStringLiteral("Ask my agent"), QStringLiteral("agentChat"), parent)
    {
    }
    static void registerIn(PageRegistry& registry);
};

} // namespace agents
} // namespace quillmere
