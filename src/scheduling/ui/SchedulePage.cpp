#include "scheduling/ui/SchedulePage.h"

#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "scheduling/ui/SchedulePageState.h"

namespace quillmere::scheduling {

SchedulePage::SchedulePage(Navigator& navigator, QWidget* parent)
    : PageFrame(WorkspacePage::schedule, parent)
    , m_navigator(navigator)
{
    connect(&navigator.state<SchedulePageState>(), &PageState::changed, this, &SchedulePage::follow);
    follow();
}

void SchedulePage::follow()
{
    if (m_navigator.state<SchedulePageState>().section() == ScheduleSection::history) {
        setTitle(rawValue(WorkspacePage::published));
        sayNotAvailableYet(QStringLiteral("The list of published posts is not available yet."));
    } else {
        setTitle(rawValue(WorkspacePage::schedule));
        sayNotAvailableYet(QStringLiteral("Scheduling posts is not available yet."));
    }
}

void SchedulePage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::schedule, PageRegistry::factory<SchedulePage>());
    SchedulePageState::registerIn(registry);
}

} // namespace quillmere::scheduling
