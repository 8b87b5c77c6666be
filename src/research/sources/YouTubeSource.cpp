// YouTube: videos of the last month that match the query, through the Apify YouTube actor; no
// shorts and no streams.

#include "research/sources/SourceRequests.h"

#include <QJsonArray>

namespace quillmere::research {

namespace {

// The item keys on the left are names that saveResearchReference copies; a key it does not list
// would not reach a saved reference. "views" is filled here but not for GitHub.
constexpr RowField videoFields[]{{"title", "title"},     {"text", "text"},   {"url", "url"},
                              {"postedAt", "date"},      {"author", "channelName"}, {"likes", "likes"},
                              {"replies", "commentsCount"}, {"views", "viewCount"}};

} // namespace

// Unlike redditItems, this filters nothing by type: each row becomes an item, so keeping out
// shorts and streams rests on the limits in the actor's input.
QList<QJsonObject> youTubeItems(const QList<QJsonObject>& rows)
{
    QList<QJsonObject> items;
    for (const QJsonObject& row : rows)
        items.append(sourceItem(row, videoFields, QStringLiteral("youtube")));
    return items;
}

QCoro::Task<QList<QJsonObject>> searchYouTube(const BriefSourceServices& services, QString query, QDateTime since)
{
    // The two zero limits exclude shorts and streams, and 20 matches the number of rows that
    // apifyRows keeps. The start day is sent beside the month filter, so the request also carries
    // the brief's own window.
    const QJsonObject input{
        {QStringLiteral("searchQueries"), QJsonArray{query}},
        {QStringLiteral("maxResults"), 20},
        {QStringLiteral("maxResultsShorts"), 0},
        {QStringLiteral("maxResultStreams"), 0},
        {QStringLiteral("dateFilter"), QStringLiteral("month")},
        {QStringLiteral("oldestPostDate"), startDay(since)},
    };
    const QList<QJsonObject> found = co_await apifyRows(services, QStringLiteral("streamers~youtube-scraper"), input);
    co_return youTubeItems(found);
}

} // namespace quillmere::research
