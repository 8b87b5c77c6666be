#include "scheduling/ui/SchedulePage.h"

#include "pages/PageRegistry.h"
#include "scheduling/ui/SchedulePageState.h"

namespace quillmere::scheduling {

void SchedulePage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::schedule, PageRegistry::factory<SchedulePage>());
    SchedulePageState::registerIn(registry);
}

} // namespace quillmere::scheduling
