/*
 * Drives the month calendar's model without any widget, in a fixed time zone and locale and with a
 * clock set by the test, so that "today" doesn't depend on the machine. The selection belongs to
 * the caller, who passes it in and gets a new one back when a day is chosen. The model itself
 * keeps the month being browsed and the focused day. Days before the clock's today can be shown
 * but not chosen or focused, and browsing stops at the current month.
 */
#include "design/controls/StudioScheduleCalendarModel.h"

#include "support/fakes/FakeWallClock.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

const QTimeZone berlin("Europe/Berlin");

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), berlin);
}

// A calendar in Berlin whose "now" is 18 January 2027, 15:00.
StudioScheduleCalendarModel calendarOn(QDateTime now = at(2027, 1, 18, 15, 0))
{
    StudioScheduleCalendarModel model(berlin, QLocale(QLocale::English, QLocale::UnitedStates));
    // The lambda keeps its own copy of the time, since the model goes on asking the clock after
    // this function has returned.
    model.setClock([now] { return now; });
    return model;
}

} // namespace

TEST(StudioScheduleCalendarModel, LeadingBlanksFollowTheFirstWeekday)
{
    auto model = calendarOn();
    // August 2027 begins on a Sunday.
    const QDateTime august = at(2027, 8, 10, 9, 0);
    // In a week that starts on Monday, Sunday is the seventh column, so six blanks come before the
    // 1st. With Sunday first there are none.
    model.setFirstDayOfWeek(Qt::Monday);
    auto grid = model.grid(august);
    EXPECT_EQ(grid.leadingBlanks, 6);
    EXPECT_EQ(grid.weekdays.first(), "M");
    EXPECT_EQ(grid.weekdays.last(), "S");
    EXPECT_EQ(grid.days.size(), 31);
    EXPECT_EQ(grid.title, "August 2027");

    model.setFirstDayOfWeek(Qt::Sunday);
    grid = model.grid(august);
    EXPECT_EQ(grid.leadingBlanks, 0);
    EXPECT_EQ(grid.weekdays, QStringList({"S", "M", "T", "W", "T", "F", "S"}));
}

TEST(StudioScheduleCalendarModel, PastDaysAreMutedAndCannotBeChosen)
{
    auto model = calendarOn();
    const QDateTime selection = at(2027, 1, 10, 8, 0); // an older selection
    const auto grid = model.grid(selection);
    // The days count from zero, so index 9 is the 10th and index 17 below is the 18th, today.
    const auto& tenth = grid.days[9];
    EXPECT_TRUE(tenth.selected);
    EXPECT_TRUE(tenth.past);
    EXPECT_FALSE(model.choosable(tenth.date));
    // A refused day gives an empty result, not the old selection.
    EXPECT_FALSE(model.choose(tenth.date, selection));

    const auto& today = grid.days[17];
    EXPECT_TRUE(today.today);
    EXPECT_FALSE(today.past);
    EXPECT_TRUE(model.choosable(today.date));
    EXPECT_FALSE(grid.days[16].today);
}

TEST(StudioScheduleCalendarModel, ChoosingADayKeepsTheTimeWithoutSeconds)
{
    auto model = calendarOn();
    const QDateTime selection = at(2027, 1, 18, 14, 37, 50);
    const auto chosen = model.choose(QDate(2027, 1, 20), selection);
    ASSERT_TRUE(chosen);
    // The date comes from the chosen day and the time from the selection, cut to the minute:
    // 14:37:50 becomes 14:37:00.
    EXPECT_EQ(*chosen, at(2027, 1, 20, 14, 37));

    // "Today" even when that time has already passed today.
    const auto today = model.chooseToday(at(2027, 2, 3, 9, 15));
    ASSERT_TRUE(today);
    EXPECT_EQ(*today, at(2027, 1, 18, 9, 15));
    EXPECT_EQ(*model.shownMonth(*today), QDate(2027, 1, 1));
}

TEST(StudioScheduleCalendarModel, ChoosingADayInsideADaylightSavingGapMovesToTheNextTime)
{
    // The clock is set back to 2026, because with the usual one this March day would be in the
    // past and be refused.
    auto model = calendarOn(at(2026, 3, 1, 8, 0));
    // On 29 March 2026 clocks in Berlin go from 2:00 straight to 3:00, so 2:30 doesn't exist that
    // day. The result is the first time after the gap, 3:00, and not 3:30.
    const auto chosen = model.choose(QDate(2026, 3, 29), at(2026, 3, 20, 2, 30));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toTimeZone(berlin).toString("yyyy-MM-dd HH:mm"), "2026-03-29 03:00");
}

TEST(StudioScheduleCalendarModel, PreviousMonthIsDisabledOnTheCurrentMonth)
{
    auto model = calendarOn();
    const QDateTime selection = at(2027, 1, 20, 9, 0);
    EXPECT_FALSE(model.previousMonthEnabled(selection));
    // Three steps lead from January to April. On the way back the button stays enabled until
    // January, the clock's month, is reached.
    for (int i = 0; i < 3; ++i)
        model.showNextMonth(selection);
    EXPECT_EQ(*model.shownMonth(selection), QDate(2027, 4, 1));
    EXPECT_EQ(model.grid(selection).title, "April 2027");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(model.previousMonthEnabled(selection));
        model.showPreviousMonth(selection);
    }
    EXPECT_EQ(*model.shownMonth(selection), QDate(2027, 1, 1));
    EXPECT_FALSE(model.previousMonthEnabled(selection));

    // Across the year and back to the selection's month once the selection changes.
    model.showNextMonth(selection);
    // Drops the browsed month even though the selection passed in is the same as before.
    model.selectionChanged(selection);
    EXPECT_EQ(*model.shownMonth(selection), QDate(2027, 1, 1));
}

TEST(StudioScheduleCalendarModel, ArrowKeysMoveFocusButNeverIntoThePast)
{
    auto model = calendarOn();
    const QDateTime selection = at(2027, 1, 20, 9, 0);
    // One day after the 31st falls in February, and the shown month moves along so that the
    // focused day stays visible.
    model.moveFocus(QDate(2027, 1, 31), 1);
    EXPECT_EQ(model.focusedDay(), QDate(2027, 2, 1));
    EXPECT_EQ(*model.shownMonth(selection), QDate(2027, 2, 1));

    model.setFocusedDay(QDate(2027, 1, 19));
    // A move that would end before today is dropped whole: the focus stays on the 19th and isn't
    // pulled to the 18th.
    model.moveFocus(QDate(2027, 1, 19), -7); // the 12th lies before today
    EXPECT_EQ(model.focusedDay(), QDate(2027, 1, 19));
    model.moveFocus(QDate(2027, 1, 19), -1); // today itself is allowed
    EXPECT_EQ(model.focusedDay(), QDate(2027, 1, 18));
    EXPECT_EQ(selection, at(2027, 1, 20, 9, 0));
}

TEST(StudioScheduleCalendarModel, NoMonthWithoutASelection)
{
    auto model = calendarOn();
    // An invalid date and time stands for no selection. It yields no month, and so a grid without
    // days or title.
    EXPECT_FALSE(model.shownMonth(QDateTime()));
    const auto grid = model.grid(QDateTime());
    EXPECT_TRUE(grid.days.isEmpty());
    EXPECT_TRUE(grid.title.isEmpty());
}

TEST(StudioScheduleCalendarModel, TodayFollowsTheClockItIsHandedAcrossTheYearsEnd)
{
    // 23:30 on New Year's Eve in Berlin, an hour before midnight.
    const auto clock = std::make_shared<test::FakeWallClock>(at(2026, 12, 31, 23, 30));
    StudioScheduleCalendarModel model(berlin, QLocale(QLocale::English, QLocale::UnitedStates));
    // The test and the model share this clock, so moving it on is enough; the model isn't told.
    model.setClock(clock);
    EXPECT_EQ(model.today(), QDate(2026, 12, 31));
    EXPECT_TRUE(model.choosable(QDate(2026, 12, 31)));

    // 23:30 plus one hour is 00:30 on 1 January, so the day that could be chosen a moment ago is
    // now past.
    clock->advance(std::chrono::hours(1));
    EXPECT_EQ(model.today(), QDate(2027, 1, 1));
    EXPECT_FALSE(model.choosable(QDate(2026, 12, 31)));
    const QDateTime selection = at(2027, 1, 5, 9, 0);
    EXPECT_TRUE(model.grid(selection).days[0].today);
    EXPECT_FALSE(model.previousMonthEnabled(selection));
}
