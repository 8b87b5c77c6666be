#include "settings/ui/SettingsPage.h"

#include "app/ui/PageRegistry.h"

namespace quillmere::settings {

SettingsPage::SettingsPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::settings), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::settings), parent)
    , m_navigator(navigator)
{
}

void SettingsPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::settings, [](Navigator& navigator) { return new SettingsPage(navigator); });
}

} // namespace quillmere::settings
