#include "base/LocalTime.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <ctime>

namespace quillmere::localtime {

namespace {

// The UTC offset in force at `seconds` since the epoch, by the TZ database.
int offsetAt(qint64 seconds)
{
    const time_t at = time_t(seconds);
    struct tm broken{};
    if (!localtime_r(&at, &broken))
        return 0;
    return int(broken.tm_gmtoff);
}

qint64 wallSeconds(QDate date, QTime time)
{
    return QDateTime(date, QTime(time.hour(), time.minute(), time.second()), QTimeZone::utc()).toSecsSinceEpoch();
}

} // namespace

Parts parts(const QDateTime& instant)
{
    const qint64 seconds = instant.toSecsSinceEpoch();
    const int offset = offsetAt(seconds);
    const QDateTime wall = instant.toUTC().addSecs(offset);
    return {wall.date(), wall.time(), offset};
}

std::optional<QDateTime> instant(QDate date, QTime time, Gap gap)
{
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const qint64 wall = wallSeconds(date, time);
    // The offsets in force around the wall time read as UTC; a zone's offset lies within a day of
    // UTC, so any change near the wanted time is inside this span.
    std::array<int, 5> offsets{};
    const std::array<qint64, 5> probes{wall - 93600, wall - 43200, wall, wall + 43200, wall + 93600};
    for (std::size_t i = 0; i < probes.size(); ++i)
        offsets[i] = offsetAt(probes[i]);

    std::optional<qint64> earliest;
    int smallestOffset = offsets[0];
    int largestOffset = offsets[0];
    for (int offset : offsets) {
        smallestOffset = std::min(smallestOffset, offset);
        largestOffset = std::max(largestOffset, offset);
        const qint64 candidate = wall - offset;
        if (offsetAt(candidate) == offset && (!earliest || candidate < *earliest))
            earliest = candidate;
    }
    if (earliest)
        return QDateTime::fromSecsSinceEpoch(*earliest, QTimeZone::utc()).addMSecs(time.msec());
    if (gap == Gap::refuse || smallestOffset == largestOffset)
        return std::nullopt;
    // Skipped: the change lies between the instant the later offset would give and the one the
    // earlier offset would give; find its first second.
    qint64 low = wall - largestOffset;  // still before the change
    qint64 high = wall - smallestOffset; // already after it
    const int before = offsetAt(low);
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        if (offsetAt(middle) == before)
            low = middle;
        else
            high = middle;
    }
    return QDateTime::fromSecsSinceEpoch(high, QTimeZone::utc());
}

QDateTime hourStart(const QDateTime& instant)
{
    const Parts local = parts(instant);
    const qint64 intoHour = qint64(local.time.minute()) * 60000 + qint64(local.time.second()) * 1000 + local.time.msec();
    return instant.toUTC().addMSecs(-intoHour);
}

bool isWeekend(QDate date) { return date.dayOfWeek() >= 6; }

QString shortTimeFormat(const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]s+"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return format;
}

QString shortTimeText(QTime time, const QLocale& locale) { return locale.toString(time, shortTimeFormat(locale)); }

QString dateTimeText(const QDateTime& instant, const QLocale& locale)
{
    const QDateTime local = instant.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + shortTimeText(local.time(), locale);
}

} // namespace quillmere::localtime
