#pragma once
// What every research search finds, in one loose shape: a source item is a JSON object per post
// or article ("title", "text", "url", "author", "origin", "topic", "sourceType", "postedAt",
// "likes", "reposts", "replies", "views", "isReply", "isRepost"), every key optional, its "url"
// its identity. Here are the platforms platform research covers and the three readers that turn
// outside services' values into that shape: counts, times and one stable link per post. No
// network, no storage.

#include "base/RawValues.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

namespace quillmere::research {

// Where platform research looks, in this order.
enum class ResearchPlatform { x, news, instagram, linkedin };
inline constexpr std::array<ResearchPlatform, 4> allResearchPlatforms{
    ResearchPlatform::x, ResearchPlatform::news, ResearchPlatform::instagram, ResearchPlatform::linkedin};

// A count as a service gave it: a whole JSON number, or text of an optional sign and digits within
// 64 bits; nothing for a negative count, a fraction, "1.2K" or anything else.
std::optional<qint64> metric(const QJsonValue& value);
// A time as a service gave it: seconds since 1970 (milliseconds past 100,000,000,000), ISO 8601
// with a zone, the legacy X form ("Wed Oct 10 20:19:24 +0000 2018") or the RSS form
// ("Tue, 10 Jun 2003 04:00:00 GMT"), English names only; in UTC, or nothing.
std::optional<QDateTime> parseDate(const QJsonValue& value);
// A time in the RSS form only ("Tue, 10 Jun 2003 04:00:00 GMT": an English day and month name, a
// numeric zone or one of the zone names of RFC 822), in UTC, or nothing.
std::optional<QDateTime> rssDate(QStringView text);
// The one https link of a post on the platform (X status links, Instagram post links, LinkedIn post
// and activity links), or nothing for another link, another platform's link, or news.
std::optional<QString> canonical(const QString& link, ResearchPlatform platform);
// The link canonical() gives an X post id ("https://x.com/i/web/status/<id>") and an Instagram
// post code ("https://www.instagram.com/p/<code>/"), written as given.
QString xStatusLink(const QString& id);
QString instagramPostLink(const QString& code);

} // namespace quillmere::research

template <> struct quillmere::RawValueTable<quillmere::research::ResearchPlatform> {
    static constexpr RawValue<quillmere::research::ResearchPlatform> values[]{
        {quillmere::research::ResearchPlatform::x, u"x"},
        {quillmere::research::ResearchPlatform::news, u"news"},
        {quillmere::research::ResearchPlatform::instagram, u"instagram"},
        {quillmere::research::ResearchPlatform::linkedin, u"linkedin"}};
};
