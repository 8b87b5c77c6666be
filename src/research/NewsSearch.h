#pragma once
// The news route of research: one GET of the news service's RSS search for a query over the last
// few days, read defensively (a 2 MiB cap while the bytes arrive, no document type definition or
// entity declaration in any encoding, only the title, link, source and date of at most 50 items
// collected), and up to 20 of its items turned into source items: the headline trimmed, its
// " - <publication>" ending removed and cut to 500 characters, the publication cut to 200, the
// article link only when it is an https article page of the news service itself, and the time
// from an RSS date. Everything taken from the feed is stored as plain text.

#include "platform/http/HttpClient.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

namespace quillmere::research {

// The most bytes a news feed may have.
inline constexpr qint64 newsFeedLimit = 2 * 1024 * 1024;

// The RSS search address for the query over the last `days` days ("q" is the query, " when:" and
// the days with "d"; then "hl", "gl" and "ceid" for US English), every value fully encoded.
QUrl newsSearchAddress(const QString& query, int days);

// The source items of a feed's bytes, at most 20, in feed order, each with `topic`; the host of
// `service` is the only one whose article links are taken. Throws WorkspaceError "The news feed
// uses unsupported XML." for a document type definition or an entity declaration, and "The news
// feed was unreadable." for XML that does not parse or has no "rss" element.
QList<QJsonObject> readNewsFeed(const QByteArray& feed, const QString& topic, const QUrl& service);

// Searches the news service and reads its answer (readNewsFeed), the whole exchange within 20
// seconds and no redirect followed. Throws WorkspaceError "Google News returned an unavailable
// feed." for any status but 200 or a declared length over the cap, "The news feed is too large."
// for more bytes than the cap, the feed's own refusals, or the HttpError of an exchange that
// ended without an answer.
QCoro::Task<QList<QJsonObject>> fetchNews(HttpClient& http, QString query, QString topic, int days,
                                          CancellationToken cancellation = {});

} // namespace quillmere::research
