#include "app/WorkspacePage.h"

#include <QHash>

namespace quillmere {

QString rawValue(WorkspacePage page)
{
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
    return {};
}

std::optional<WorkspacePage> workspacePageFromRaw(const QString& title)
{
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

QString platformName(const QString& key)
{
    const QHash<QString, QString> names = {
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("x"), QStringLiteral("X")},
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("x-article"), QStringLiteral("X article")},
        {QStringLiteral("linkedin-article"), QStringLiteral("LinkedIn article")},
        {QStringLiteral("substack"), QStringLiteral("Substack")},
    };
    if (const auto found = names.constFind(key); found != names.constEnd())
        return *found;
    // Words are separated by white space only; each starts upper case, the rest is lower case.
    QString result;
    result.reserve(key.size());
    bool wordStart = true;
    for (const QChar c : key) {
        if (c.isSpace()) {
            wordStart = true;
            result += c;
        } else {
            result += wordStart ? c.toUpper() : c.toLower();
            wordStart = false;
        }
    }
    return result;
}

} // namespace quillmere
