#include "settings/ui/AboutPage.h"

#include "pages/PageRegistry.h"

namespace quillmere::settings {

AboutPage::AboutPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::about), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::about), parent)
    , m_navigator(navigator)
{
}

void AboutPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::about, [](Navigator& navigator) { return new AboutPage(navigator); });
}

} // namespace quillmere::settings
