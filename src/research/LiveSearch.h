#pragma once
// Fetching fresh public posts for platform research: one query on one platform, at most 20 source
// items in the order the service gave them. X is searched through the X API's recent search with
// the writer's X read token, or through an Apify actor when there is no token or the caller
// prefers it; Instagram and LinkedIn through an Apify actor each. Every answer is read
// defensively: an entry that cannot be read is left out, never failing its search, and texts,
// titles and authors are cut to 7,500, 100 and 150 characters.

#include "research/SourceItems.h"
#include "social/x/XPostLookup.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace quillmere {
class HttpClient;
class SecretStore;
}

namespace quillmere::research {

// At most this many items come from one search.
inline constexpr qsizetype liveSearchLimit = 20;

// What a live search reaches the services with.
struct LiveSearchServices {
    HttpClient& http;
    // The keyring holding the Apify key; none when no keyring answers.
    SecretStore* secrets = nullptr;
    // The writer's X read token (the saved X bearer token, else the connected account's), as the
    // account session gives it; none leads X searches to Apify.
    social::XReadToken xReadToken;
};

// At most 20 source items for `query` on `platform`, each with `topic`, in the order the service gave
// them. News goes to the news search over the last `days` days. X goes to the X API's recent search
// when `preferApify` is false and there is an X read token, else to Apify, whose X search starts on
// the UTC day `days` before `now`; Instagram and LinkedIn go to Apify. An Apify search reads the
// Apify key first ("Add your Apify key in Settings." when none is stored; nothing is sent then) and
// runs the actor within 120 seconds. Failures: the read token's own, a SocialRequestError worded as
// the social transport words an exchange's failure (never uncertain), or the readers' refusals.
QCoro::Task<QList<QJsonObject>> liveSearch(LiveSearchServices services, ResearchPlatform platform, QString query,
                                           QString topic, int days, QDateTime now, bool preferApify);

// The Apify actor that searches a platform: "apidojo~twitter-scraper-lite" for X,
// "apify~instagram-hashtag-scraper" for Instagram, "harvestapi~linkedin-post-search" for LinkedIn;
// empty for news.
QString apifyActor(ResearchPlatform platform);
// The actor's input for `query` (sent as given). X searches from the UTC day `days` before `now`.
QJsonObject apifyInput(ResearchPlatform platform, const QString& query, const QDateTime& now, int days);

// The source items of an X recent-search answer, "origin" "X · Direct API". Throws WorkspaceError
// "X returned an unreadable search result." for an answer with neither "data" nor a result count
// of 0.
QList<QJsonObject> xSearchItems(const QJsonObject& answer, const QString& topic);
// The source items of an Apify actor's dataset ({"items": [...]}), "origin" "<Platform> · Apify".
// Throws WorkspaceError "Apify couldn’t return search posts. Check the actor and its API access."
// when "items" is not a list of objects or any of them carries an "error".
QList<QJsonObject> apifyItems(const QJsonObject& answer, ResearchPlatform platform, const QString& topic);

} // namespace quillmere::research
