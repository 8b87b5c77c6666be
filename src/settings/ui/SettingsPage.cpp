#include "settings/ui/SettingsPage.h"

#include "agents/ui/AgentSettingsView.h"
#include "app/AppServices.h"
#include "pages/PageRegistry.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"

#include <QBoxLayout>

namespace quillmere::settings {

SettingsPage::SettingsPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::settings), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::settings), parent)
    , m_navigator(navigator)
{
    // The "AI agents" section; it scrolls, so the window keeps its own minimum size.
    AppServices& services = navigator.services();
    auto* scroll = new StudioScrollView(Qt::Vertical);
    scroll->setContent(new agents::AgentSettingsView(navigator.workspace(), services.agentStatus(),
                                                     services.connectionCheck, agents::AgentSettingsView::Section::all));
    addContent(scroll);
    // It takes the page's height: the column's closing stretch would share it half and half and
    // leave the section cut off above an empty band, so it goes.
    if (auto* column = qobject_cast<QBoxLayout*>(page()->content()->layout())) {
        column->setStretchFactor(scroll, 1);
        if (QLayoutItem* last = column->itemAt(column->count() - 1); last && last->spacerItem())
            delete column->takeAt(column->count() - 1);
    }
}

void SettingsPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::settings, [](Navigator& navigator) { return new SettingsPage(navigator); });
}

} // namespace quillmere::settings
