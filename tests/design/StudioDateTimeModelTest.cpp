/*
 * Checks the date arithmetic behind the scheduling controls without creating a widget. Most
 * expectations are wall-clock times in Berlin: at() builds an instant in that zone and local()
 * turns a result back into text, so the outcome does not depend on the zone of the machine.
 * withComponent() and wallClockInstant() return an optional, which the tests assert before they
 * dereference it. The days when the clocks change are covered because an hour can be missing or
 * occur twice there.
 */
#include "design/controls/StudioDateTimeModel.h"

#include <gtest/gtest.h>

using namespace quillmere;
using Component = StudioDateTimeModel::Component;

namespace {

const QTimeZone berlin("Europe/Berlin");

// The date is the first ten characters and the time starts at index 11, after the separator. The
// seconds must be given, since the format would otherwise not match and yield an invalid time.
QDateTime at(const QString& local) // a wall-clock time in Berlin, "yyyy-MM-dd HH:mm:ss"
{
    return QDateTime(QDate::fromString(local.left(10), Qt::ISODate),
                     QTime::fromString(local.mid(11), QStringLiteral("HH:mm:ss")), berlin);
}

QString local(const QDateTime& instant)
{
    // The trailing t prints the zone abbreviation, so comparing the text also tells winter time
    // (CET) from summer time (CEST).
    return instant.toTimeZone(berlin).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t"));
}

} // namespace

TEST(StudioDateTimeModel, FiveMinuteShortcutRoundsUpToTheNextWholeMinute)
{
    struct Case { const char* now; const char* expected; };
    // Even one millisecond past the minute counts: 10:00:00.001 plus five minutes is 10:05:00.001,
    // which rounds up to 10:06. The last case reaches 00:02:30 and rounds to 00:03 in the next
    // month.
    const Case cases[] = {
        {"2027-01-20T10:00:00.000Z", "2027-01-20T10:05:00.000Z"},
        {"2027-01-20T10:00:01.000Z", "2027-01-20T10:06:00.000Z"},
        {"2027-01-20T10:00:00.001Z", "2027-01-20T10:06:00.000Z"},
        {"2027-01-31T23:57:30.000Z", "2027-02-01T00:03:00.000Z"},
    };
    for (const auto& c : cases) {
        const QDateTime now = QDateTime::fromString(QString::fromLatin1(c.now), Qt::ISODateWithMs);
        const QDateTime result = StudioDateTimeModel::fiveMinutesFrom(now);
        EXPECT_EQ(result.toUTC().toString(Qt::ISODateWithMs), QString::fromLatin1(c.expected)) << c.now;
        EXPECT_EQ(result.time().second(), 0);
        const qint64 gap = now.msecsTo(result);
        // The gap is exactly 300,000 ms on a whole minute and at most 359,999 ms, as from
        // 10:00:00.001 to 10:06:00.000.
        EXPECT_GE(gap, 300'000);
        EXPECT_LT(gap, 360'000);
    }
}

TEST(StudioDateTimeModel, ChangingHourOrMinuteKeepsTheDayAndClearsSeconds)
{
    StudioDateTimeModel model(berlin, QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime selection = at("2027-01-18 09:37:45");
    ASSERT_EQ(model.hour(selection), 9);
    ASSERT_EQ(model.minute(selection), 37);

    const auto hour = model.withComponent(Component::Hour, 14, selection);
    ASSERT_TRUE(hour);
    EXPECT_EQ(local(*hour), "2027-01-18 14:37:00 CET");

    const auto minute = model.withComponent(Component::Minute, 5, selection);
    ASSERT_TRUE(minute);
    EXPECT_EQ(local(*minute), "2027-01-18 09:05:00 CET");
    EXPECT_EQ(StudioDateTimeModel::minuteLabel(5), "05");
    EXPECT_EQ(StudioDateTimeModel::minuteLabel(59), "59");
}

TEST(StudioDateTimeModel, DaylightSavingGapIsRefusedAndRepeatedHourTakesTheEarlierInstant)
{
    StudioDateTimeModel model(berlin);
    // 29 March 2026: clocks go from 02:00 to 03:00.
    const QDateTime spring = at("2026-03-29 09:30:00");
    // The minute is kept, so this asks for 02:30, which does not exist on that day, and the
    // optional comes back empty.
    EXPECT_FALSE(model.withComponent(Component::Hour, 2, spring));
    const auto three = model.withComponent(Component::Hour, 3, spring);
    ASSERT_TRUE(three);
    EXPECT_EQ(local(*three), "2026-03-29 03:30:00 CEST");

    // 25 October 2026: 02:00 to 03:00 happens twice; the first (summer time) one is chosen.
    const QDateTime autumn = at("2026-10-25 09:30:00");
    const auto two = model.withComponent(Component::Hour, 2, autumn);
    ASSERT_TRUE(two);
    // Summer time is two hours ahead of UTC, so the first 02:30 is 00:30Z; the second would be
    // 01:30Z.
    EXPECT_EQ(two->toUTC().toString(Qt::ISODate), "2026-10-25T00:30:00Z");
}

TEST(StudioDateTimeModel, WallClockGapCanMoveToTheNextExistingTime)
{
    const auto next = wallClockInstant(berlin, QDate(2026, 3, 29), QTime(2, 30), WallClockGap::NextTime);
    ASSERT_TRUE(next);
    // The result is the first moment after the gap, 03:00, and not 02:30 shifted by an hour to
    // 03:30.
    EXPECT_EQ(local(*next), "2026-03-29 03:00:00 CEST");
    EXPECT_FALSE(wallClockInstant(berlin, QDate(2026, 3, 29), QTime(2, 30), WallClockGap::Reject));
}

TEST(StudioDateTimeModel, HourLabelsFollowTheLocaleClock)
{
    StudioDateTimeModel us(berlin, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.hourLabel(0), "12 AM");
    EXPECT_EQ(us.hourLabel(1), "1 AM");
    EXPECT_EQ(us.hourLabel(12), "12 PM");
    EXPECT_EQ(us.hourLabel(23), "11 PM");
    StudioDateTimeModel german(berlin, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.hourLabel(7), "07");
    EXPECT_EQ(german.hourLabel(23), "23");
}

TEST(StudioDateTimeModel, TimeZoneLineNamesTheSystemZone)
{
    // The line follows the zone of the machine, not the zone a model was built with, so the
    // expected text is computed at run time.
    EXPECT_EQ(StudioDateTimeModel::timeZoneLine(),
              "Time zone: " + QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}
