#pragma once
// Local wall-clock times in the computer's time zone (the TZ database through localtime_r), with
// our own rules at daylight-saving changes instead of QDateTime's: a local time that the clock
// skips does not exist (refused, or moved to the first moment after the gap when asked), and a
// local time that the clock passes twice is the earlier of the two instants. Every instant is a
// QDateTime in UTC.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

#include <optional>

namespace quillmere::localtime {

// The local date, time and UTC offset (in seconds) of an instant.
struct Parts {
    QDate date;
    QTime time;
    int offset = 0;
};

Parts parts(const QDateTime& instant);

// What a local time inside a skipped stretch gives.
enum class Gap {
    refuse,      // nothing
    moveForward, // the first instant after the skip
};

// The instant of a local date and time (milliseconds kept); of a repeated time the earlier one.
std::optional<QDateTime> instant(QDate date, QTime time, Gap gap = Gap::refuse);

// The start of the local clock hour that holds the instant, in UTC.
QDateTime hourStart(const QDateTime& instant);

// Whether the local day of the instant is a Saturday or a Sunday.
bool isWeekend(QDate date);

// The locale's short time style without seconds: hours and minutes as the writer's clock shows
// them. The C locale's short style, and a few others, name seconds; they are left out.
QString shortTimeFormat(const QLocale& locale);
// A time of day in that style ("9:00 AM", "21:00").
QString shortTimeText(QTime time, const QLocale& locale = QLocale());
// An instant as the app writes one: the abbreviated date and the short time above, in the local
// zone ("Mar 7, 2026, 9:00 AM").
QString dateTimeText(const QDateTime& instant, const QLocale& locale = QLocale());

} // namespace quillmere::localtime
