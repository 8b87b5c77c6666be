/*
 * Tells which research sources are public and gives each source its display name.
 */
#include "research/RecentResearchSource.h"

namespace quillmere::research {

bool isPublicSource(RecentResearchSource source)
{
    return source == RecentResearchSource::news || source == RecentResearchSource::hackernews
        || source == RecentResearchSource::github;
}

QString displayName(RecentResearchSource source)
{
    switch (source) {
    case RecentResearchSource::news:
        return QStringLiteral("News");
    case RecentResearchSource::hackernews:
        return QStringLiteral("Hacker News");
    case RecentResearchSource::github:
        return QStringLiteral("GitHub");
    case RecentResearchSource::x:
        return QStringLiteral("X");
    case RecentResearchSource::reddit:
        return QStringLiteral("Reddit");
    case RecentResearchSource::youtube:
        return QStringLiteral("YouTube");
    }
    // Reached only by a value outside the enumeration. Evidence::from refuses an item whose origin
    // is empty, so a new source needs its case here before its items can be used.
    return {};
}

} // namespace quillmere::research
