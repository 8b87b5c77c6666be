#include "editors/ui/WritingStudioPage.h"

#include "app/ui/PageRegistry.h"

namespace quillmere::editors {

WritingStudioPage::WritingStudioPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::studio), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::studio), parent)
    , m_navigator(navigator)
{
}

void WritingStudioPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::studio, [](Navigator& navigator) { return new WritingStudioPage(navigator); });
}

} // namespace quillmere::editors
