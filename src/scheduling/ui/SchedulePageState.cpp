/*
 * Turns sidebar presses, schedule routes and opened published records into one stored state: a tab
 * and an optional draft to focus. Routes and published records go through show, which stores what
 * the route names, emits changed and then shows the page, so the state is ready before the page
 * appears. The page reports back through setSection and clearFocus.
 */
#include "scheduling/ui/SchedulePageState.h"

#include "pages/Navigator.h"
#include "pages/PageRegistry.h"

namespace quillmere::scheduling {

SchedulePageState::SchedulePageState(Navigator& navigator)
    : m_navigator(navigator)
{
}

void SchedulePageState::registerIn(PageRegistry& registry)
{
    registry.addState<SchedulePageState>();
    registry.setPress(WorkspacePage::schedule, ScheduleRoute{.section = ScheduleSection::scheduled});
    registry.setPress(WorkspacePage::published, ScheduleRoute{.section = ScheduleSection::history});
    registry.addHandler<ScheduleRoute>([](const ScheduleRoute& route, Navigator& navigator) {
        navigator.state<SchedulePageState>().show(route);
    });
    // Published content, whatever its kind, shows on the history tab.
    registry.addOpener([](const WorkspaceRecord& record, Navigator& navigator) {
        if (!record.isPublishedContent())
            return false;
        navigator.state<SchedulePageState>().show(ScheduleRoute{.section = ScheduleSection::history});
        return true;
    });
}

void SchedulePageState::show(const ScheduleRoute& route)
{
    // A route without a section keeps the present tab, and one without a draft keeps an earlier
    // focus until clearFocus drops it.
    if (route.section)
        m_section = *route.section;
    if (route.focusDraftID)
        m_focusDraftID = route.focusDraftID;
    Q_EMIT changed();
    m_navigator.showRoute(PageRoute{WorkspacePage::schedule});
}

void SchedulePageState::setSection(ScheduleSection section)
{
    // Picking the tab already shown emits nothing, so a listener that sets it again cannot start a
    // loop.
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT changed();
}

void SchedulePageState::clearFocus()
{
    if (!m_focusDraftID)
        return;
    m_focusDraftID.reset();
    Q_EMIT changed();
}

WorkspacePage SchedulePageState::selectedPage(WorkspacePage page) const
{
    return page == WorkspacePage::schedule && m_section == ScheduleSection::history ? WorkspacePage::published : page;
}

} // namespace quillmere::scheduling
