#include "agents/ui/ConnectionGuideSheet.h"

#include "app/ui/PageRegistry.h"

namespace quillmere::agents {

ConnectionGuideSheet::ConnectionGuideSheet(Navigator& navigator, QWidget* parent)
    : SheetFrame(QStringLiteral("AI agent setup"), QStringLiteral("connectionGuide"), parent)
    , m_navigator(navigator)
{
}

void ConnectionGuideSheet::registerIn(PageRegistry& registry)
{
    registry.addSheet(WindowSheet::connectionGuide, [](Navigator& navigator) { return new ConnectionGuideSheet(navigator); });
}

} // namespace quillmere::agents
