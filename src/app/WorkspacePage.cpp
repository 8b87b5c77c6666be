/*
 * Ties each page to its title and its icon name, and finds a page again from its title. The lookup
 * goes through rawValue, so each title is spelled once and both directions agree. A new page needs
 * its enumerator, an entry in allWorkspacePages and a case in both switches.
 */
#include "app/WorkspacePage.h"

#include <QHash>

namespace quillmere {

QString rawValue(WorkspacePage page)
{
    // Without a default case, the compiler can warn when an enumerator has no title.
    switch (page) {
    case WorkspacePage::ideas: return QStringLiteral("Post ideas");
    case WorkspacePage::schedule: return QStringLiteral("Schedule");
    case WorkspacePage::published: return QStringLiteral("Published");
    case WorkspacePage::workspace: return QStringLiteral("Workspace");
    case WorkspacePage::research: return QStringLiteral("Research");
    case WorkspacePage::replies: return QStringLiteral("Replies");
    case WorkspacePage::analytics: return QStringLiteral("Analytics");
    case WorkspacePage::studio: return QStringLiteral("Writing studio");
    case WorkspacePage::library: return QStringLiteral("Library");
    case WorkspacePage::connections: return QStringLiteral("Connections");
    case WorkspacePage::trash: return QStringLiteral("Trash");
    case WorkspacePage::about: return QStringLiteral("About Quillmere");
    case WorkspacePage::settings: return QStringLiteral("Settings");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the
    // result is a null string.
    return {};
}

std::optional<WorkspacePage> workspacePageFromRaw(const QString& title)
{
    // Tries the pages in array order: "Trash" matches at the eleventh, while "trash" passes all
    // thirteen and gives none. A page left out of the array would never be found, even with a
    // title.
    for (WorkspacePage page : allWorkspacePages) {
        if (rawValue(page) == title)
            return page;
    }
    return std::nullopt;
}

QString icon(WorkspacePage page)
{
    switch (page) {
    case WorkspacePage::ideas: return QStringLiteral("newspaper");
    case WorkspacePage::schedule: return QStringLiteral("calendar.badge.clock");
    case WorkspacePage::published: return QStringLiteral("paperplane");
    case WorkspacePage::workspace: return QStringLiteral("folder");
    case WorkspacePage::research: return QStringLiteral("antenna.radiowaves.left.and.right");
    case WorkspacePage::replies: return QStringLiteral("bubble.left.and.bubble.right");
    case WorkspacePage::analytics: return QStringLiteral("chart.bar.xaxis");
    case WorkspacePage::studio: return QStringLiteral("pencil.and.outline");
    case WorkspacePage::library: return QStringLiteral("square.stack");
    case WorkspacePage::connections: return QStringLiteral("link");
    case WorkspacePage::trash: return QStringLiteral("trash");
    case WorkspacePage::about: return QStringLiteral("info.circle");
    case WorkspacePage::settings: return QStringLiteral("gearshape");
    }
    return {};
}


} // namespace quillmere
