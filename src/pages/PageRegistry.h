#pragma once
// Where the window finds its pages: each page registers a factory for its WorkspacePage, and the
// on-device assistant's panel and the editor routes register theirs. The window asks the registry
// and builds no page itself. Registration is explicit (app/ui/RegisterPages.h), never a static initialiser:
// a static library drops those.

#include "pages/WorkspacePage.h"
#include "pages/Navigator.h"

#include <QEvent>
#include <QHash>
#include <QWidget>

#include <functional>

namespace quillmere {

// Sent to the page the window shows after every change of place, so a page that shows what the
// window holds (the studio's draft) can catch up; other pages ignore it.
QEvent::Type pageRefreshEvent();

// The sheets the window opens over itself.
enum class WindowSheet { agentChat, connectionGuide, supportReminder };

class PageRegistry {
public:
    using PageFactory = std::function<QWidget*(Navigator&)>;
    using RouteFactory = std::function<QWidget*(const EditorRoute&, Navigator&)>;

    void add(WorkspacePage page, PageFactory factory);
    void setAssistant(PageFactory factory) { m_assistant = std::move(factory); }
    void setRoutes(RouteFactory factory) { m_routes = std::move(factory); }
    void addSheet(WindowSheet sheet, PageFactory factory) { m_sheets.insert(sheet, std::move(factory)); }

    bool contains(WorkspacePage page) const { return m_pages.contains(page); }
    // A new page widget, or none when no page registered for it.
    QWidget* create(WorkspacePage page, Navigator& navigator) const;
    QWidget* createAssistant(Navigator& navigator) const;
    QWidget* createRoute(const EditorRoute& route, Navigator& navigator) const;
    QWidget* createSheet(WindowSheet sheet, Navigator& navigator) const;

private:
    QHash<WorkspacePage, PageFactory> m_pages;
    PageFactory m_assistant;
    RouteFactory m_routes;
    QHash<WindowSheet, PageFactory> m_sheets;
};

} // namespace quillmere
