#include "library/ui/LibraryPage.h"

#include "app/ui/PageRegistry.h"

namespace quillmere::library {

LibraryPage::LibraryPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::library), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::library), parent)
    , m_navigator(navigator)
{
}

void LibraryPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::library, [](Navigator& navigator) { return new LibraryPage(navigator); });
}

} // namespace quillmere::library
