#pragma once
// The sidebar's badge counts, all computed in one pass over the records.

#include "app/WorkspacePage.h"

#include <optional>

namespace quillmere {

class Workspace;

struct PageBadgeCounts {
    // Ideas of the selected project still in draft.
    int ideas = 0;
    // Posts and newsletters on the schedule page's "scheduled" list.
    int schedule = 0;
    // Unread mentions in the replies inbox.
    int replies = 0;
    // The selected project's workspace drafts.
    int library = 0;
    int trash = 0;

    // None for pages without a badge.
    std::optional<int> of(WorkspacePage page) const;
    bool operator==(const PageBadgeCounts&) const = default;
};

PageBadgeCounts pageBadgeCounts(const Workspace& workspace);
// One page's count; none for pages without a badge.
std::optional<int> pageBadgeCount(const Workspace& workspace, WorkspacePage page);

} // namespace quillmere
