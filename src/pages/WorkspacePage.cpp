/*
 * Maps each page to the name of its icon.
 */
#include "pages/WorkspacePage.h"

#include <QHash>

namespace quillmere {

QString icon(WorkspacePage page)
{
    // The switch has no default case, so a compiler that checks enum switches can warn when a new
    // page lacks an icon.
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
    // Reached only by a value outside the listed enumerators, such as one cast from an integer;
    // the result is then an empty string.
    return {};
}


} // namespace quillmere
