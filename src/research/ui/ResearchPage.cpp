#include "research/ui/ResearchPage.h"

#include "pages/PageRegistry.h"

namespace quillmere::research {

ResearchPage::ResearchPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::research), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::research), parent)
    , m_navigator(navigator)
{
}

void ResearchPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::research, [](Navigator& navigator) { return new ResearchPage(navigator); });
}

} // namespace quillmere::research
