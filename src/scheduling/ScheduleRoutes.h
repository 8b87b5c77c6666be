#pragma once
// The routes of the schedule: its page with a tab and a draft to bring into view, and the two
// editors that revise a scheduled post and choose a posting time. Plain values: the pages of other
// features ask for them (a post's "Show in schedule", the studio after saving for later), and the
// schedule's pages carry them out.

#include "workspace/WorkspaceRecord.h"

#include <QString>

#include <functional>
#include <optional>

namespace quillmere::scheduling {

// The schedule page's tabs.
enum class ScheduleSection { ready, scheduled, history };

// The schedule page, on a tab when one is given, bringing a draft into view when one is given.
struct ScheduleRoute {
    std::optional<ScheduleSection> section{};
    std::optional<QString> focusDraftID{};
};

// Revises a draft that is already scheduled; `saved` receives the saved draft.
struct ScheduledRevisionRoute {
    static constexpr const char* title = "Rewrite with notes";
    WorkspaceRecord draft{};
    std::function<void(const WorkspaceRecord&)> saved{};
};

// Chooses the posting time of a draft; `scheduled` runs once it is scheduled.
struct ScheduleTimeRoute {
    static constexpr const char* title = "Posting time";
    WorkspaceRecord draft{};
    std::function<void()> scheduled{};
};

} // namespace quillmere::scheduling
