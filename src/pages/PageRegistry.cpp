#include "pages/PageRegistry.h"

namespace quillmere {

QEvent::Type pageRefreshEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void PageRegistry::add(WorkspacePage page, PageFactory factory)
{
    m_pages.insert(page, std::move(factory));
}

QWidget* PageRegistry::create(WorkspacePage page, Navigator& navigator) const
{
    const auto it = m_pages.constFind(page);
    return it == m_pages.constEnd() ? nullptr : (*it)(navigator);
}

QWidget* PageRegistry::createAssistant(Navigator& navigator) const
{
    return m_assistant ? m_assistant(navigator) : nullptr;
}

QWidget* PageRegistry::createRoute(const EditorRoute& route, Navigator& navigator) const
{
    return m_routes ? m_routes(route, navigator) : nullptr;
}

QWidget* PageRegistry::createSheet(WindowSheet sheet, Navigator& navigator) const
{
    const auto it = m_sheets.constFind(sheet);
    return it == m_sheets.constEnd() ? nullptr : (*it)(navigator);
}

} // namespace quillmere
