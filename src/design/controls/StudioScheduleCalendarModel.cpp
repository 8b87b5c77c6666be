/*
 * Works out the days of a month and what choosing a day or moving among them leads to. The
 * selection is not kept here: callers pass it in and store what choose() returns. What is kept is
 * the day whose month is shown and the day with the keyboard focus. Instants become dates in the
 * model's time zone, and today is read from the clock on each call, so a grid's past and today
 * marks hold for the moment it was built.
 */
#include "design/controls/StudioScheduleCalendarModel.h"

#include "base/WallClock.h"
#include "design/controls/StudioDateTimeModel.h"


namespace quillmere {

StudioScheduleCalendarModel::StudioScheduleCalendarModel(QTimeZone zone, QLocale locale)
    : m_zone(std::move(zone))
    , m_locale(std::move(locale))
    , m_firstDay(m_locale.firstDayOfWeek())
{
    setClock(systemWallClock());
}

void StudioScheduleCalendarModel::setClock(std::shared_ptr<const WallClock> clock)
{
    if (!clock)
        clock = systemWallClock();
    // The lambda shares ownership of the clock, which keeps it alive while the model uses it.
    m_now = [clock = std::move(clock)] { return clock->now(); };
}

void StudioScheduleCalendarModel::setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

void StudioScheduleCalendarModel::setFirstDayOfWeek(Qt::DayOfWeek day) { m_firstDay = day; }

QDate StudioScheduleCalendarModel::dateOf(const QDateTime& instant) const
{
    // The day depends on the zone: 23:30 UTC already falls on the next day at UTC+1. An invalid
    // instant gives an invalid date.
    return instant.isValid() ? instant.toTimeZone(m_zone).date() : QDate();
}

QDate StudioScheduleCalendarModel::today() const { return dateOf(m_now()); }

std::optional<QDate> StudioScheduleCalendarModel::shownMonth(const QDateTime& selection) const
{
    // A stored day wins over the selection, which lets the month change while the selection stays.
    // Until one is stored, the selection's own month is shown.
    const QDate inside = m_shownDate ? *m_shownDate : dateOf(selection);
    if (!inside.isValid())
        return std::nullopt;
    return QDate(inside.year(), inside.month(), 1);
}

StudioScheduleCalendarModel::Grid StudioScheduleCalendarModel::grid(const QDateTime& selection) const
{
    Grid grid;
    const auto month = shownMonth(selection);
    if (!month)
        return grid;
    grid.title = m_locale.toString(*month, QStringLiteral("MMMM yyyy"));
    for (int i = 0; i < 7; ++i) {
        // With Sunday (7) first, i = 0 gives 6 % 7 + 1 = 7 and i = 1 gives 7 % 7 + 1 = 1, Monday.
        const int day = (int(m_firstDay) - 1 + i) % 7 + 1; // Qt counts Monday = 1 .. Sunday = 7
        grid.weekdays << m_locale.standaloneDayName(day, QLocale::NarrowFormat);
    }
    // Adding 7 keeps the difference from going negative: a month that starts on Monday in a week
    // that starts on Sunday gives (1 - 7 + 7) % 7 = 1 blank.
    grid.leadingBlanks = (month->dayOfWeek() - int(m_firstDay) + 7) % 7;
    const QDate now = today();
    const QDate selected = dateOf(selection);
    for (int d = 1; d <= month->daysInMonth(); ++d) {
        Day day;
        day.number = d;
        day.date = month->addDays(d - 1);
        day.text = m_locale.toString(d);
        day.selected = day.date == selected;
        day.past = day.date < now;
        day.today = day.date == now;
        grid.days << day;
    }
    return grid;
}

bool StudioScheduleCalendarModel::previousMonthEnabled(const QDateTime& selection) const
{
    const auto month = shownMonth(selection);
    if (!month)
        return false;
    // The month's interval with both ends included: its first day up to the first day of the next.
    const QDate now = today();
    return !(now >= *month && now <= month->addMonths(1));
}

void StudioScheduleCalendarModel::showPreviousMonth(const QDateTime& selection)
{
    if (const auto month = shownMonth(selection))
        m_shownDate = month->addMonths(-1);
}

void StudioScheduleCalendarModel::showNextMonth(const QDateTime& selection)
{
    if (const auto month = shownMonth(selection))
        m_shownDate = month->addMonths(1);
}

std::optional<QDateTime> StudioScheduleCalendarModel::choose(QDate day, const QDateTime& selection)
{
    if (!choosable(day))
        return std::nullopt;
    QTime time(0, 0);
    if (selection.isValid()) {
        const QTime current = selection.toTimeZone(m_zone).time();
        // Seconds are dropped, so 14:35:48 becomes 14:35:00; without a valid selection the time
        // stays at midnight.
        time = QTime(current.hour(), current.minute(), 0);
    }
    const auto instant = wallClockInstant(m_zone, day, time, WallClockGap::NextTime);
    // The result's date is checked again, so an instant that lands on another day is refused.
    if (!instant || dateOf(*instant) != day)
        return std::nullopt;
    m_shownDate = day;
    return instant;
}

void StudioScheduleCalendarModel::moveFocus(QDate from, int days)
{
    const QDate target = from.addDays(days);
    if (!target.isValid() || target < today())
        return;
    // The shown month follows the focus: one day on from 31 January shows February. A target
    // before today leaves both as they were.
    m_shownDate = target;
    m_focusedDay = target;
}

void StudioScheduleCalendarModel::selectionChanged(const QDateTime& selection)
{
    const QDate day = dateOf(selection);
    // An invalid selection leaves the shown month alone.
    if (day.isValid())
        m_shownDate = day;
}

} // namespace quillmere
