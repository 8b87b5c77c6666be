#pragma once
// The six sources a last-30-days brief searches, in the order every list of them keeps, with
// their raw values ("news", "hackernews", "github", "x", "reddit", "youtube") and their names.

#include "base/RawValues.h"

#include <QString>

#include <array>

namespace quillmere::research {

enum class RecentResearchSource { news, hackernews, github, x, reddit, youtube };
inline constexpr std::array<RecentResearchSource, 6> allRecentResearchSources{
    RecentResearchSource::news, RecentResearchSource::hackernews, RecentResearchSource::github,
    RecentResearchSource::x,    RecentResearchSource::reddit,     RecentResearchSource::youtube};

// The sources that need no credential: news, Hacker News and GitHub.
bool isPublicSource(RecentResearchSource source);
// "News", "Hacker News", "GitHub", "X", "Reddit", "YouTube": shown in coverage and given to the
// source's evidence as its origin.
QString displayName(RecentResearchSource source);

} // namespace quillmere::research

template <> struct quillmere::RawValueTable<quillmere::research::RecentResearchSource> {
    static constexpr RawValue<quillmere::research::RecentResearchSource> values[]{
        {quillmere::research::RecentResearchSource::news, u"news"},
        {quillmere::research::RecentResearchSource::hackernews, u"hackernews"},
        {quillmere::research::RecentResearchSource::github, u"github"},
        {quillmere::research::RecentResearchSource::x, u"x"},
        {quillmere::research::RecentResearchSource::reddit, u"reddit"},
        {quillmere::research::RecentResearchSource::youtube, u"youtube"}};
};
