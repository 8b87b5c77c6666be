#pragma once
// The two pages that show the drafts browser: the workspace page (the selected project's unpublished
// drafts under the project's own heading, with post ideas and the schedule filter) and the library
// page (the same drafts under the heading "Library"). While a newsletter, script or article is open
// the page that shows it covers the browser with the document editor. They reach the window only
// through the Navigator.

#include "library/LibraryRoutes.h"
#include "pages/WorkspacePage.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quillmere {

class Navigator;
class PageRegistry;

namespace library {

class PostBrowser;

class DraftsBrowserPage : public QWidget {
    Q_OBJECT
public:
    using DocumentEditorFactory = std::function<QWidget*(Navigator&, DocumentEditorHost)>;
    // The in-place editor of a post in the browser's right pane, made under `parent`.
    using PostEditorFactory = std::function<QWidget*(Navigator&, const WorkspaceRecord& post, QWidget* parent)>;

    // Registers the workspace and library pages.
    static void registerIn(PageRegistry& registry);
    // The editor the pages show over the browser while a document is open; set once at start.
    static void setDocumentEditor(DocumentEditorFactory factory);
    // The editor a post is edited with in place (the editors' own, which sit above the library's
    // pages); set once at start. Without one the pane shows the browser's placeholder.
    static void setPostEditor(PostEditorFactory factory);
    PostBrowser* browser() const { return m_browser; }
    QWidget* documentEditor() const { return m_documentEditor; }

protected:
    DraftsBrowserPage(Navigator& navigator, WorkspacePage page, QWidget* parent);

private:
    // Shows the open document's editor over the browser, or the browser again once it closed.
    void followDocument();

    Navigator& m_navigator;
    WorkspacePage m_page;
    PostBrowser* m_browser;
    QPointer<QWidget> m_documentEditor;
    QString m_documentID;
};

class WorkspaceHomePage final : public DraftsBrowserPage {
    Q_OBJECT
public:
    explicit WorkspaceHomePage(Navigator& navigator, QWidget* parent = nullptr)
        : DraftsBrowserPage(navigator, WorkspacePage::workspace, parent)
    {
    }
};

class LibraryPage final : public DraftsBrowserPage {
    Q_OBJECT
public:
    explicit LibraryPage(Navigator& navigator, QWidget* parent = nullptr)
        : DraftsBrowserPage(navigator, WorkspacePage::library, parent)
    {
    }
};

} // namespace library
} // namespace quillmere
