#include "scheduling/ui/SchedulePage.h"

#include "pages/PageRegistry.h"
#include "scheduling/ui/SchedulePageState.h"

namespace quillmere::scheduling {

SchedulePage::SchedulePage(Navigator& navigator, QWidget* parent)
    : PageFrame(rawValue(WorkspacePage::schedule), QStringLiteral("pageFrame.") + rawValue(WorkspacePage::schedule), parent)
    , m_navigator(navigator)
{
}

void SchedulePage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::schedule, [](Navigator& navigator) { return new SchedulePage(navigator); });
    SchedulePageState::registerIn(registry);
}

} // namespace quillmere::scheduling
