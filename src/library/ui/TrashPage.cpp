#include "library/ui/TrashPage.h"

#include "app/ui/PageRegistry.h"

namespace quillmere::library {

TrashPage::TrashPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::trash), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::trash), parent)
    , m_navigator(navigator)
{
}

void TrashPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::trash, [](Navigator& navigator) { return new TrashPage(navigator); });
}

} // namespace quillmere::library
