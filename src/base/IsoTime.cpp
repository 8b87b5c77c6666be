/*
 * Converts between moments and ISO 8601 text of one fixed layout. Reading moves a single position
 * from left to right, piece by piece, and checks the ranges of the date and time only once the
 * whole text is used up; any mismatch gives nullopt.
 */
#include "base/IsoTime.h"

namespace quillmere::isotime {

namespace {

// Reads exactly `count` ASCII digits at `pos`; advances `pos`.
bool digits(QStringView text, qsizetype& pos, int count, int& value)
{
    if (pos + count > text.size())
        return false;
    // On failure pos stays where it was, but value may hold a partial number.
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    pos += count;
    return true;
}

bool expect(QStringView text, qsizetype& pos, char16_t c)
{
    if (pos >= text.size() || text[pos].unicode() != c)
        return false;
    ++pos;
    return true;
}

QString pad(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

} // namespace

QString write(const QDateTime& moment)
{
    // The text ends in "Z", so the fields must be those of UTC: 14:05 at +02:00 is written as
    // 12:05.
    const QDateTime utc = moment.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return pad(d.year(), 4) + u'-' + pad(d.month(), 2) + u'-' + pad(d.day(), 2) + u'T' + pad(t.hour(), 2)
        + u':' + pad(t.minute(), 2) + u':' + pad(t.second(), 2) + u'.' + pad(t.msec(), 3) + u'Z';
}

// With fractional set the decimals are required; without it a "." is refused, since a zone must
// follow the seconds directly.
std::optional<QDateTime> parse(QStringView text, bool fractional, Zone zone)
{
    qsizetype pos = 0;
    int year, month, day, hour, minute, second;
    if (!digits(text, pos, 4, year) || !expect(text, pos, u'-') || !digits(text, pos, 2, month)
        || !expect(text, pos, u'-') || !digits(text, pos, 2, day) || !expect(text, pos, u'T')
        || !digits(text, pos, 2, hour) || !expect(text, pos, u':') || !digits(text, pos, 2, minute)
        || !expect(text, pos, u':') || !digits(text, pos, 2, second))
        return std::nullopt;

    int msec = 0;
    if (fractional) {
        if (!expect(text, pos, u'.'))
            return std::nullopt;
        int count = 0;
        int scaled = 0;
        while (pos < text.size() && text[pos].unicode() >= u'0' && text[pos].unicode() <= u'9') {
            // Digits past the third are counted but dropped, not rounded: ".1239" gives 123 ms.
            if (count < 3)
                scaled = scaled * 10 + (text[pos].unicode() - u'0');
            ++count;
            ++pos;
        }
        if (count < 1 || count > 9)
            return std::nullopt;
        // Fills up short fractions, so ".5" becomes 500 ms.
        for (int i = count; i < 3; ++i)
            scaled *= 10;
        msec = scaled;
    }

    int offsetSeconds = 0;
    if (pos < text.size() && text[pos].unicode() == u'Z') {
        ++pos;
    } else if (zone == Zone::utcOrOffset && pos < text.size()
               && (text[pos].unicode() == u'+' || text[pos].unicode() == u'-')) {
        const int sign = text[pos].unicode() == u'-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!digits(text, pos, 2, oh))
            return std::nullopt;
        // The colon is optional: "+0200" and "+02:00" mean the same.
        if (pos < text.size() && text[pos].unicode() == u':')
            ++pos;
        if (!digits(text, pos, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // "-05:30" gives -19800.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    const QDate date(year, month, day);
    // Leap seconds (":60") and hour 24 are refused.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    QDateTime result(date, QTime(hour, minute, second, msec), Qt::UTC);
    // Local time is ahead of UTC by the offset, so it is taken away: 12:00+02:00 becomes 10:00
    // UTC.
    return result.addSecs(-offsetSeconds);
}

std::optional<QDateTime> parseEither(QStringView text, Zone zone)
{
    // Text without decimals fails this attempt at the missing "." and is read again from the
    // start.
    if (auto withFraction = parse(text, true, zone))
        return withFraction;
    return parse(text, false, zone);
}

} // namespace quillmere::isotime
