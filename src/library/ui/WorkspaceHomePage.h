#pragma once
// The workspace page: the drafts browser over the selected project's unpublished drafts, under the
// project's own heading, with post ideas and the schedule filter. It reaches the window only
// through the Navigator.

#include <QWidget>

namespace quillmere {

class Navigator;
class PageRegistry;

namespace library {

class PostBrowser;

class WorkspaceHomePage final : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceHomePage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);
    PostBrowser* browser() const { return m_browser; }

private:
    PostBrowser* m_browser;
};

} // namespace library
} // namespace quillmere
