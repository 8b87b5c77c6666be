#pragma once
// The time arithmetic behind the date-time picker and its calendar, kept apart from the widgets
// so that daylight-saving edges can be tested against any zone.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillmere {

// How a wall-clock time that falls into a daylight-saving gap is treated.
enum class WallClockGap {
    Reject,   // no such time that day
    NextTime, // the first instant after the gap
};

// The instant at `date` `time` in `zone`. A repeated time (clocks going back) gives the earlier
// instant; a time inside a gap follows `gap`.
std::optional<QDateTime> wallClockInstant(const QTimeZone& zone, QDate date, QTime time, WallClockGap gap);

class StudioDateTimeModel final {
public:
    enum class Component { Hour, Minute };

    explicit StudioDateTimeModel(QTimeZone zone = QTimeZone::systemTimeZone(), QLocale locale = QLocale());

    const QTimeZone& zone() const { return m_zone; }

    int hour(const QDateTime& selection) const;
    int minute(const QDateTime& selection) const;
    int component(Component which, const QDateTime& selection) const;

    // The selection with one component replaced and the seconds cleared, on the same day; none when
    // that wall-clock time does not exist that day (the selection then stays as it was).
    std::optional<QDateTime> withComponent(Component which, int value, const QDateTime& selection) const;

    // The hour as the locale writes it on its own: "12 AM" ... "11 PM" on a 12-hour clock.
    QString hourLabel(int hour) const;
    static QString minuteLabel(int minute);

    // At least five minutes after `now`, raised to the next whole minute.
    static QDateTime fiveMinutesFrom(const QDateTime& now);

    // "Time zone: Europe/Berlin" for the system zone.
    static QString timeZoneLine();

private:
    QTimeZone m_zone;
    QLocale m_locale;
};

} // namespace quillmere
