/*
 * Runs one source of a brief and turns whatever happens into a SearchResult. searchSource checks
 * the credentials before any request, derives the start of the window from `now`, and lets
 * searchItems pick the service. Items found pass through the reply and repost filter; an exception
 * becomes a sentence in the result. Only X can get a second attempt, through the X API after Apify
 * has failed.
 */
#include "research/sources/BriefSources.h"

#include "base/Error.h"
#include "base/Logging.h"
#include "research/NewsSearch.h"
#include "research/sources/SourceRequests.h"

#include <optional>

namespace quillmere::research {

namespace {

constexpr qint64 windowSeconds = 2592000; // 30 days

// A flag that is missing or not a JSON boolean counts as false, so an item without these flags is
// kept.
bool isFlagTrue(const QJsonObject& item, const char* key) { return item.value(QLatin1String(key)).toBool(false); }

// The items of a search, replies and reposts left out.
QList<QJsonObject> withoutRepliesAndReposts(const QList<QJsonObject>& found)
{
    QList<QJsonObject> kept;
    for (const QJsonObject& item : found) {
        if (!isFlagTrue(item, "isReply") && !isFlagTrue(item, "isRepost"))
            kept.append(item);
    }
    return kept;
}

SearchResult failed(RecentResearchSource source, const QString& why)
{
    return {source, {}, CoverageStatus::failed, QStringLiteral("%1: %2").arg(displayName(source), why)};
}

} // namespace


QCoro::Task<QList<QJsonObject>> searchItems(const BriefSourceServices& services, RecentResearchSource source,
                                            QString query, QDateTime since, QDateTime now, bool useApify)
{
    // The services take different parts of the arguments: news and Reddit are not given `since`,
    // and only X receives `now` and `useApify`.
    switch (source) {
    case RecentResearchSource::news: {
        QList<QJsonObject> items = co_await fetchNews(services.http, query, query, 30, services.cancellation);
        co_return items;
    }
    case RecentResearchSource::hackernews: {
        QList<QJsonObject> items = co_await searchHackerNews(services, query, since);
        co_return items;
    }
    case RecentResearchSource::github: {
        QList<QJsonObject> items = co_await searchGitHub(services, query, since);
        co_return items;
    }
    case RecentResearchSource::x: {
        QList<QJsonObject> items = co_await services.searchX(query, since, now, useApify);
        co_return items;
    }
    case RecentResearchSource::reddit: {
        QList<QJsonObject> items = co_await searchReddit(services, query);
        co_return items;
    }
    case RecentResearchSource::youtube: {
        QList<QJsonObject> items = co_await searchYouTube(services, query, since);
        co_return items;
    }
    }
    co_return QList<QJsonObject>{};
}

QCoro::Task<SearchResult> searchSource(const BriefSourceServices& services, RecentResearchSource source, QString query,
                                       QDateTime now, bool hasApify, bool hasX)
{
    const bool needsApify = source == RecentResearchSource::reddit || source == RecentResearchSource::youtube;
    if (!hasApify && needsApify)
        co_return SearchResult{source, {}, CoverageStatus::unavailable,
                               QStringLiteral("%1 needs an Apify key in Settings.").arg(displayName(source))};
    // Either credential is enough for X, so it is unavailable only when both are missing.
    if (!hasApify && source == RecentResearchSource::x && !hasX)
        co_return SearchResult{source, {}, CoverageStatus::unavailable,
                               QStringLiteral("X needs an Apify key or X access in Settings.")};

    const QDateTime since = now.addSecs(-windowSeconds);
    const bool isX = source == RecentResearchSource::x;
    // Stays empty only when the search threw. A search that ran and found nothing holds an empty
    // list and still counts as searched.
    std::optional<QList<QJsonObject>> found;
    QString why;
    try {
        found = co_await searchItems(services, source, query, since, now, hasApify);
    } catch (const std::exception& error) {
        // The error is kept as text because C++ does not allow co_await inside a catch handler;
        // the fallback has to run after it.
        why = errorDescription(error);
    }
    if (found) {
        // Without an Apify key the first X search already goes through the X API, so it gets the
        // seven-day status at once.
        const CoverageStatus status = isX && !hasApify ? CoverageStatus::sevenDaySearch : CoverageStatus::searched;
        co_return SearchResult{source, withoutRepliesAndReposts(*found), status, {}};
    }
    qCInfo(logResearch) << "brief source" << rawValue(source) << "failed:" << why;
    // X found through Apify failed: the X API is tried once, when the writer has X access and the
    // run goes on.
    if (!isX || !hasApify || !hasX || services.cancellation.isCancelled())
        co_return failed(source, why);
    try {
        // The same query and window go out again with `useApify` false. If this fails too, its
        // reason replaces the first one in the result; the first remains only in the log.
        found = co_await searchItems(services, source, query, since, now, false);
    } catch (const std::exception& error) {
        why = errorDescription(error);
    }
    if (!found)
        co_return failed(source, why);
    co_return SearchResult{source, withoutRepliesAndReposts(*found), CoverageStatus::sevenDaySearch, {}};
}

} // namespace quillmere::research
