#pragma once
// A window stand-in for pages and features tried on their own: the program's services faked, the
// page states a registry makes, every guarded change run at once (or held, as the window holds it
// while an inline edit has unsaved changes), and what it was asked for, in order.

#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "support/fakes/FakeServices.h"
#include "workspace/Workspace.h"

#include <memory>

namespace quillmere::test {

class RecordingNavigator : public Navigator {
public:
    // The services' wall clock is the computer's unless one is given.
    explicit RecordingNavigator(Workspace& workspace, const PageRegistry& registry = PageRegistry(),
                                std::shared_ptr<const WallClock> wallClock = nullptr)
        : m_workspace(workspace)
        , m_services(fakeServices(std::make_shared<FakeJobClock>(), closedResearchServices(), std::move(wallClock)))
        , m_states(registry.createStates(*this))
    {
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
    // Made before the page states, which may look at the services.
    std::unique_ptr<AppServices> m_services;
    PageStates m_states;
};

} // namespace quillmere::test
