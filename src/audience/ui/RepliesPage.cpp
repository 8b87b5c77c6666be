#include "audience/ui/RepliesPage.h"

#include "pages/PageRegistry.h"

namespace quillmere::audience {

RepliesPage::RepliesPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::replies), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::replies), parent)
    , m_navigator(navigator)
{
}

void RepliesPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::replies, [](Navigator& navigator) { return new RepliesPage(navigator); });
}

} // namespace quillmere::audience
