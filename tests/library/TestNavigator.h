#pragma once
// A window stand-in for the library pages: it runs each guarded change at once (or holds it, as
// the window does while an inline edit has unsaved changes), keeps the library's real page states,
// and records what the pages asked of it.

#include "library/ui/DraftsBrowserPages.h"
#include "library/ui/DraftsBrowserState.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "support/fakes/FakeServices.h"
#include "workspace/Workspace.h"

namespace quillmere::test {

class TestNavigator final : public Navigator {
public:
    explicit TestNavigator(Workspace& workspace)
        : m_workspace(workspace)
    {
        PageRegistry registry;
        library::DraftsBrowserPage::registerIn(registry);
        m_states = registry.createStates(*this);
    }

    Workspace& workspace() const override { return m_workspace; }
    AppServices& services() const override { return *m_services; }
    WorkspacePage page() const override { return WorkspacePage::workspace; }
    void navigate(std::function<void()> action = {}) override
    {
        if (holdNavigation) {
            pending = std::move(action);
            return;
        }
        ++navigations;
        if (action)
            action();
    }
    void open(const WorkspaceRecord& record) override { opened << record; }
    void showRoute(const Route& route) override { routes << route; }
    void closeRoute() override { ++closed; }
    void markDirty(bool dirty) override { dirtyFlags << dirty; }

    // The drafts browser's state, which the pages show and the tests set.
    library::DraftsBrowserState& drafts() const { return state<library::DraftsBrowserState>(); }
    // The routes of one type asked for so far.
    template <typename Payload> QList<Payload> shown() const
    {
        QList<Payload> found;
        for (const Route& route : routes) {
            if (const Payload* payload = route.as<Payload>())
                found << *payload;
        }
        return found;
    }

    int navigations = 0;
    int closed = 0;
    QList<bool> dirtyFlags;
    bool holdNavigation = false;
    std::function<void()> pending;
    QList<WorkspaceRecord> opened;
    QList<Route> routes;

protected:
    PageState& pageState(std::type_index type) const override { return *m_states.find(type); }
    const FeatureStatuses& statuses() const override { return m_services->statuses(); }

private:
    Workspace& m_workspace;
    std::unique_ptr<AppServices> m_services = fakeServices();
    PageStates m_states;
};

} // namespace quillmere::test
