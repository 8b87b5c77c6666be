#pragma once
// How a page reaches the window that hosts it: a few primitives. The guarded change of place,
// opening a record where it belongs, showing a route, closing what covers the page, marking unsaved
// changes, the page states the features registered, the platform services and the features' status
// objects. The window implements it; a page holds only this interface, never the window. What a
// feature does with its own routes and records it registers with the PageRegistry.

#include "base/FeatureStatuses.h"
#include "pages/PageState.h"
#include "pages/Route.h"
#include "pages/WorkspacePage.h"
#include "workspace/WorkspaceRecord.h"

#include <functional>
#include <typeindex>

namespace quillmere {

class PlatformServices;
class Workspace;

class Navigator {
public:
    virtual ~Navigator() = default;

    virtual Workspace& workspace() const = 0;
    // The program's platform services (keyring, preferences, HTTP client, clocks, recovery copies).
    virtual PlatformServices& services() const = 0;
    // The page shown in the content area.
    virtual WorkspacePage page() const = 0;
    // The guarded way to change place: unsaved changes are saved or asked about first.
    virtual void navigate(std::function<void()> action = {}) = 0;
    // Shows a record where its feature shows it (unguarded; callers wrap it in navigate when needed).
    virtual void open(const WorkspaceRecord& record) = 0;
    // Shows a route: an editor over the content, or whatever its feature's handler does with it
    // (unguarded).
    virtual void showRoute(const Route& route) = 0;
    // Closes the editor route shown, or else the assistant's panel over the page.
    virtual void closeRoute() = 0;
    // The place shown has unsaved changes (or no longer has); the guard asks before leaving them.
    virtual void markDirty(bool dirty) = 0;

    // The page state of type `State` a feature registered; every registered state is there.
    template <typename State> State& state() const { return static_cast<State&>(pageState(typeid(State))); }
    // The status object of type `Status` (a page asks for its own feature's), with the replaceable
    // work it carries.
    template <typename Status> Status& status() const { return statuses().get<Status>(); }

protected:
    virtual PageState& pageState(std::type_index type) const = 0;
    virtual const FeatureStatuses& statuses() const = 0;
};

// A new, unsaved record of `kind` in the selected project, opened; a new project when none is
// selected (or `kind` is a project).
void openNewRecord(Navigator& navigator, const QString& kind);

// Selects the record's project when it is another one that still exists, so that a post or
// document opened from elsewhere shows among its own.
void followRecordProject(Workspace& workspace, const WorkspaceRecord& record);

} // namespace quillmere
