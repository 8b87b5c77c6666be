#pragma once
// The window's pages.

#include "model/PlatformName.h"

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

enum class WorkspacePage {
    ideas,
    schedule,
    published,
    workspace,
    research,
    replies,
    analytics,
    studio,
    library,
    connections,
    trash,
    about,
    settings,
};

inline constexpr std::array<WorkspacePage, 13> allWorkspacePages = {
    WorkspacePage::ideas,     WorkspacePage::schedule,    WorkspacePage::published, WorkspacePage::workspace,
    WorkspacePage::research,  WorkspacePage::replies,     WorkspacePage::analytics, WorkspacePage::studio,
    WorkspacePage::library,   WorkspacePage::connections, WorkspacePage::trash,     WorkspacePage::about,
    WorkspacePage::settings,
};

// The page title, which is also its raw value.
QString rawValue(WorkspacePage page);
// Exactly one of the thirteen titles, case-sensitive; anything else gives none.
std::optional<WorkspacePage> workspacePageFromRaw(const QString& title);
// The icon name drawn beside the page in the sidebar.
QString icon(WorkspacePage page);

} // namespace quillmere
