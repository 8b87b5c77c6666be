/*
 * Builds the workspace and library pages around a PostBrowser and lays the document editor over it
 * while a document is open. DocumentState is the shared source: its changed() signal drives
 * followDocument, which swaps browser and editor, and the editor's callbacks lead back to it.
 * registerIn connects the pages, states, routes, recovery and opener to the registry. The editors
 * themselves come from factories set through the static setters, so this code does not depend on
 * the editor classes.
 */
#include "library/ui/DraftsBrowserPages.h"

#include "design/controls/RemoveLater.h"
#include "library/LibraryRoutes.h"
#include "library/ui/DocumentState.h"
#include "library/ui/DraftsBrowserState.h"
#include "library/ui/PostBrowser.h"
#include "library/ui/ReaderPanes.h"
#include "newsletters/NewsletterRoutes.h"
#include "pages/PageRegistry.h"
#include "workspace/RecoveryRecord.h"
#include "workspace/Workspace.h"

#include <QVBoxLayout>

namespace quillmere::library {

namespace {

// The function-local static is created on first use, which avoids depending on initialisation
// order between source files. The returned reference lets the setter replace the factory for all
// pages.
DraftsBrowserPage::DocumentEditorFactory& documentEditorFactory()
{
    static DraftsBrowserPage::DocumentEditorFactory factory;
    return factory;
}

DraftsBrowserPage::PostEditorFactory& postEditorFactory()
{
    static DraftsBrowserPage::PostEditorFactory factory;
    return factory;
}

} // namespace

DraftsBrowserPage::DraftsBrowserPage(Navigator& navigator, WorkspacePage page, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_page(page)
    , m_browser(new PostBrowser(navigator, page == WorkspacePage::library))
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(page));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The browser was created without a parent; adding it to the layout makes this page its owner.
    layout->addWidget(m_browser);
    installReaderPanes(*m_browser, navigator, postEditorFactory());
    connect(&navigator.state<DocumentState>(), &PageState::changed, this, &DraftsBrowserPage::followDocument);
    // A document may already be open when the page is built, and no signal would come for it.
    followDocument();
}

void DraftsBrowserPage::setDocumentEditor(DocumentEditorFactory factory) { documentEditorFactory() = std::move(factory); }

void DraftsBrowserPage::setPostEditor(PostEditorFactory factory) { postEditorFactory() = std::move(factory); }

void DraftsBrowserPage::followDocument()
{
    const DocumentState& documents = m_navigator.state<DocumentState>();
    const std::optional<WorkspaceRecord>& document = documents.document();
    // Only the page the document was opened on shows it: one editor per document.
    const bool shows = document && m_page == m_navigator.page() && documentEditorFactory();
    const QString id = shows ? document->id() : QString();
    // A changed() for the document already shown keeps the present editor, and with it whatever
    // has been typed. When nothing is to be shown the id is empty, so an editor for a closed
    // document does not match and is removed.
    if (m_documentEditor && id == m_documentID)
        return;
    // The editor may close its document from inside its own button's signal.
    if (m_documentEditor)
        removeLater(m_documentEditor);
    m_documentEditor = nullptr;
    m_documentID = id;
    m_browser->setVisible(!shows);
    m_browser->setEnabled(!shows);
    if (!shows)
        return;
    Navigator& navigator = m_navigator;
    // The callbacks capture the navigator and not this page, so they do not rely on the page still
    // existing. The hook stored through saveBeforeLeaving is the one DocumentState::mayLeave()
    // asks, and close goes through back(), which picks the return page.
    DocumentEditorHost host{
        .document = *document,
        .idea = documents.idea(),
        .close = [&navigator] { navigator.state<DocumentState>().back(); },
        .dirtyChanged = [&navigator](bool dirty) { navigator.markDirty(dirty); },
        .saveBeforeLeaving =
            [&navigator](std::function<bool()> save) { navigator.state<DocumentState>().setSaveBeforeLeaving(std::move(save)); },
    };
    m_documentEditor = documentEditorFactory()(m_navigator, std::move(host));
    layout()->addWidget(m_documentEditor);
    m_documentEditor->show();
}

void DraftsBrowserPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::workspace, [](Navigator& navigator) { return new WorkspaceHomePage(navigator); });
    registry.add(WorkspacePage::library, [](Navigator& navigator) { return new LibraryPage(navigator); });
    // The pages fetch DocumentState from the navigator while being constructed, so the states are
    // registered along with them.
    registry.addState<DraftsBrowserState>();
    registry.addState<DocumentState>();
    // The route handlers capture nothing and look the state up in the navigator they are given.
    // Post editing, outline and search go to DraftsBrowserState, the article and newsletter routes
    // to DocumentState.
    registry.addHandler<EditPostRoute>([](const EditPostRoute& route, Navigator& navigator) {
        navigator.state<DraftsBrowserState>().edit(route.record);
    });
    // A kept in-place edit opens its post in the in-place editor again, which takes the copy back.
    registry.addRecovery(postEditorRecoveryEditor, [](const RecoveryCopy& copy, Navigator& navigator) {
        // The stored post, or the version the edits started from when it has gone since.
        WorkspaceRecord post =
            recordFromRecoveryJson(copy.content.value(QStringLiteral("base")).toObject()).value_or(WorkspaceRecord());
        // A post that is missing, in the trash or fails to load leaves the base version in place,
        // so the kept edit can still be opened. If the base cannot be read either, the route
        // carries an empty record.
        try {
            if (const std::optional<WorkspaceRecord> stored = navigator.workspace().storedRecord(copy.recordID);
                stored && !Workspace::isInTrash(*stored))
                post = *stored;
        } catch (const std::exception&) {
        }
        navigator.showRoute(EditPostRoute{post});
    });
    registry.addHandler<PostOutlineRoute>([](const PostOutlineRoute& route, Navigator& navigator) {
        navigator.state<DraftsBrowserState>().showOutline(route.post);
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
        // Returning false declines the record. For long-form kinds this is how Navigator::open,
        // called from openFromIdea and openArticle, arrives at DocumentState::open.
        if (!isLongFormKind(record.kind))
            return false;
        navigator.state<DocumentState>().open(record);
        return true;
    });
}

} // namespace quillmere::library
