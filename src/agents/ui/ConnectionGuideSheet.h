#pragma once
// The AI agent setup guide's sheet: the steps that connect a coding agent to this studio.

#include "app/ui/PageFrame.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace agents {

class ConnectionGuideSheet final : public SheetFrame {
    Q_OBJECT
public:
    explicit ConnectionGuideSheet(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

private:
    Navigator& m_navigator;
};

} // namespace agents
} // namespace quillmere
