#include "audience/ui/AnalyticsPage.h"

#include "pages/PageRegistry.h"

namespace quillmere::audience {

AnalyticsPage::AnalyticsPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::analytics), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::analytics), parent)
    , m_navigator(navigator)
{
}

void AnalyticsPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::analytics, [](Navigator& navigator) { return new AnalyticsPage(navigator); });
}

} // namespace quillmere::audience
