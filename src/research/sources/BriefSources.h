#pragma once
// The six sources a last-30-days brief searches for one topic, and the step that searches one of
// them: whether the writer's credentials allow it, the search itself (news through the news
// search, Hacker News and GitHub through their public search APIs, Reddit and YouTube through
// Apify actors, X through the live search it is given), one fallback from Apify to the X API for
// X, and one coverage status per source. The step never fails: a source that cannot be searched
// reports "unavailable" or "failed" with one sentence naming the source and the reason, and the
// other sources still count. Each source keeps its own file beside this one.

#include "base/CancellationToken.h"
#include "base/RawValues.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/SecretStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace quillmere::research {

// The sources of a last-30-days brief, in this order.
enum class RecentResearchSource { news, hackernews, github, x, reddit, youtube };
inline constexpr std::array<RecentResearchSource, 6> allRecentResearchSources{
    RecentResearchSource::news,   RecentResearchSource::hackernews, RecentResearchSource::github,
    RecentResearchSource::x,      RecentResearchSource::reddit,     RecentResearchSource::youtube};
// The sources that need no credential: news, Hacker News and GitHub.
bool isPublicSource(RecentResearchSource source);
// "News", "Hacker News", "GitHub", "X", "Reddit", "YouTube".
QString displayName(RecentResearchSource source);

// How far a source was searched.
enum class CoverageStatus {
    searched,       // the search ran (it may have found nothing)
    sevenDaySearch, // X was searched through the X API instead of Apify
    failed,         // the search failed; no items
    unavailable,    // a credential the source needs is missing; not searched
};

// The outcome of one source for one brief run.
struct SearchResult {
    RecentResearchSource source;
    // The items found, in the order the service returned them; replies and reposts left out.
    QList<QJsonObject> items;
    CoverageStatus status = CoverageStatus::searched;
    // For "failed" and "unavailable": one sentence naming the source and why.
    QString sentence;
};

// What the sources reach the outside with. X is searched through the live search: `searchX`
// (query, start of the window, now, whether Apify is preferred) gives its source items; without
// it X reports "failed".
struct BriefSourceServices {
    HttpClient& http;
    SecretStore& secrets;
    std::function<QCoro::Task<QList<QJsonObject>>(QString query, QDateTime since, QDateTime now, bool useApify)> searchX;
    CancellationToken cancellation;
};

// The source items of one source for the query over the window from `since` to `now`: at most 20.
// Throws the source's failure (a SocialRequestError or WorkspaceError sentence).
QCoro::Task<QList<QJsonObject>> searchItems(const BriefSourceServices& services, RecentResearchSource source,
                                            QString query, QDateTime since, QDateTime now, bool useApify);

// The per-source step of a brief run over the 30 days before `now`; never fails. `hasApify`: an
// Apify key is stored; `hasX`: X access exists (a stored X key or a connected X account).
QCoro::Task<SearchResult> searchSource(const BriefSourceServices& services, RecentResearchSource source, QString query,
                                       QDateTime now, bool hasApify, bool hasX);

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

template <> struct quillmere::RawValueTable<quillmere::research::CoverageStatus> {
    static constexpr RawValue<quillmere::research::CoverageStatus> values[]{
        {quillmere::research::CoverageStatus::searched, u"searched"},
        {quillmere::research::CoverageStatus::sevenDaySearch, u"7-day search"},
        {quillmere::research::CoverageStatus::failed, u"failed"},
        {quillmere::research::CoverageStatus::unavailable, u"unavailable"}};
};
