/*
 * Turns the loosely typed values of outside services into counts, UTC times and one stable link
 * per post. The readers are strict: a value that does not fit a known form exactly yields nothing
 * rather than a guess. Dates are tried as a number, then as ISO, legacy X and RSS text; the last
 * two share small parsers for digits, clock and zone that meet in one function applying the
 * offset. Links are taken apart, matched against the platform's hosts and path shapes, and rebuilt
 * on a fixed host. Apart from constant tables and patterns there is no state.
 */
#include "research/SourceItems.h"

#include "model/ScheduleDate.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::research {

namespace {

// The web hosts whose links name a post of each platform, and the host each canonical link uses.
constexpr const char* xHosts[]{"x.com", "www.x.com", "twitter.com", "www.twitter.com", "mobile.twitter.com"};
constexpr const char* instagramHosts[]{"instagram.com", "www.instagram.com"};
constexpr const char* linkedInHosts[]{"linkedin.com", "www.linkedin.com"};
constexpr const char* xLinkHost = "x.com";
constexpr const char* instagramLinkHost = "www.instagram.com";
constexpr const char* linkedInLinkHost = "www.linkedin.com";

// Compares whole host names case-sensitively, so the host must arrive in lower case and each
// accepted subdomain needs its own entry.
template <size_t N> bool oneOf(const QString& host, const char* const (&hosts)[N])
{
    for (const char* known : hosts) {
        if (host == QLatin1StringView(known))
            return true;
    }
    return false;
}

constexpr const char* monthNames[]{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* dayNames[]{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Names match in this exact spelling and case: "Oct" gives 10, while "oct" and "October" give
// nothing.
std::optional<int> monthOf(QStringView name)
{
    for (int month = 0; month < 12; ++month) {
        if (name == QLatin1StringView(monthNames[month]))
            return month + 1;
    }
    return std::nullopt;
}

// Checks the name only; the callers do not compare it with the weekday of the date.
bool isDayName(QStringView name)
{
    for (const char* day : dayNames) {
        if (name == QLatin1StringView(day))
            return true;
    }
    return false;
}

// Only ASCII digits, `least` to `most` of them.
std::optional<int> digits(QStringView text, int least, int most)
{
    // The upper limit also guards the sum below against overflow; callers ask for four digits at
    // most.
    if (text.size() < least || text.size() > most)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// "HH:mm:ss".
std::optional<QTime> clockTime(QStringView text)
{
    const QList<QStringView> parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    const std::optional<int> hours = digits(parts[0], 2, 2);
    const std::optional<int> minutes = digits(parts[1], 2, 2);
    const std::optional<int> seconds = digits(parts[2], 2, 2);
    if (!hours || !minutes || !seconds)
        return std::nullopt;
    // Two digits can still be out of range. QTime refuses hour 24 and second 60, so a leap second
    // gives nothing.
    const QTime time(*hours, *minutes, *seconds);
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// A numeric offset "+hhmm" (or "+hh:mm") in seconds east of UTC.
std::optional<int> numericOffset(QStringView text)
{
    if (text.size() < 5 || (text[0] != u'+' && text[0] != u'-'))
        return std::nullopt;
    QString rest = text.mid(1).toString();
    // Drops the colon so both spellings are read alike: "+05:30" becomes "0530" and gives 5 x 3600
    // + 30 x 60 = 19800, and "-0800" gives -28800.
    if (rest.size() == 5 && rest[2] == u':')
        rest.remove(2, 1);
    const std::optional<int> hours = digits(QStringView(rest).left(2), 2, 2);
    const std::optional<int> minutes = digits(QStringView(rest).mid(2), 2, 2);
    if (rest.size() != 4 || !hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    return (text[0] == u'-' ? -1 : 1) * (*hours * 3600 + *minutes * 60);
}

// A zone as RSS feeds write it: a numeric offset, "GMT"/"UT"/"UTC"/"Z", the North American zone
// names of RFC 822, or "GMT" followed by a numeric offset.
std::optional<int> zoneOffset(QStringView text)
{
    if (const std::optional<int> offset = numericOffset(text))
        return offset;
    struct Named {
        const char* name;
        int hours;
    };
    static constexpr Named named[]{{"GMT", 0},  {"UT", 0},   {"UTC", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4},
                                   {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const Named& zone : named) {
        if (text == QLatin1StringView(zone.name))
            return zone.hours * 3600;
    }
    // Reached only when the whole text is no known name, so plain "GMT" has already returned 0.
    // "GMT+0200" continues with "+0200" and gives 7200.
    if (text.startsWith(QLatin1StringView("GMT")))
        return numericOffset(text.mid(3));
    return std::nullopt;
}

// Takes local date and time with their offset east of UTC and returns UTC, hence the subtraction:
// 04:00 at -18000 (EST) becomes 09:00. A day the month lacks, such as 31 February, gives nothing.
std::optional<QDateTime> moment(int year, int month, int day, const QTime& time, int offset)
{
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offset);
}

// "Wed Oct 10 20:19:24 +0000 2018".
std::optional<QDateTime> legacyXDate(QStringView text)
{
    // Empty pieces are kept, so a doubled space makes more than six parts and the text is refused.
    // Here the month precedes the day and the year comes last, after the zone.
    const QList<QStringView> parts = text.split(u' ');
    if (parts.size() != 6 || !isDayName(parts[0]))
        return std::nullopt;
    const std::optional<int> month = monthOf(parts[1]);
    const std::optional<int> day = digits(parts[2], 1, 2);
    const std::optional<QTime> time = clockTime(parts[3]);
    const std::optional<int> offset = numericOffset(parts[4]);
    const std::optional<int> year = digits(parts[5], 4, 4);
    if (!month || !day || !time || !offset || !year)
        return std::nullopt;
    return moment(*year, *month, *day, *time, *offset);
}

} // namespace

std::optional<qint64> metric(const QJsonValue& value)
{
    std::optional<qint64> number;
    if (value.isDouble()) {
        // The range is tested before the cast, because converting a double outside the 64-bit
        // range is undefined. The upper bound is exclusive: 2^63 itself does not fit.
        const double raw = value.toDouble();
        // A JSON number keeps 53 bits exactly; one past the signed range is never a count.
        if (std::isfinite(raw) && std::trunc(raw) == raw && raw >= -9223372036854775808.0 && raw < 9223372036854775808.0)
            number = qint64(raw);
    } else if (value.isString()) {
        const QString text = value.toString();
        QStringView rest(text);
        if (rest.startsWith(u'+') || rest.startsWith(u'-'))
            rest = rest.mid(1);
        // Every character after the sign must be an ASCII digit, so "1,200", "1.2K" and " 12" fail
        // here. The conversion then reads the original text with its sign and reports a number
        // beyond 64 bits through `ok`.
        const bool allDigits = !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        bool ok = false;
        const qint64 read = allDigits ? text.toLongLong(&ok) : 0;
        if (ok)
            number = read;
    }
    // Negative numbers from either branch end here: "-3" is read successfully and then refused.
    if (!number || *number < 0)
        return std::nullopt;
    return number;
}

std::optional<QDateTime> parseDate(const QJsonValue& value)
{
    if (value.isDouble()) {
        double seconds = value.toDouble();
        if (!std::isfinite(seconds))
            return std::nullopt;
        // Tells the two units apart by size: 1539202764 stays as seconds, while 1539202764000 is
        // divided down to the same moment.
        if (seconds > 100000000000.0)
            seconds /= 1000.0;
        // Beyond what a date can hold, nothing.
        if (std::abs(seconds) > 1e13)
            return std::nullopt;
        // The limit above keeps the product within 1e16, which fits 64 bits. Fractions of a second
        // survive to the millisecond: 12.5 becomes 12500.
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
    }
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // The stored-date reader goes first, and its result is moved to UTC to match the other forms,
    // which are already built in UTC.
    if (std::optional<QDateTime> iso = scheduleDate(text))
        return iso->toUTC();
    if (std::optional<QDateTime> legacy = legacyXDate(text))
        return legacy;
    return rssDate(text);
}

std::optional<QDateTime> rssDate(QStringView text)
{
    const QList<QStringView> parts = text.split(u' ');
    // The weekday with its comma is required, so a date that starts at the day number has five
    // parts and is refused. The comma is cut off before the name is looked up.
    if (parts.size() != 6 || !parts[0].endsWith(u',') || !isDayName(parts[0].chopped(1)))
        return std::nullopt;
    const std::optional<int> day = digits(parts[1], 1, 2);
    const std::optional<int> month = monthOf(parts[2]);
    const std::optional<int> year = digits(parts[3], 4, 4);
    const std::optional<QTime> time = clockTime(parts[4]);
    const std::optional<int> offset = zoneOffset(parts[5]);
    if (!day || !month || !year || !time || !offset)
        return std::nullopt;
    return moment(*year, *month, *day, *time, *offset);
}

QString xStatusLink(const QString& id)
{
    // Both places are filled in one call, so a percent sign in the id is not taken for a
    // placeholder. The id is not checked here.
    return QStringLiteral("https://%1/i/web/status/%2").arg(QLatin1StringView(xLinkHost), id);
}

QString instagramPostLink(const QString& code)
{
    return QStringLiteral("https://%1/p/%2/").arg(QLatin1StringView(instagramLinkHost), code);
}

std::optional<QString> canonical(const QString& link, ResearchPlatform platform)
{
    // The limit is in UTF-8 bytes, not characters, and is tested before any parsing.
    if (platform == ResearchPlatform::news || link.toUtf8().size() > 3000)
        return std::nullopt;
    const QUrl url(link, QUrl::StrictMode);
    // Any written port is refused, even ":443", as are links with user information.
    if (!url.isValid() || url.scheme() != QLatin1StringView("https") || !url.userInfo().isEmpty() || url.port() != -1
        || url.host().isEmpty())
        return std::nullopt;
    const QString host = url.host().toLower();
    const QString path = url.path();
    // The path carries no query or fragment, so tracking parameters vanish from the result.
    // Skipping empty pieces makes a trailing slash harmless.
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    switch (platform) {
    case ResearchPlatform::x: {
        static const QRegularExpression id(QStringLiteral("\\A[0-9]{1,25}\\z"));
        if (!oneOf(host, xHosts) || pieces.size() < 2 || pieces.at(pieces.size() - 2) != QLatin1StringView("status")
            || !id.match(pieces.last()).hasMatch())
            return std::nullopt;
        return xStatusLink(pieces.last());
    }
    case ResearchPlatform::instagram: {
        static const QRegularExpression code(QStringLiteral("\\A[A-Za-z0-9_-]{1,100}\\z"));
        // Exactly two pieces are accepted, so a path with an account name in front is not. Links
        // under "reel" and "tv" come out under "p", which gives one post one identity however it
        // was shared.
        if (!oneOf(host, instagramHosts) || pieces.size() != 2
            || !(pieces[0] == QLatin1StringView("p") || pieces[0] == QLatin1StringView("reel")
                 || pieces[0] == QLatin1StringView("tv"))
            || !code.match(pieces[1]).hasMatch())
            return std::nullopt;
        return instagramPostLink(pieces[1]);
    }
    case ResearchPlatform::linkedin: {
        static const QRegularExpression post(
            QStringLiteral("\\A/(?:posts/[^/]+|feed/update/urn:li:(?:activity|share|ugcPost):[0-9]+)/?\\z"));
        // The pattern runs on the whole decoded path, so percent-encoded colons in an activity
        // link match too. Unlike the split pieces above, doubled slashes are not forgiven.
        const QString decoded = url.path(QUrl::FullyDecoded);
        if (!oneOf(host, linkedInHosts) || !post.match(decoded).hasMatch())
            return std::nullopt;
        QString kept = decoded;
        // The pattern allows one closing slash; removing it makes "/posts/ada-1/" and
        // "/posts/ada-1" the same link.
        if (kept.endsWith(u'/'))
            kept.chop(1);
        return QStringLiteral("https://%1%2").arg(QLatin1StringView(linkedInLinkHost), kept);
    }
    // News has already returned at the top; the case keeps every platform named in the switch.
    case ResearchPlatform::news:
        break;
    }
    return std::nullopt;
}

} // namespace quillmere::research
