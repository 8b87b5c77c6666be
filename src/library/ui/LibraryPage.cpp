/*
 * Puts one PostBrowser edge to edge in a page widget, gives it its reader panes and registers the
 * page's factory under the library route.
 */
#include "library/ui/LibraryPage.h"

#include "app/ui/PageRegistry.h"
#include "library/ui/PostBrowser.h"
#include "library/ui/ReaderPanes.h"

#include <QVBoxLayout>

namespace quillmere::library {

LibraryPage::LibraryPage(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_browser(new PostBrowser(navigator, true))
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::library));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made without a parent, the browser becomes the page's child here.
    layout->addWidget(m_browser);
    installReaderPanes(*m_browser, navigator);
}

void LibraryPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::library, [](Navigator& navigator) { return new LibraryPage(navigator); });
}

} // namespace quillmere::library
