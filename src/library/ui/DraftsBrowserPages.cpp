#include "library/ui/DraftsBrowserPages.h"

#include "library/LibraryRoutes.h"
#include "library/ui/DocumentState.h"
#include "library/ui/DraftsBrowserState.h"
#include "library/ui/PostBrowser.h"
#include "library/ui/ReaderPanes.h"
#include "newsletters/NewsletterRoutes.h"
#include "pages/PageRegistry.h"
#include "views/PostInlineEditor.h"
#include "workspace/Workspace.h"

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
    registry.addState<DraftsBrowserState>();
    registry.addState<DocumentState>();
    registry.addHandler<EditPostRoute>([](const EditPostRoute& route, Navigator& navigator) {
        navigator.state<DraftsBrowserState>().edit(route.record);
    });
    // A kept in-place edit opens its post in the in-place editor again, which takes the copy back.
    registry.addRecovery(editors::postEditorRecoveryEditor, [](const RecoveryCopy& copy, Navigator& navigator) {
        // The stored post, or the version the edits started from when it has gone since.
        const QJsonObject base = copy.content.value(QStringLiteral("base")).toObject();
        WorkspaceRecord post(base.value(QStringLiteral("kind")).toString(), base.value(QStringLiteral("fields")).toObject());
        for (const WorkspaceRecord& record : navigator.workspace().records()) {
            if (record.id() == copy.recordID) {
                post = record;
                break;
            }
        }
        navigator.showRoute(EditPostRoute{post});
    });
    registry.addHandler<SearchDraftsRoute>([](const SearchDraftsRoute&, Navigator& navigator) {
        navigator.state<DraftsBrowserState>().search();
    });
    registry.addHandler<PostArticleRoute>([](const PostArticleRoute& route, Navigator& navigator) {
        navigator.state<DocumentState>().openArticle(route.article, route.post);
    });
    registry.addHandler<newsletters::NewsletterFromIdeaRoute>(
        [](const newsletters::NewsletterFromIdeaRoute& route, Navigator& navigator) {
            navigator.state<DocumentState>().openFromIdea(route.newsletter, route.idea);
        });
    // Newsletters, scripts and articles open in the document editor over the browser.
    registry.addOpener([](const WorkspaceRecord& record, Navigator& navigator) {
        if (!isLongFormKind(record.kind))
            return false;
        navigator.state<DocumentState>().open(record);
        return true;
    });
}

} // namespace quillmere::library
