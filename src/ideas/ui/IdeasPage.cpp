#include "ideas/ui/IdeasPage.h"

#include "pages/PageRegistry.h"

namespace quillmere::ideas {

IdeasPage::IdeasPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::ideas), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::ideas), parent)
    , m_navigator(navigator)
{
}

void IdeasPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::ideas, [](Navigator& navigator) { return new IdeasPage(navigator); });
}

} // namespace quillmere::ideas
