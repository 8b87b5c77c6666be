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
    explicit AgentChatSheet(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace agents
} // namespace quillmere
