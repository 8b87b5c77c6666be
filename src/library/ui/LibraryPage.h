#pragma once
// The library page: the drafts browser over every unpublished draft of the selected project, under
// the heading "Library". It reaches the window only through the Navigator.

#include <QWidget>

namespace quillmere {

class Navigator;
class PageRegistry;

namespace library {

class PostBrowser;

class LibraryPage final : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPage(Navigator& navigator, QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);
    PostBrowser* browser() const { return m_browser; }

private:
    PostBrowser* m_browser;
};

} // namespace library
} // namespace quillmere
