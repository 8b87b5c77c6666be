// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioDateTimePicker.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioScheduleCalendar.h"

#include "support/fakes/FakeWallClock.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

const QTimeZone berlin("Europe/Berlin");
const QLocale english(QLocale::English, QLocale::UnitedStates);

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), berlin);
}

// The choice must offer its values through a menu button, since the result is used without a null
// check.
QMenu* menuOf(StudioLabeledChoice* choice) { return choice->picker()->menuButton()->choices(); }

QString shown(StudioLabeledChoice* choice) { return choice->picker()->menuButton()->value(); }

// Triggers the action directly, without opening the menu on screen. The label must match the whole
// item text, so the caller passes it as the locale writes it, such as "2 PM".
void pick(StudioLabeledChoice* choice, const QString& label)
{
    for (QAction* action : menuOf(choice)->actions())
        if (action->text() == label) {
            action->trigger();
            return;
        }
    // Records a failure but does not end the calling test, so the expectations after pick() still
    // run and may fail as well.
    ADD_FAILURE() << "no menu item " << label.toStdString();
}

} // namespace

TEST(StudioScheduleCalendar, MouseChoosesTodayOrLaterAndKeepsTheTime)
{
    StudioScheduleCalendar calendar(berlin, english);
    // Pinning today to 18 January 2027 makes it independent of the real date which days count as
    // past.
    calendar.model().setClock([] { return at(2027, 1, 18, 15, 0); });
    calendar.setSelection(at(2027, 1, 18, 14, 37, 50));
    calendar.show();
    // The clicks below aim at the geometry of the day cells, so the window has to be on screen
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&calendar));
    EXPECT_EQ(calendar.width(), 207);
    EXPECT_EQ(calendar.title(), "January 2027");
    EXPECT_EQ(calendar.accessibleName(), "Date");

    QSignalSpy edited(&calendar, &StudioScheduleCalendar::selectionEdited);
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.cellRect(QDate(2027, 1, 20)).center());
    ASSERT_EQ(edited.size(), 1);
    // Only the day changes: 14:37 is carried over from the selection, while its 50 seconds are
    // dropped.
    EXPECT_EQ(edited.last().first().toDateTime(), at(2027, 1, 20, 14, 37));

    QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.cellRect(QDate(2027, 1, 10)).center());
    EXPECT_EQ(edited.size(), 1); // a past day cannot be pressed

    // Setting the selection from code turns the page but emits nothing; the count goes from one to
    // two only through the click on the today button.
    calendar.setSelection(at(2027, 3, 3, 9, 15));
    EXPECT_EQ(calendar.title(), "March 2027");
    calendar.todayButton()->click();
    ASSERT_EQ(edited.size(), 2);
    // The day comes from the clock and the time from the selection, so the result is 09:15 and not
    // the clock's 15:00.
    EXPECT_EQ(edited.last().first().toDateTime(), at(2027, 1, 18, 9, 15));
    EXPECT_EQ(calendar.title(), "January 2027");
}

TEST(StudioScheduleCalendar, MonthButtonsPageWithoutChangingTheSelection)
{
    StudioScheduleCalendar calendar(berlin, english);
    calendar.model().setClock([] { return at(2027, 1, 18, 15, 0); });
    const QDateTime selection = at(2027, 1, 20, 9, 0);
    calendar.setSelection(selection);
    // January 2027 holds today, so there is no earlier month to page to. Paging three months
    // forward and back has to end in this same state.
    EXPECT_FALSE(calendar.previousButton()->isEnabled());
    EXPECT_EQ(calendar.previousButton()->toolTip(), "Previous month");
    for (int i = 0; i < 3; ++i)
        calendar.nextButton()->click();
    EXPECT_EQ(calendar.title(), "April 2027");
    EXPECT_TRUE(calendar.previousButton()->isEnabled());
    for (int i = 0; i < 3; ++i)
        calendar.previousButton()->click();
    EXPECT_EQ(calendar.title(), "January 2027");
    EXPECT_FALSE(calendar.previousButton()->isEnabled());
    // Paging moves only the month shown, so the chosen instant must survive all six clicks.
    EXPECT_EQ(calendar.selection(), selection);
}

TEST(StudioScheduleCalendar, ArrowKeysMoveTheFocusAndEnterChooses)
{
    StudioScheduleCalendar calendar(berlin, english);
    calendar.model().setClock([] { return at(2027, 1, 18, 15, 0); });
    calendar.setSelection(at(2027, 1, 30, 10, 0));
    calendar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&calendar));
    calendar.setFocus();
    ASSERT_EQ(calendar.model().focusedDay(), QDate(2027, 1, 30));
    QSignalSpy edited(&calendar, &StudioScheduleCalendar::selectionEdited);

    // Two days after 30 January is 1 February, so the focus leaves the month and the page has to
    // follow it. No edit is reported, as moving the focus is not choosing.
    QTest::keyClick(&calendar, Qt::Key_Right);
    QTest::keyClick(&calendar, Qt::Key_Right);
    EXPECT_EQ(calendar.model().focusedDay(), QDate(2027, 2, 1));
    EXPECT_EQ(calendar.title(), "February 2027");
    EXPECT_TRUE(edited.isEmpty());

    // Up goes back seven days, from 1 February to 25 January, which turns the page back as well.
    QTest::keyClick(&calendar, Qt::Key_Up);
    EXPECT_EQ(calendar.model().focusedDay(), QDate(2027, 1, 25));
    QTest::keyClick(&calendar, Qt::Key_Up); // the 18th is today
    QTest::keyClick(&calendar, Qt::Key_Up); // the 11th lies in the past: nothing moves
    EXPECT_EQ(calendar.model().focusedDay(), QDate(2027, 1, 18));
    EXPECT_EQ(calendar.accessibleDescription(), "Monday, January 18, 2027");

    QTest::keyClick(&calendar, Qt::Key_Return);
    ASSERT_EQ(edited.size(), 1);
    // The chosen day takes the 10:00 of the selection, not the 15:00 of the clock.
    EXPECT_EQ(edited.last().first().toDateTime(), at(2027, 1, 18, 10, 0));
}

TEST(StudioDateTimePicker, ShortcutHourAndMinuteRows)
{
    StudioDateTimePicker picker({.includesMinute = true, .includesFiveMinuteShortcut = true, .zone = berlin,
                                 .locale = english});
    // The time sits just before the end of a month: 23:57:30 plus five minutes is 00:02:30,
    // rounded up to 00:03 on 1 February.
    picker.setClock([] { return at(2027, 1, 31, 23, 57, 30); });
    picker.setSelection(at(2027, 1, 20, 9, 37, 45));
    // The spy is attached after the first selection is set, so it counts from the shortcut
    // onwards.
    QSignalSpy edited(&picker, &StudioDateTimePicker::selectionEdited);

    ASSERT_TRUE(picker.shortcutButton());
    EXPECT_EQ(picker.shortcutButton()->text(), "In 5 minutes");
    picker.shortcutButton()->click();
    EXPECT_EQ(picker.selection(), at(2027, 2, 1, 0, 3));
    EXPECT_EQ(picker.calendar()->title(), "February 2027");

    picker.setSelection(at(2027, 1, 20, 9, 37, 45));
    EXPECT_EQ(shown(picker.hourChoice()), "9 AM");
    EXPECT_FALSE(picker.hourChoice()->showsButtons());
    EXPECT_EQ(menuOf(picker.hourChoice())->actions().size(), 24);
    pick(picker.hourChoice(), "2 PM");
    // Choosing an hour keeps minute 37 and clears the 45 seconds.
    EXPECT_EQ(picker.selection(), at(2027, 1, 20, 14, 37));
    pick(picker.minuteChoice(), "05");
    EXPECT_EQ(picker.selection(), at(2027, 1, 20, 14, 5));
    EXPECT_EQ(shown(picker.minuteChoice()), "05");
    // One edit each for the shortcut, the hour and the minute; the selection set from code in
    // between adds none.
    EXPECT_EQ(edited.size(), 3);

    EXPECT_EQ(picker.timeZoneLabel()->text(), "Time zone: " + QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

TEST(StudioDateTimePicker, TheClockItIsBuiltWithDecidesTheShortcutAndToday)
{
    // The clock is handed over at construction here instead of through setClock(), and it must
    // reach both the shortcut and the calendar inside the picker.
    const auto clock = std::make_shared<test::FakeWallClock>(at(2026, 12, 31, 23, 57, 30));
    StudioDateTimePicker picker({.includesFiveMinuteShortcut = true, .zone = berlin, .locale = english, .clock = clock});
    picker.setSelection(at(2027, 1, 20, 9, 0));
    EXPECT_EQ(picker.calendar()->model().today(), QDate(2026, 12, 31));
    picker.shortcutButton()->click();
    // Five minutes after 23:57:30 rounds up to 00:03, which carries the day, the month and the
    // year over.
    EXPECT_EQ(picker.selection(), at(2027, 1, 1, 0, 3));
    EXPECT_EQ(picker.calendar()->title(), "January 2027");
}

TEST(StudioDateTimePicker, HourInsideTheSpringGapLeavesTheSelection)
{
    StudioDateTimePicker picker({.zone = berlin, .locale = english});
    picker.setClock([] { return at(2026, 3, 1, 8, 0); });
    picker.setSelection(at(2026, 3, 29, 9, 30));
    // Neither row was asked for in the options, so both accessors return null and callers have to
    // check them before use.
    EXPECT_FALSE(picker.minuteChoice());
    EXPECT_FALSE(picker.shortcutButton());
    QSignalSpy edited(&picker, &StudioDateTimePicker::selectionEdited);
    // With the minute kept this would be 02:30, which the clocks skip on 29 March 2026. The picker
    // then reports no edit and the hour row shows 9 AM again, although the menu item was
    // triggered.
    pick(picker.hourChoice(), "2 AM");
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_EQ(picker.selection(), at(2026, 3, 29, 9, 30));
    EXPECT_EQ(shown(picker.hourChoice()), "9 AM");
    // Without a minute row the minute survives an hour change.
    pick(picker.hourChoice(), "11 AM");
    EXPECT_EQ(picker.selection(), at(2026, 3, 29, 11, 30));
}
