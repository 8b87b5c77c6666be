/*
 * Holds the one draft the studio page works on and turns routes and opened records into a change
 * of that draft. Handlers registered here fetch the shared state from the navigator and call
 * show(), which stores the draft, announces it and only then routes to the page, so the page finds
 * the new draft when it catches up.
 */
#include "editors/ui/StudioState.h"

#include "library/LibraryRoutes.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "workspace/RecordKinds.h"

namespace quillmere::editors {

StudioState::StudioState(Navigator& navigator)
    : m_navigator(navigator)
{
}

void StudioState::registerIn(PageRegistry& registry)
{
    registry.addState<StudioState>();
    registry.setPress(WorkspacePage::studio, StudioRoute{});
    // With no draft held, the new idea is opened inside navigate(), not directly.
    registry.addHandler<StudioRoute>([](const StudioRoute&, Navigator& navigator) {
        if (navigator.state<StudioState>().draft())
            navigator.showRoute(PageRoute{WorkspacePage::studio});
        else
            navigator.navigate([&navigator] { openNewRecord(navigator, RecordKind::idea); });
    });
    registry.addHandler<library::ReturnToPostRoute>([](const library::ReturnToPostRoute& route, Navigator& navigator) {
        navigator.state<StudioState>().show(route.post);
    });
    // Post drafts open in the studio, among their own project's.
    registry.addOpener([](const WorkspaceRecord& record, Navigator& navigator) {
        // Returning false declines the record and leaves it to other openers.
        if (record.kind != RecordKind::draft)
            return false;
        // The project switches before the draft is stored, so a projectChosen() set off by the
        // switch could not clear the new draft.
        followRecordProject(navigator.workspace(), record);
        navigator.state<StudioState>().show(record);
        return true;
    });
}

void StudioState::show(const WorkspaceRecord& draft)
{
    m_draft = draft;
    Q_EMIT changed();
    m_navigator.showRoute(PageRoute{WorkspacePage::studio});
}

void StudioState::projectChosen()
{
    // Without a draft nothing changes, so changed() stays silent.
    if (!m_draft)
        return;
    m_draft.reset();
    Q_EMIT changed();
}

} // namespace quillmere::editors
