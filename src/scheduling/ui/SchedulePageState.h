#pragma once
// What the schedule page keeps between page switches: its tab, and the draft it brings into view
// and marks. It carries out the schedule's routes, shows published content on the history tab, and
// has the sidebar's Published row stand for the page while that tab is up.

#include "pages/PageState.h"
#include "scheduling/ScheduleRoutes.h"

#include <QString>

#include <optional>

namespace quillmere {

class Navigator;
class PageRegistry;

namespace scheduling {

class SchedulePageState final : public PageState {
    Q_OBJECT
public:
    explicit SchedulePageState(Navigator& navigator);
    static void registerIn(PageRegistry& registry);

    ScheduleSection section() const { return m_section; }
    const std::optional<QString>& focusDraftID() const { return m_focusDraftID; }
    // Shows the schedule page as the route asks.
    void show(const ScheduleRoute& route);
    // The tab the writer picked on the page.
    void setSection(ScheduleSection section);
    // The page brought the draft into view.
    void clearFocus();

    WorkspacePage selectedPage(WorkspacePage page) const override;

private:
    Navigator& m_navigator;
    ScheduleSection m_section = ScheduleSection::scheduled;
    std::optional<QString> m_focusDraftID;
};

} // namespace scheduling
} // namespace quillmere
