/*
 * Defines the pages as an enum, a constant array for walking through them, and a table pairing
 * each with its title. The three lists are kept by hand, so a new page has to be entered in all of
 * them and given a case in icon().
 */
#pragma once
// The window's pages.

#include "base/RawValues.h"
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

// The size is written out: a fourteenth entry without raising it fails to compile, while raising
// it without adding an entry fills the gap with the zero value, ideas.
inline constexpr std::array<WorkspacePage, 13> allWorkspacePages = {
    WorkspacePage::ideas,     WorkspacePage::schedule,    WorkspacePage::published, WorkspacePage::workspace,
    WorkspacePage::research,  WorkspacePage::replies,     WorkspacePage::analytics, WorkspacePage::studio,
    WorkspacePage::library,   WorkspacePage::connections, WorkspacePage::trash,     WorkspacePage::about,
    WorkspacePage::settings,
};

// The page title is its raw value.
template <> struct RawValueTable<WorkspacePage> {
    // The text need not match the enumerator: ideas has "Post ideas" and studio has "Writing
    // studio". Changing a title here also changes the page's raw value.
    static constexpr RawValue<WorkspacePage> values[]{
        {WorkspacePage::ideas, u"Post ideas"}, {WorkspacePage::schedule, u"Schedule"},
        {WorkspacePage::published, u"Published"}, {WorkspacePage::workspace, u"Workspace"},
        {WorkspacePage::research, u"Research"}, {WorkspacePage::replies, u"Replies"},
        {WorkspacePage::analytics, u"Analytics"}, {WorkspacePage::studio, u"Writing studio"},
        {WorkspacePage::library, u"Library"}, {WorkspacePage::connections, u"Connections"},
        {WorkspacePage::trash, u"Trash"}, {WorkspacePage::about, u"About Quillmere"},
        {WorkspacePage::settings, u"Settings"}};
};
// The icon name drawn beside the page in the sidebar.
QString icon(WorkspacePage page);

} // namespace quillmere
