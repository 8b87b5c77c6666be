#include "library/ui/WorkspaceHomePage.h"

#include "app/ui/PageRegistry.h"

namespace quillmere::library {

WorkspaceHomePage::WorkspaceHomePage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::workspace), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::workspace), parent)
    , m_navigator(navigator)
{
}

void WorkspaceHomePage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::workspace, [](Navigator& navigator) { return new WorkspaceHomePage(navigator); });
}

} // namespace quillmere::library
