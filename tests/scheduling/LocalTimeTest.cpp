// The local-time rules and the posting rules built on them, under several time zones across both
// daylight-saving changes. Each zone runs in a child of this test program started with TZ set, so
// the C library and Qt read that zone from the start.

#include "base/LocalTime.h"
#include "scheduling/PostScheduling.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

const char* const zoneVariable = "QUILLMERE_TEST_ZONE";

struct ZoneCase {
    const char* zone;
    // A local time the spring change skips (or, without changes, an ordinary one), and the instant
    // it moves forward to.
    QDate gapDay;
    QTime gapTime;
    const char* movedTo;
    bool gapExists;
    // A local time the autumn change repeats, and its earlier instant.
    QDate repeatDay;
    QTime repeatTime;
    const char* earlier;
};

const ZoneCase zoneCases[] = {
    {"Europe/Berlin", {2026, 3, 29}, {2, 0}, "2026-03-29T01:00:00.000Z", false, {2026, 10, 25}, {2, 30},
     "2026-10-25T00:30:00.000Z"},
    {"America/New_York", {2026, 3, 8}, {2, 0}, "2026-03-08T07:00:00.000Z", false, {2026, 11, 1}, {1, 30},
     "2026-11-01T05:30:00.000Z"},
    {"Australia/Lord_Howe", {2026, 10, 4}, {2, 0}, "2026-10-03T15:30:00.000Z", false, {2026, 4, 5}, {1, 45},
     "2026-04-04T14:45:00.000Z"},
    {"Asia/Kolkata", {2026, 3, 29}, {2, 0}, "2026-03-28T20:30:00.000Z", true, {2026, 10, 25}, {2, 30},
     "2026-10-24T21:00:00.000Z"},
    {"UTC", {2026, 3, 29}, {2, 0}, "2026-03-29T02:00:00.000Z", true, {2026, 10, 25}, {2, 30},
     "2026-10-25T02:30:00.000Z"},
};

QString stamp(const std::optional<QDateTime>& at) { return at ? workspaceTimestamp(*at) : QStringLiteral("none"); }

QString hourText(QDate day, QTime time)
{
    return day.toString(QStringLiteral("yyyy-MM-dd")) + u'T' + time.toString(QStringLiteral("HH:mm"));
}

} // namespace

TEST(LocalTime, RulesHoldInEveryZone)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    for (const ZoneCase& c : zoneCases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(c.zone));
        env.insert(QString::fromLatin1(zoneVariable), QString::fromLatin1(c.zone));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(self, {QStringLiteral("--gtest_filter=LocalTimeInZone.*:PostingRulesInZone.*")});
        ASSERT_TRUE(child.waitForFinished(60000)) << c.zone;
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << c.zone << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ]")) && !output.contains(QStringLiteral("[  FAILED  ]")))
            << c.zone << "\n" << output.toStdString();
    }
}

TEST(LocalTimeInZone, Transitions)
{
    const QByteArray zone = qgetenv(zoneVariable);
    if (zone.isEmpty())
        GTEST_SKIP() << "runs in a child with TZ set";
    const ZoneCase* found = nullptr;
    for (const ZoneCase& c : zoneCases) {
        if (zone == c.zone)
            found = &c;
    }
    ASSERT_TRUE(found);
    const ZoneCase& c = *found;

    // Skipped times are refused, or moved to the first moment after the skip when asked.
    const auto refused = localtime::instant(c.gapDay, c.gapTime);
    EXPECT_EQ(refused.has_value(), c.gapExists);
    EXPECT_EQ(stamp(localtime::instant(c.gapDay, c.gapTime, localtime::Gap::moveForward)), c.movedTo);
    EXPECT_EQ(post_scheduling::parseLocalHour(hourText(c.gapDay, c.gapTime)).has_value(), c.gapExists);
    EXPECT_EQ(stamp(post_scheduling::dayAtHour(c.gapDay, c.gapTime.hour())), c.movedTo);

    // A repeated time is the earlier instant, both read directly and typed by an agent.
    EXPECT_EQ(stamp(localtime::instant(c.repeatDay, c.repeatTime)), c.earlier);
    EXPECT_EQ(stamp(post_scheduling::parseLocalHour(hourText(c.repeatDay, c.repeatTime))), c.earlier);
    const QDateTime earlier = *localtime::instant(c.repeatDay, c.repeatTime);
    const localtime::Parts parts = localtime::parts(earlier);
    EXPECT_EQ(parts.date, c.repeatDay);
    EXPECT_EQ(parts.time, c.repeatTime);

    // A posting minute inside the repeated hour lands in that hour, on the minute.
    const QDateTime now = earlier.addDays(-1);
    const QDateTime posting = post_scheduling::postingDate(earlier, 20, now);
    EXPECT_EQ(localtime::parts(posting).time, QTime(c.repeatTime.hour(), 20));
    EXPECT_EQ(posting.time().second(), 0);

    // The X day view always names five hours, each an hour long, on the day of a change too.
    for (QDate day : {c.gapDay, c.repeatDay}) {
        const auto hours = post_scheduling::xPostingHours(*localtime::instant(day, QTime(12, 0)), {});
        ASSERT_EQ(hours.size(), 5);
        EXPECT_EQ(localtime::parts(hours.first().start).time, QTime(9, 0));
        EXPECT_EQ(hours.first().start.secsTo(hours.first().end), 3600);
    }

    // A window of the skipped hour proposes the first moment after the skip on that day.
    const WorkspaceRecord draft(QStringLiteral("draft"), QJsonObject{{"id", "d"}, {"platform", "x"}});
    const QDateTime dayBefore = *localtime::instant(c.gapDay.addDays(-1), QTime(23, 0));
    const auto proposed = post_scheduling::proposedTimes(
        draft, {}, dayBefore, std::nullopt, CompanionPostingWindow{c.gapTime.hour(), c.gapTime.hour()});
    ASSERT_FALSE(proposed.isEmpty());
    EXPECT_EQ(workspaceTimestamp(proposed.first()), c.movedTo);
}
