/*
 * Fills the page with a single PostBrowser and installs the reader panes on it.
 */
#include "library/ui/WorkspaceHomePage.h"

#include "app/ui/PageRegistry.h"
#include "library/ui/PostBrowser.h"
#include "library/ui/ReaderPanes.h"

#include <QVBoxLayout>

namespace quillmere::library {

WorkspaceHomePage::WorkspaceHomePage(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_browser(new PostBrowser(navigator, false))
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::workspace));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The browser was created without a parent; adding it to this layout makes it the page's
    // child, so it is destroyed with the page.
    layout->addWidget(m_browser);
    installReaderPanes(*m_browser, navigator);
}

void WorkspaceHomePage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::workspace, [](Navigator& navigator) { return new WorkspaceHomePage(navigator); });
}

} // namespace quillmere::library
