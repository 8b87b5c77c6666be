/*
 * Builds the connections page on the shared page frame, using the page's own key for its names,
 * and registers a factory that makes it for a given navigator.
 */
#include "accounts/ui/ConnectionsPage.h"

#include "pages/PageRegistry.h"

namespace quillmere::accounts {

ConnectionsPage::ConnectionsPage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::connections), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::connections), parent)
    , m_navigator(navigator)
{
}

void ConnectionsPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::connections, [](Navigator& navigator) { return new ConnectionsPage(navigator); });
}

} // namespace quillmere::accounts
