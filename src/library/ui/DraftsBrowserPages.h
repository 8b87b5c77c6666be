#pragma once
// The two pages that show the drafts browser: the workspace page (the selected project's unpublished
// drafts under the project's own heading, with post ideas and the schedule filter) and the library
// page (the same drafts under the heading "Library"). They reach the window only through the
// Navigator.

#include "pages/WorkspacePage.h"

#include <QWidget>

namespace quillmere {

class Navigator;
class PageRegistry;

namespace library {

class PostBrowser;

class DraftsBrowserPage : public QWidget {
    Q_OBJECT
public:
    // Registers the workspace and library pages.
    static void registerIn(PageRegistry& registry);
    PostBrowser* browser() const { return m_browser; }

protected:
    DraftsBrowserPage(Navigator& navigator, WorkspacePage page, QWidget* parent);

private:
    PostBrowser* m_browser;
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
