#pragma once
// The month grid of the schedule calendar: which month is shown, which days may be chosen, and
// how choosing a day or moving the keyboard focus changes the selection.

#include "base/WallClock.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class StudioScheduleCalendarModel final {
public:
    struct Day {
        int number = 0;
        QDate date;
        QString text;     // the number in the locale's digits
        bool selected = false;
        bool past = false; // before today: drawn muted and not choosable
        bool today = false;
    };

    struct Grid {
        QString title;          // "January 2027"
        QStringList weekdays;   // seven initials from the first weekday on
        int leadingBlanks = 0;  // empty cells before day 1
        QList<Day> days;
    };

    explicit StudioScheduleCalendarModel(QTimeZone zone = QTimeZone::systemTimeZone(), QLocale locale = QLocale());

    // The clock that decides what "today" is: the program's, as the page hands it in (none: the
    // computer's), or one a test sets.
    void setClock(std::shared_ptr<const WallClock> clock);
    void setClock(std::function<QDateTime()> now);
    // Qt::Monday .. Qt::Sunday; the locale's first weekday unless set.
    void setFirstDayOfWeek(Qt::DayOfWeek day);

    QDate today() const;

    // The first day of the shown month; none when there is nothing to show.
    std::optional<QDate> shownMonth(const QDateTime& selection) const;
    Grid grid(const QDateTime& selection) const;

    bool previousMonthEnabled(const QDateTime& selection) const;
    void showPreviousMonth(const QDateTime& selection);
    void showNextMonth(const QDateTime& selection);

    bool choosable(QDate day) const { return day.isValid() && day >= today(); }
    // The selection moved to `day` at the same wall-clock hour and minute; none leaves it alone.
    std::optional<QDateTime> choose(QDate day, const QDateTime& selection);
    std::optional<QDateTime> chooseToday(const QDateTime& selection) { return choose(today(), selection); }

    // Moves the keyboard focus by `days`; never changes the selection. The key is always consumed.
    void moveFocus(QDate from, int days);
    std::optional<QDate> focusedDay() const { return m_focusedDay; }
    void setFocusedDay(std::optional<QDate> day) { m_focusedDay = day; }

    // The grid follows every change of the selection back to its month.
    void selectionChanged(const QDateTime& selection);

    QDate dateOf(const QDateTime& instant) const;

private:
    QTimeZone m_zone;
    QLocale m_locale;
    Qt::DayOfWeek m_firstDay;
    std::function<QDateTime()> m_now;
    std::optional<QDate> m_shownDate;
    std::optional<QDate> m_focusedDay;
};

} // namespace quillmere
