/*
 * Checks the posting rules with records built in memory and a "now" passed in as an argument, so
 * no result hangs on the real clock. The collision tests hand UTC to the rule themselves and run
 * in any process. The PostingRulesInZone tests pass no zone, so they skip unless the process was
 * started as the UTC child, where local hours and the UTC times written here agree. They follow a
 * posting time from the choice of a minute, through the proposed times and the X day view, to the
 * reading of a typed hour.
 */
#include "scheduling/PostScheduling.h"
#include "scheduling/PostingPreferences.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QSet>

#include <functional>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Without a urn the record gets no linkedinDestination field at all, which is how these tests
// express a LinkedIn post whose own record names no destination.
WorkspaceRecord post(const QString& id, const QString& platform, const QString& status, const QString& slot,
                     const QString& urn = QString())
{
    QJsonObject fields{{"id", id}, {"platform", platform},
                       {"schedule", QJsonObject{{"status", status}, {"slotAt", slot}}}};
    if (!urn.isEmpty())
        fields.insert("linkedinDestination", QJsonObject{{"urn", urn}});
    return WorkspaceRecord("draft", fields);
}

} // namespace

TEST(PostScheduling, SlotsCollideByMinuteHourOrDayAndLinkedInByDestination)
{
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime at(QDate(2030, 5, 6), QTime(10, 30), utc);
    // The time asked about is fixed at 10:30 on 6 May; each call varies only the records, the
    // custom flag and the personal LinkedIn urn.
    const auto occupied = [&](const WorkspaceRecord& draft, const QList<WorkspaceRecord>& records, bool custom,
                              std::optional<QString> personal = std::nullopt) {
        return post_scheduling::occupyingPost(at, draft, records, utc, personal, custom).has_value();
    };
    const WorkspaceRecord x = post("new", "x", "", "");
    // For X the hour counts: 10:05 and 10:30 share hour 10 and collide. With custom set, as in the
    // next check, only the same minute collides, so 10:05 leaves 10:30 free.
    EXPECT_TRUE(occupied(x, {post("a", "x", "queued", "2030-05-06T10:05:00.000Z")}, false));
    EXPECT_FALSE(occupied(x, {post("a", "x", "queued", "2030-05-06T10:05:00.000Z")}, true));
    EXPECT_TRUE(occupied(x, {post("a", "x", "posted", "2030-05-06T10:30:00.000Z")}, true));
    EXPECT_FALSE(occupied(x, {post("a", "x", "failed", "2030-05-06T10:05:00.000Z")}, false));
    EXPECT_FALSE(occupied(x, {post("new", "x", "queued", "2030-05-06T10:05:00.000Z")}, false)) << "its own slot";
    // Reddit collides by day, so a post at 23:59 still blocks 10:30.
    EXPECT_TRUE(occupied(post("new", "reddit", "", ""), {post("a", "reddit", "due", "2030-05-06T23:59:00.000Z")}, false));

    const WorkspaceRecord page = post("new", "linkedin", "", "", "urn:li:organization:1");
    // The queued post names no destination, so the personal urn is taken as its own. It differs
    // from the organization's, and both may post that day.
    EXPECT_FALSE(occupied(page, {post("a", "linkedin", "queued", "2030-05-06T08:00:00.000Z")}, false, "urn:li:person:m"));
    EXPECT_TRUE(occupied(page, {post("a", "linkedin", "queued", "2030-05-06T08:00:00.000Z", "urn:li:organization:1")},
                         false, "urn:li:person:m"));
}

// A post counts against another on LinkedIn unless both destinations are known and differ; a
// posted draft whose "postedAt" cannot be read counts at its slot.
TEST(PostScheduling, UnknownLinkedInDestinationsAndUnreadablePostTimesStillOccupy)
{
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime at(QDate(2030, 5, 6), QTime(10, 30), utc);
    const auto occupied = [&](const WorkspaceRecord& draft, const WorkspaceRecord& other,
                              std::optional<QString> personal) {
        return post_scheduling::occupyingPost(at, draft, {other}, utc, personal, false).has_value();
    };
    // Hour 8 is not the hour asked about, 10, so a collision here can only come from LinkedIn
    // counting by day.
    const QString slot = QStringLiteral("2030-05-06T08:00:00.000Z");
    const WorkspaceRecord page = post("new", "linkedin", "", "", "urn:li:organization:1");
    const WorkspaceRecord profile = post("new", "linkedin", "", "");
    struct Case {
        const char* name;
        WorkspaceRecord draft;
        WorkspaceRecord other;
        std::optional<QString> personal;
        bool occupied;
    };
    // The first three rows leave at least one destination unknown because no personal urn is
    // given. The last row repeats the first with that urn known, which alone turns the answer to
    // free.
    const Case cases[] = {
        {"other's destination unknown", page, post("a", "linkedin", "queued", slot), std::nullopt, true},
        {"draft's destination unknown", profile, post("a", "linkedin", "queued", slot, "urn:li:organization:1"),
         std::nullopt, true},
        {"both unknown", profile, post("a", "linkedin", "queued", slot), std::nullopt, true},
        {"both known, different", page, post("a", "linkedin", "queued", slot), QStringLiteral("urn:li:person:m"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(occupied(c.draft, c.other, c.personal), c.occupied) << c.name;

    // Posted at a time nobody can read: the slot (10:20) is what counts, in that hour.
    WorkspaceRecord posted = post("a", "x", "posted", "2030-05-06T10:20:00.000Z");
    // The local object is a copy, so the changed schedule has to be inserted back into the
    // record's fields.
    QJsonObject schedule = posted.schedule();
    schedule.insert("postedAt", QStringLiteral("not a time"));
    posted.fields.insert("schedule", schedule);
    EXPECT_TRUE(occupied(post("new", "x", "", ""), posted, std::nullopt));
}

namespace {

QDateTime utc(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2030, 5, day), QTime(hour, minute, second), QTimeZone::utc());
}

// Returns an empty string when nothing is thrown, so a missing refusal fails the comparison with
// the expected sentence. Exceptions of other types pass through to the test framework.
QString sentenceOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const WorkspaceError& error) {
        return error.message();
    }
    return {};
}

bool inUtcChild() { return qgetenv("QUILLMERE_TEST_ZONE") == "UTC"; }

} // namespace

// Local hours in these cases are UTC: the test runs in the UTC child of LocalTime.RulesHoldInEveryZone.
TEST(PostingRulesInZone, PostingMinuteInsideAnHour)
{
    if (!inUtcChild())
        GTEST_SKIP() << "runs in the UTC child";
    using post_scheduling::postingDate;
    // With no minute given the choice is random, hence the repeats. The expected values fit a
    // minute more than two minutes after now and no later than 54: from 14:50:30 that leaves 53
    // and 54, from 14:51:30 only 54, and from 14:52:00 nothing, which is refused.
    const QDateTime hour = utc(6, 14, 0);
    for (int i = 0; i < 20; ++i) {
        const QDateTime at = postingDate(hour, std::nullopt, utc(6, 14, 50, 30));
        EXPECT_TRUE(at == utc(6, 14, 53) || at == utc(6, 14, 54)) << at.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(postingDate(hour, std::nullopt, utc(6, 14, 51, 30)), utc(6, 14, 54));
    }
    EXPECT_EQ(sentenceOf([&] { postingDate(hour, std::nullopt, utc(6, 14, 52)); }),
              QStringLiteral("Choose a posting time in the future."));
    EXPECT_EQ(sentenceOf([&] { postingDate(hour, 59, utc(6, 15, 0)); }), QStringLiteral("Choose a posting time in the future."));
    // Now lies days earlier, so the refusal can only be about the minute's range.
    for (int wrong : {60, -1})
        EXPECT_EQ(sentenceOf([&] { postingDate(hour, wrong, utc(1, 0, 0)); }),
                  QStringLiteral("Choose a posting minute from 00 through 59."));
    // A given minute replaces the minutes and seconds of the time passed in, so 14:37:12 with 0
    // becomes 14:00:00. Zero is accepted here although random picks avoid multiples of five.
    EXPECT_EQ(postingDate(utc(6, 14, 37, 12), 0, utc(6, 10, 0)), utc(6, 14, 0)) << "the hour that holds the time";
    // From 7 through 54 there are 48 minutes, 9 of them multiples of five, leaving 39 candidates.
    // With 400 draws, seeing more than 30 of them is practically certain.
    QSet<int> minutes;
    for (int i = 0; i < 400; ++i)
        minutes.insert(postingDate(hour, std::nullopt, utc(1, 0, 0)).time().minute());
    for (int m : minutes)
        EXPECT_TRUE(m >= 7 && m <= 54 && m % 5 != 0) << m;
    EXPECT_GT(minutes.size(), 30) << "picked at random";

    const QJsonObject settings{{"postingWindows", QJsonObject{{"x", QJsonObject{{"firstHour", 9}, {"lastHour", 17}}}}}};
    EXPECT_EQ(sentenceOf([&] { scheduling::preferredPostingDate(settings, "x", utc(6, 18, 0), -1, utc(6, 8, 0)); }),
              QStringLiteral("Choose an hour within this platform’s preferred posting hours in Settings."));
    // The last hour of the window is included: 17 is accepted where 18 was refused.
    EXPECT_EQ(scheduling::preferredPostingDate(settings, "x", utc(6, 17, 0), 5, utc(6, 8, 0)), utc(6, 17, 5));
}

TEST(PostingRulesInZone, ProposedTimesAndTheXDayView)
{
    if (!inUtcChild())
        GTEST_SKIP() << "runs in the UTC child";
    using post_scheduling::proposedTimes;
    // Writes the times as day of the month and hour in one string, so a single comparison covers
    // both order and count.
    const auto times = [](const QList<QDateTime>& list) {
        QStringList texts;
        for (const QDateTime& at : list)
            texts << at.toString(QStringLiteral("d HH:mm"));
        return texts.join(u' ');
    };
    const WorkspaceRecord x = post("new", "x", "", "");
    // 2030-05-06 is a Monday.
    EXPECT_EQ(times(proposedTimes(x, {}, utc(6, 16, 59), std::nullopt, std::nullopt)),
              "7 09:00 7 11:00 7 13:00 7 15:00 7 17:00 8 09:00 8 11:00 8 13:00");
    // 10 May is a Friday and 09:00 has passed, so proposals begin on Monday 13 and jump from
    // Friday 17 to Monday 20.
    EXPECT_EQ(times(proposedTimes(post("new", "linkedin", "", ""), {}, utc(10, 10, 0), std::nullopt, std::nullopt)),
              "13 09:00 14 09:00 15 09:00 16 09:00 17 09:00 20 09:00 21 09:00 22 09:00");
    const QList<WorkspaceRecord> taken{post("a", "x", "queued", "2030-05-07T11:20:00.000Z"),
                                       post("b", "x", "failed", "2030-05-07T15:20:00.000Z")};
    // The queued post at 11:20 removes the 11:00 hour, while the failed one leaves 15:00 open. The
    // list still holds eight times, reaching further into the next day.
    EXPECT_EQ(times(proposedTimes(x, taken, utc(6, 16, 59), std::nullopt, std::nullopt)),
              "7 09:00 7 13:00 7 15:00 7 17:00 8 09:00 8 11:00 8 13:00 8 15:00");
    // Once posted, the readable postedAt counts instead of the slot: 11:00 is free again and 13:00
    // is taken. The first 23 characters hold exactly three proposals.
    WorkspaceRecord posted = post("c", "x", "posted", "2030-05-07T11:20:00.000Z");
    QJsonObject schedule = posted.schedule();
    schedule.insert("postedAt", "2030-05-07T13:05:00.000Z");
    posted.fields.insert("schedule", schedule);
    EXPECT_EQ(times(proposedTimes(x, {posted}, utc(6, 16, 59), std::nullopt, std::nullopt)).left(23), "7 09:00 7 11:00 7 15:00");
    // The window's last hour comes before its first. At 21:00 on the 6th that day's 20:00 is over,
    // so the first two proposals are 20:00 on the 7th and the 8th, with no morning hour between
    // them.
    EXPECT_EQ(times(proposedTimes(x, {}, utc(6, 21, 0), std::nullopt, CompanionPostingWindow{20, 10})).left(15),
              "7 20:00 8 20:00");
    EXPECT_TRUE(proposedTimes(post("new", "instagram", "", ""), {post("i", "instagram", "queued", "2030-05-07T02:00:00.000Z")},
                              utc(6, 14, 0), std::nullopt, std::nullopt)
                    .first()
                    .date()
                == QDate(2030, 5, 8))
        << "an Instagram post that day takes the whole day";

    // The time passed in only selects the day: 03:00 still yields the hours of 7 May, and the post
    // at 11:20 appears under 11:00 to 12:00.
    const auto hours = post_scheduling::xPostingHours(utc(7, 3, 0), taken);
    ASSERT_EQ(hours.size(), 5);
    EXPECT_EQ(hours[1].start, utc(7, 11, 0));
    EXPECT_EQ(hours[1].end, utc(7, 12, 0));
    // This has to stop the test on failure, because the next check dereferences the post.
    ASSERT_TRUE(hours[1].post);
    EXPECT_EQ(hours[1].post->id(), "a");
    EXPECT_FALSE(hours[3].post) << "a failed post holds no hour";
}

TEST(PostingRulesInZone, LocalHourText)
{
    if (!inUtcChild())
        GTEST_SKIP() << "runs in the UTC child";
    using post_scheduling::parseLocalHour;
    const QDateTime at(QDate(2027, 1, 15), QTime(13, 0), QTimeZone::utc());
    // Text without a zone is read as local time, so it equals the forms ending in Z only because
    // this process runs in UTC.
    EXPECT_EQ(parseLocalHour("2027-01-15T13:00"), at);
    EXPECT_EQ(parseLocalHour("2027-01-15T13:00:00Z"), at);
    EXPECT_EQ(parseLocalHour("2027-01-15T13:00:00.000Z"), at);
    // The refused texts include an unpadded month, a space in place of the T, a day the calendar
    // lacks and hour 24, which is not carried over to the next midnight.
    for (const char* bad : {"2027-1-15T13:00", "2027-01-15 13:00", "2027-02-30T13:00", "2027-01-15T24:00", "tomorrow", ""})
        EXPECT_FALSE(parseLocalHour(QString::fromLatin1(bad))) << bad;
}
