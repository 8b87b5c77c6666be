#include "library/ui/DraftsBrowserPages.h"

#include "pages/PageRegistry.h"
#include "library/ui/PostBrowser.h"
#include "library/ui/ReaderPanes.h"

#include <QVBoxLayout>

namespace quillmere::library {

DraftsBrowserPage::DraftsBrowserPage(Navigator& navigator, WorkspacePage page, QWidget* parent)
    : QWidget(parent)
    , m_browser(new PostBrowser(navigator, page == WorkspacePage::library))
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(page));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    installReaderPanes(*m_browser, navigator);
}

void DraftsBrowserPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::workspace, [](Navigator& navigator) { return new WorkspaceHomePage(navigator); });
    registry.add(WorkspacePage::library, [](Navigator& navigator) { return new LibraryPage(navigator); });
}

} // namespace quillmere::library
