/*
 * Converts between instants and the wall clock of one zone. Reading an hour or minute turns the
 * selection into local time; changing one rebuilds the local date and time and asks
 * wallClockInstant for the instant, which may not exist at a daylight-saving edge.
 */
#include "design/controls/StudioDateTimeModel.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace quillmere {

std::optional<QDateTime> wallClockInstant(const QTimeZone& zone, QDate date, QTime time, WallClockGap gap)
{
    if (!zone.isValid() || !date.isValid() || !time.isValid())
        return std::nullopt;
    // The wall-clock reading taken as if it were UTC; each offset the zone uses around it gives one
    // candidate instant, which is real only when the zone uses that offset at that instant.
    const QDateTime naive(date, time, QTimeZone::utc());
    QList<int> offsets;
    // Samples two days either side as well, so that the offsets before and after a nearby
    // transition are both tried.
    for (qint64 shift : {-2 * 86400, 0, 2 * 86400}) {
        const int offset = zone.offsetFromUtc(naive.addSecs(shift));
        if (!offsets.contains(offset))
            offsets.append(offset);
    }
    std::vector<QDateTime> found;
    // With offsets of +1 h and +2 h, 02:30 gives the candidates 01:30 and 00:30 UTC. If clocks go
    // back at 01:00 UTC that night, both are real and the earlier, 00:30, wins. If they go forward
    // at 01:00 UTC, neither is: 01:30 already has +2 h and 00:30 still has +1 h.
    for (int offset : offsets) {
        const QDateTime candidate = naive.addSecs(-offset);
        if (zone.offsetFromUtc(candidate) == offset)
            found.push_back(candidate);
    }
    if (!found.empty())
        return *std::min_element(found.begin(), found.end());
    if (gap == WallClockGap::Reject)
        return std::nullopt;
    // Inside a gap: the transition that opened it is the next existing time.
    const int largest = *std::max_element(offsets.begin(), offsets.end());
    // The largest offset gives the earliest candidate, and the search starts a second before it.
    // For 02:30 in the gap above that is 00:29:59 UTC, which finds 01:00 UTC, read as 03:00 on the
    // wall clock.
    const QTimeZone::OffsetData next = zone.nextTransition(naive.addSecs(-largest - 1));
    if (!next.atUtc.isValid())
        return std::nullopt;
    return next.atUtc.toUTC();
}

StudioDateTimeModel::StudioDateTimeModel(QTimeZone zone, QLocale locale)
    : m_zone(std::move(zone))
    , m_locale(std::move(locale))
{
}

int StudioDateTimeModel::hour(const QDateTime& selection) const
{
    return selection.isValid() ? selection.toTimeZone(m_zone).time().hour() : 0;
}

int StudioDateTimeModel::minute(const QDateTime& selection) const
{
    return selection.isValid() ? selection.toTimeZone(m_zone).time().minute() : 0;
}

int StudioDateTimeModel::component(Component which, const QDateTime& selection) const
{
    return which == Component::Hour ? hour(selection) : minute(selection);
}

std::optional<QDateTime> StudioDateTimeModel::withComponent(Component which, int value,
                                                            const QDateTime& selection) const
{
    if (!selection.isValid())
        return std::nullopt;
    const QDateTime local = selection.toTimeZone(m_zone);
    int h = local.time().hour();
    int m = local.time().minute();
    (which == Component::Hour ? h : m) = value;
    // A value out of range, such as hour 24, makes an invalid time, which wallClockInstant turns
    // into no result.
    const QTime time(h, m, 0);
    const auto instant = wallClockInstant(m_zone, local.date(), time, WallClockGap::Reject);
    if (!instant || instant->toTimeZone(m_zone).date() != local.date())
        return std::nullopt;
    return instant;
}

QString StudioDateTimeModel::hourLabel(int hour) const
{
    const QString shortTime = m_locale.timeFormat(QLocale::ShortFormat);
    const bool twelveHour = shortTime.contains(QLatin1Char('a'), Qt::CaseInsensitive);
    const QTime time(hour, 0);
    if (twelveHour)
        return m_locale.toString(time, QStringLiteral("h AP"));
    return m_locale.toString(time, QStringLiteral("HH"));
}

QString StudioDateTimeModel::minuteLabel(int minute)
{
    return QString::asprintf("%02d", minute);
}

QDateTime StudioDateTimeModel::fiveMinutesFrom(const QDateTime& now)
{
    const qint64 later = now.toMSecsSinceEpoch() + 300'000;
    const qint64 minute = 60'000;
    // Rounds up in whole minutes: 10:00:00 becomes 10:05:00 and stays there, while 10:00:01
    // becomes 10:05:01 and is raised to 10:06:00.
    const qint64 raised = (later + minute - 1) / minute * minute;
    return QDateTime::fromMSecsSinceEpoch(raised, QTimeZone::utc());
}

QString StudioDateTimeModel::timeZoneLine()
{
    return QStringLiteral("Time zone: ") + QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

} // namespace quillmere
