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
#include "research/RecentResearchSource.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace quillmere::research {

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

// How one chosen source of a running brief stands: still searching (no outcome yet), or how its
// search ended, with the sentence of a source that failed or is not set up.
struct SourceProgress {
    RecentResearchSource source;
    std::optional<CoverageStatus> outcome;
    QString sentence;
    bool operator==(const SourceProgress&) const = default;
};

// What the sources reach the outside with; it must outlive every search that uses it. X is
// searched through the live search: `searchX` (query, start of the window, now, whether Apify is
// preferred) gives its source items. Cancelling `cancellation`
// ends the exchanges under way and skips the X fallback.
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

template <> struct quillmere::RawValueTable<quillmere::research::CoverageStatus> {
    static constexpr RawValue<quillmere::research::CoverageStatus> values[]{
        {quillmere::research::CoverageStatus::searched, u"searched"},
        {quillmere::research::CoverageStatus::sevenDaySearch, u"7-day search"},
        {quillmere::research::CoverageStatus::failed, u"failed"},
        {quillmere::research::CoverageStatus::unavailable, u"unavailable"}};
};
