#pragma once
// What the brief's sources share: one JSON exchange with a search service, its failures worded as
// the social transport words them (the same sentences, status and provider code; never
// uncertain), the rows of an answer, the Apify actor run, and copying a row's fields into a source
// item as the service gave them.

#include "platform/http/JsonExchange.h"
#include "platform/http/ServiceEndpoints.h"
#include "research/sources/BriefSources.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <span>

namespace quillmere::research {

// Sends the call once over the live exchange (answers capped at 4 MiB, the whole exchange at
// least 60 seconds) and gives the answer's JSON object; a failure is a SocialRequestError.
QCoro::Task<QJsonObject> serviceAnswer(HttpClient& http, JsonCall call);

// The first 20 rows of the list under `key`. Throws WorkspaceError "The service returned
// unreadable results." when the value is not a list of objects or any row has an "error" key.
QList<QJsonObject> rows(const QJsonObject& answer, const QString& key);

// The first 20 rows of an Apify actor's dataset for `input`: the Apify key read anew, sent only to
// the Apify API as a bearer token, the run asked to finish within 90 seconds.
QCoro::Task<QList<QJsonObject>> apifyRows(const BriefSourceServices& services, QString actor, QJsonObject input);

// The UTC day of a time, "yyyy-MM-dd".
QString startDay(const QDateTime& since);

// Where an item's key takes its value from: the row's key, or a key of the object under `within`.
struct RowField {
    const char* item;
    const char* row;
    const char* within = nullptr;
};

// The source item of a row: each field the row has, as received (a null included, nothing
// converted or cut), and "sourceType".
QJsonObject sourceItem(const QJsonObject& row, std::span<const RowField> fields, const QString& sourceType);

// The answer of a GET to the service with the query items and headers, the exchange allowed 20
// seconds of silence.
QCoro::Task<QJsonObject> directAnswer(const BriefSourceServices& services, ServiceEndpoints::Service service,
                                      QString path, QList<std::pair<QString, QString>> query, HttpHeaders headers);

// The source items each service's answer gives, as its search reads them: Hacker News and GitHub
// from their search answers, Reddit and YouTube from the rows of their Apify actors.
QList<QJsonObject> hackerNewsItems(const QJsonObject& answer);
QList<QJsonObject> gitHubItems(const QJsonObject& answer);
QList<QJsonObject> redditItems(const QList<QJsonObject>& rows);
QList<QJsonObject> youTubeItems(const QList<QJsonObject>& rows);

// The searches of the sources, one file each: at most 20 source items for the query over the window
// from `since`, or the source's failure.
QCoro::Task<QList<QJsonObject>> searchHackerNews(const BriefSourceServices& services, QString query, QDateTime since);
QCoro::Task<QList<QJsonObject>> searchGitHub(const BriefSourceServices& services, QString query, QDateTime since);
QCoro::Task<QList<QJsonObject>> searchReddit(const BriefSourceServices& services, QString query);
QCoro::Task<QList<QJsonObject>> searchYouTube(const BriefSourceServices& services, QString query, QDateTime since);

} // namespace quillmere::research
