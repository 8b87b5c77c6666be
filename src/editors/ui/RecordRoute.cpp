#include "editors/ui/RecordRoute.h"

#include "ideas/IdeaRoutes.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

namespace quillmere::editors {

void recordSaved(Navigator& navigator, const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::project) {
        navigator.closeRoute();
        navigator.workspace().selectProject(record.id());
        navigator.showRoute(PageRoute{WorkspacePage::workspace});
    } else if (record.kind == RecordKind::idea) {
        navigator.showRoute(ideas::SavedIdeaRoute{record});
    } else {
        navigator.closeRoute();
    }
}

void registerRecordRoute(PageRegistry& registry)
{
    registry.setDefaultOpener([](const WorkspaceRecord& record, Navigator& navigator) { navigator.showRoute(RecordRoute{record}); });
}

} // namespace quillmere::editors
