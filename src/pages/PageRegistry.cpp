/*
 * Keeps factories and handlers by page, sheet, route type or editor kind, and looks them up when
 * the window asks. A lookup that finds nothing answers null, false or a plain page route instead
 * of failing. Records have no key: openers are tried in turn.
 */
#include "pages/PageRegistry.h"

#include "base/Logging.h"

namespace quillmere {

QEvent::Type pageRefreshEvent()
{
    // Registered once, on the first call; each registration gives a new number, so sender and
    // receiver must share this one.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

PageState* PageStates::find(std::type_index type) const
{
    const auto it = m_byType.find(type);
    return it == m_byType.end() ? nullptr : it->second;
}

void PageStates::add(std::type_index type, std::unique_ptr<PageState> state)
{
    // The pointer is taken before the move and stays valid, as moving a unique_ptr leaves its
    // object in place. A second state of the same type is the one found, while the first stays
    // owned and listed.
    m_byType.insert_or_assign(type, state.get());
    m_states.push_back(std::move(state));
}

void PageRegistry::add(WorkspacePage page, PageFactory factory)
{
    // The two-argument lambda selects the other overload, so this does not call itself.
    add(page, [factory = std::move(factory)](Navigator& navigator, const PageRegistry&) { return factory(navigator); });
}

void PageRegistry::add(WorkspacePage page, RegistryPageFactory factory)
{
    m_pages.insert(page, std::move(factory));
}

QWidget* PageRegistry::create(WorkspacePage page, Navigator& navigator) const
{
    const auto it = m_pages.constFind(page);
    return it == m_pages.constEnd() ? nullptr : (*it)(navigator, *this);
}

QWidget* PageRegistry::createAssistant(Navigator& navigator) const
{
    return m_assistant ? m_assistant(navigator) : nullptr;
}

QWidget* PageRegistry::createSheet(WindowSheet sheet, Navigator& navigator) const
{
    const auto it = m_sheets.constFind(sheet);
    return it == m_sheets.constEnd() ? nullptr : (*it)(navigator);
}

Route PageRegistry::press(WorkspacePage page) const
{
    const auto it = m_presses.find(page);
    return it == m_presses.end() ? Route(PageRoute{page}) : it->second;
}

PageStates PageRegistry::createStates(Navigator& navigator) const
{
    PageStates states;
    for (const auto& [type, make] : m_states)
        states.add(type, make(navigator));
    return states;
}

bool PageRegistry::handle(const Route& route, Navigator& navigator) const
{
    const auto it = m_handlers.find(route.type());
    if (it == m_handlers.end())
        return false;
    // The route's type was the key, so the payload the registered wrapper dereferences is there.
    it->second(route, navigator);
    return true;
}

QWidget* PageRegistry::createEditor(const Route& route, Navigator& navigator) const
{
    const auto it = m_editors.find(route.type());
    if (it != m_editors.end())
        return it->second(route, navigator);
    qCWarning(logUi) << "No page handles a route of type" << route.type().name();
    return nullptr;
}

void PageRegistry::open(const WorkspaceRecord& record, Navigator& navigator) const
{
    // The first opener to answer true ends the search, so registration order decides between two
    // that would take the same record.
    for (const RecordOpener& opener : m_openers) {
        if (opener(record, navigator))
            return;
    }
    if (m_defaultOpener)
        m_defaultOpener(record, navigator);
}

bool PageRegistry::restore(const RecoveryCopy& copy, Navigator& navigator) const
{
    const auto opener = m_recoveries.constFind(copy.editor);
    if (opener == m_recoveries.constEnd())
        return false;
    (*opener)(copy, navigator);
    // True means an opener was found and called; the opener itself reports nothing back.
    return true;
}

} // namespace quillmere
