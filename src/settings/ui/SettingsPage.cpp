#include "settings/ui/SettingsPage.h"

#include "agents/ui/AgentSettingsView.h"
#include "app/AppServices.h"
#include "app/ui/PageRegistry.h"

namespace quillmere::settings {

SettingsPage::SettingsPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::settings), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::settings), parent)
    , m_navigator(navigator)
{
    // The "AI agents" section.
    AppServices& services = navigator.services();
    addContent(new agents::AgentSettingsView(navigator.workspace(), services.agentStatus(), services.connectionCheck,
                                             agents::AgentSettingsView::Section::all));
}

void SettingsPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::settings, [](Navigator& navigator) { return new SettingsPage(navigator); });
}

} // namespace quillmere::settings
