// The preferred posting hours: how a stored `postingWindows` reads, how one platform's entry is
// replaced, and the text of an hour across clock changes in several time zones.
#include "base/LocalTime.h"
#include "scheduling/PostingPreferences.h"
#include "support/ErrorText.h"
#include "support/WorkspaceFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace quillmere;

namespace {

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

struct ReadCase {
    const char* name;
    const char* settings; // the settings map as JSON
    int first;
    int last;
    int minute;
};

TEST(PostingPreferences, StoredWindowsReadOrderedWithDefaults)
{
    const ReadCase cases[] = {
        {"no setting", "{}", 9, 17, -1},
        {"no entry for x", R"({"postingWindows": {"linkedin": {"firstHour": 6, "lastHour": 7}}})", 9, 17, -1},
        {"last before first", R"({"postingWindows": {"x": {"firstHour": 20, "lastHour": 8}}})", 20, 20, -1},
        {"out of range", R"({"postingWindows": {"x": {"firstHour": 30, "lastHour": 40, "minute": 75}}})", 23, 23, -1},
        {"below range", R"({"postingWindows": {"x": {"firstHour": -4, "lastHour": 3, "minute": 59}}})", 0, 3, 59},
        {"first alone", R"({"postingWindows": {"x": {"firstHour": 7}}})", 7, 17, -1},
        {"minute zero", R"({"postingWindows": {"x": {"firstHour": 7, "lastHour": 9, "minute": 0}}})", 7, 9, 0},
        {"minute below -1", R"({"postingWindows": {"x": {"minute": -2}}})", 9, 17, -1},
        {"a text hour", R"({"postingWindows": {"x": {"firstHour": "7"}}})", 9, 17, -1},
        {"a fraction", R"({"postingWindows": {"x": {"firstHour": 7.5, "lastHour": 9}}})", 9, 17, -1},
        {"another entry malformed", R"({"postingWindows": {"x": {"firstHour": 7, "lastHour": 9}, "tiktok": 5}})", 9, 17, -1},
        {"not a map", R"({"postingWindows": "mornings"})", 9, 17, -1},
        {"a list", R"({"postingWindows": [{"firstHour": 7}]})", 9, 17, -1},
    };
    for (const ReadCase& c : cases) {
        const QJsonObject settings = object(c.settings);
        const CompanionPostingWindow window = scheduling::postingWindow(settings, QStringLiteral("x"));
        EXPECT_EQ(window.firstHour, c.first) << c.name;
        EXPECT_EQ(window.lastHour, c.last) << c.name;
        EXPECT_EQ(scheduling::postingMinute(settings, QStringLiteral("x")), c.minute) << c.name;
    }
}

class PostingPreferencesStore : public test::WorkspaceFixture {
protected:
    QJsonObject stored() const { return workspace->settings().value(scheduling::postingWindowsKey).toObject(); }
    static QJsonObject entry(int first, int last, int minute)
    {
        return {{"firstHour", first}, {"lastHour", last}, {"minute", minute}};
    }
};

TEST_F(PostingPreferencesStore, AWriteReplacesOnlyItsPlatformsEntryAsGiven)
{
    workspace->set(scheduling::postingWindowsKey, QJsonObject{{"linkedin", entry(6, 8, 15)}, {"x", QJsonObject{{"firstHour", 3}}}});
    scheduling::setPostingPreferences(*workspace, "x", {19, 19}, 5);
    EXPECT_EQ(stored(), (QJsonObject{{"linkedin", entry(6, 8, 15)}, {"x", entry(19, 19, 5)}}));
    // It survives a reopening of the file.
    open();
    EXPECT_EQ(stored().value("x").toObject(), entry(19, 19, 5));
}

TEST_F(PostingPreferencesStore, AMalformedSettingIsReplacedByTheEditedPlatformAlone)
{
    workspace->set(scheduling::postingWindowsKey, QJsonObject{{"linkedin", entry(6, 8, 15)}, {"x", "mornings"}});
    scheduling::setPostingPreferences(*workspace, "tiktok", {9, 17}, -1);
    EXPECT_EQ(stored(), (QJsonObject{{"tiktok", entry(9, 17, -1)}}));
}

TEST_F(PostingPreferencesStore, AnotherProcesssChangeToAnotherPlatformSurvives)
{
    // The window read the setting before the agent server wrote LinkedIn's entry.
    auto other = secondWorkspace();
    other->set(scheduling::postingWindowsKey, QJsonObject{{"linkedin", entry(6, 8, 15)}});
    scheduling::setPostingPreferences(*workspace, "x", {10, 12}, 30);
    EXPECT_EQ(stored(), (QJsonObject{{"linkedin", entry(6, 8, 15)}, {"x", entry(10, 12, 30)}}));
}

TEST_F(PostingPreferencesStore, AFailedWriteLeavesTheSettingAsItWas)
{
    workspace->set(scheduling::postingWindowsKey, QJsonObject{{"x", entry(7, 9, 0)}});
    workspace->database()->execute("CREATE TEMP TRIGGER refuseInsert BEFORE INSERT ON main.settings "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                   "CREATE TEMP TRIGGER refuseUpdate BEFORE UPDATE ON main.settings "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(test::errorOf([&] { scheduling::setPostingPreferences(*workspace, "x", {10, 12}, 30); }).isEmpty());
    EXPECT_EQ(stored(), (QJsonObject{{"x", entry(7, 9, 0)}}));
}

// --- the text of an hour ----------------------------------------------------------------------------

struct HourCase {
    const char* zone;
    QDate day;
    int hour;
    // The local time the label shows.
    QTime shown;
};

TEST(PostingHourLabel, HoursAreRightAcrossClockChangesInSeveralZones)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const HourCase cases[] = {
        // Clocks go forward at 01:00 in London: 01:00 does not exist, the next time is 02:00.
        {"Europe/London", {2026, 3, 29}, 1, {2, 0}},
        {"Europe/London", {2026, 3, 29}, 0, {0, 0}},
        {"Europe/London", {2026, 3, 29}, 2, {2, 0}},
        // Clocks go back at 02:00: 01:00 happens twice, the first is taken.
        {"Europe/London", {2026, 10, 25}, 1, {1, 0}},
        {"America/New_York", {2026, 3, 8}, 2, {3, 0}},
        {"America/New_York", {2026, 3, 8}, 3, {3, 0}},
        {"America/New_York", {2026, 11, 1}, 1, {1, 0}},
        {"America/New_York", {2026, 11, 1}, 23, {23, 0}},
        // Lord Howe moves its clocks by half an hour: 02:00 becomes 02:30.
        {"Australia/Lord_Howe", {2026, 10, 4}, 2, {2, 30}},
        {"Australia/Lord_Howe", {2026, 10, 4}, 3, {3, 0}},
        {"Australia/Lord_Howe", {2026, 4, 5}, 1, {1, 0}},
        {"Australia/Lord_Howe", {2026, 4, 5}, 2, {2, 0}},
        {"Asia/Kolkata", {2026, 3, 29}, 1, {1, 0}},
        {"Asia/Kolkata", {2026, 10, 4}, 2, {2, 0}},
    };
    for (const HourCase& c : cases) {
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid()) << c.zone;
        EXPECT_EQ(scheduling::postingHourLabel(c.hour, c.day, zone, english), english.toString(c.shown, QLocale::ShortFormat))
            << c.zone << " " << c.day.toString(Qt::ISODate).toStdString() << " hour " << c.hour;
    }
    // On an ordinary day every hour names itself, in each zone.
    for (const char* name : {"Europe/London", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"}) {
        for (int hour = 0; hour < 24; ++hour) {
            EXPECT_EQ(scheduling::postingHourLabel(hour, {2026, 6, 15}, QTimeZone(name), english),
                      english.toString(QTime(hour, 0), QLocale::ShortFormat))
                << name << " hour " << hour;
        }
    }
}

// The X posting hours name days and hours as the writer's locale writes them.
TEST(PostingHourLabel, DaysAndHoursFollowTheLocale)
{
    struct Case {
        QLocale locale;
        const char* day;
        const char* hour;
    };
    for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), "Dec 14", "9:00 PM"},
                          Case{QLocale(QLocale::German, QLocale::Germany), "14. Dez.", "21:00"},
                          Case{QLocale(QLocale::French, QLocale::France), "14 déc.", "21:00"}}) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(scheduling::monthDayText({2026, 12, 14}, c.locale), QString::fromUtf8(c.day));
        EXPECT_EQ(localtime::shortTimeText(QTime(21, 0), c.locale), QString::fromUtf8(c.hour));
    }
    // The C locale's short style names seconds; the writer's clock shows hours and minutes.
    EXPECT_EQ(localtime::shortTimeText(QTime(21, 0, 30), QLocale::c()), QStringLiteral("21:00"));
}

TEST(PostingHourLabel, TheLocalesShortTimeStyleAndTheFallbackForADayWithoutTheHour)
{
    const QTimeZone london("Europe/London");
    EXPECT_EQ(scheduling::postingHourLabel(9, {2026, 6, 15}, london, QLocale(QLocale::English, QLocale::UnitedStates)), "9:00 AM");
    EXPECT_EQ(scheduling::postingHourLabel(21, {2026, 6, 15}, london, QLocale(QLocale::German, QLocale::Germany)), "21:00");
    // Without a locale of the writer's (the C locale) the time still comes without seconds.
    EXPECT_EQ(scheduling::postingHourLabel(9, {2026, 6, 15}, london, QLocale::c()), "09:00");
    // Samoa skipped 30 December 2011 entirely: that day has no 9 o'clock.
    const QTimeZone apia("Pacific/Apia");
    ASSERT_TRUE(apia.isValid());
    EXPECT_EQ(scheduling::postingHourLabel(9, {2011, 12, 30}, apia, QLocale(QLocale::English, QLocale::UnitedStates)), "09:00");
    EXPECT_EQ(scheduling::postingHourLabel(9, {2011, 12, 31}, apia, QLocale(QLocale::English, QLocale::UnitedStates)), "9:00 AM");
}

} // namespace
