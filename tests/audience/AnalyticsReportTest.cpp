/*
 * Feeds hand-written workspace records to AnalyticsReport and compares the follower series, post
 * ranking, totals and daily activity it derives, then checks its static helpers for metrics and
 * receipts. The builders nest: record supplies the platform and account, while day, post and
 * publication add the fields of one kind. The resulting list goes straight to the constructor with
 * a platform, an account, a range in days, a metric and a time. No store or real clock takes part,
 * so the results depend only on these arguments. The one process-wide state is the TZ variable,
 * which LocalZone changes and restores.
 */
#include "audience/AnalyticsReport.h"

#include "support/TestSupport.h"
#include "workspace/RecordKinds.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace quillmere;
using audience::AnalyticsReport;
using Metric = AnalyticsReport::Metric;

namespace {

// Ranges are measured back from this constant, so the record dates stay inside or outside them
// whatever day the tests run. Thirty days reach back to 2026-03-01T12:00Z and ninety to
// 2025-12-31T12:00Z.
const QDateTime now(QDate(2026, 3, 31), QTime(12, 0), QTimeZone::utc());

// The trailing Z in the text makes the result UTC. Text that does not parse gives an invalid
// QDateTime instead of an error, so a typo in an expected value shows up only in the comparison.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

WorkspaceRecord record(const QString& kind, const QJsonObject& fields)
{
    // The defaults go in first because inserting an existing key replaces its value, so a caller
    // can still override the platform or account through the fields.
    QJsonObject all{{"platform", "x"}, {"accountId", "42"}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        all.insert(it.key(), it.value());
    return WorkspaceRecord(kind, all);
}

// A stored day holds two observations, and both can become points of the series. They are passed
// as raw JSON so that a test can put a wrong type inside either one.
WorkspaceRecord day(const QString& id, const QJsonValue& first, const QJsonValue& last)
{
    return record("analytics-day", {{"id", id}, {"first", first}, {"last", last}});
}

// An undefined posts value leaves the key out, which differs from storing a JSON null. The
// followers value is stored as given, even if it is a string or a bool.
QJsonObject seen(const char* when, const QJsonValue& followers, const QJsonValue& posts = QJsonValue::Undefined)
{
    QJsonObject object{{"at", when}, {"followers", followers}};
    if (!posts.isUndefined())
        object.insert("accountPosts", posts);
    return object;
}

// Without metrics the key is absent, which gives a post that has a date but no value for the
// ranking.
WorkspaceRecord post(const QString& id, const char* published, const QJsonValue& metrics = QJsonValue::Undefined)
{
    QJsonObject fields{{"id", id}, {"publishedAt", published}, {"content", QString("Post " + id)}};
    if (!metrics.isUndefined())
        fields.insert("metrics", metrics);
    return record("analytics-post", fields);
}

WorkspaceRecord publication(const QString& id, const QJsonObject& fields)
{
    // This createdAt is the last fallback for a receipt's date. The expected date of p3 below
    // depends on it, so changing it here changes that result.
    QJsonObject all{{"id", id}, {"createdAt", "2026-03-01T00:00:00.000Z"}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        all.insert(it.key(), it.value());
    return record("publication", all);
}

// Keeps the report's ranking order. A post whose record was not kept contributes an empty string,
// so the list is still as long as the report's posts.
QStringList ids(const AnalyticsReport& report)
{
    QStringList list;
    for (const AnalyticsReport::Post& entry : report.posts)
        list << entry.record.id();
    return list;
}

// Runs with the process's local time zone set to `zone`, then puts the previous one back.
class LocalZone {
public:
    // The old value is read in the initializer, before the body overwrites the variable. The
    // change affects the whole process, so nested instances must end in reverse order, as scopes
    // do.
    explicit LocalZone(const char* zone)
        : m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps its own parsed copy of the zone, so changing the variable needs this
        // call to take effect there.
        tzset();
    }
    ~LocalZone()
    {
        // An unset TZ and an empty one both read as an empty array, and both end up unset here.
        if (m_previous.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_previous);
        tzset();
    }

private:
    QByteArray m_previous;
};

} // namespace

TEST(AnalyticsReport, WholeNumberMetricsAreReadStrictly)
{
    // JSON numbers are doubles, so 1200.0 counts as whole while 1200.5 is refused, and neither
    // text nor bools are converted. Negative numbers pass only for signed metrics. The limit is
    // 2^53 - 1: from 2^53 on, neighbouring whole numbers can share one double, so 9007199254740992
    // is refused, as is its negative even when signed.
    const struct {
        QJsonValue value;
        bool isSigned;
        std::optional<qint64> expected;
    } cases[] = {
        {1200, false, 1200},
        {1200.0, false, 1200},
        {1200.5, false, std::nullopt},
        {"12", false, std::nullopt},
        {true, false, std::nullopt},
        {QJsonValue::Null, false, std::nullopt},
        {QJsonArray{1}, false, std::nullopt},
        {-1, false, std::nullopt},
        {-4, true, -4},
        {9007199254740991.0, false, 9007199254740991LL},
        {9007199254740992.0, false, std::nullopt},
        {-9007199254740992.0, true, std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(AnalyticsReport::integerMetric(test.value, test.isSigned), test.expected) << test.value.toVariant().toString().toStdString();
}

TEST(AnalyticsReport, NoAccountGivesAnEmptyReport)
{
    // The post would be in range for account 42, since zero days means no limit. With no account
    // selected it must still be left out.
    const AnalyticsReport report({post("p", "2026-03-30T00:00:00.000Z", QJsonObject{{"likes", 1}})}, SocialPlatform::x,
                                 std::nullopt, 0, Metric::engagement, now);
    EXPECT_TRUE(report.posts.isEmpty());
    EXPECT_TRUE(report.followers.isEmpty());
    // These optionals are tested for presence, not value, so a growth of 0 would fail this check
    // too.
    EXPECT_FALSE(report.latestFollowers || report.growth || report.oldestPostAt);
    EXPECT_EQ(report.confirmedCount, 0);
}

TEST(AnalyticsReport, FollowerSeriesGrowthAndLatestOutsideTheRange)
{
    const QList<WorkspaceRecord> records{
        day("old", seen("2026-01-01T00:00:00.000Z", 900, 10), seen("2026-01-01T00:00:00.000Z", 1000, 11)),
        day("a", seen("2026-03-20T08:00:00.000Z", 1500), seen("2026-03-20T20:00:00.000Z", 1490)),
        day("b", seen("2026-03-29T08:00:00.000Z", "1200"), seen("2026-03-29T09:00:00.000Z", 1200.5)),
        day("c", seen("2026-03-30T08:00:00.000Z", true), seen("2026-03-30T09:00:00.000Z", 1480, 40)),
        // Another account and another platform change nothing.
        WorkspaceRecord("analytics-day", QJsonObject{{"platform", "x"}, {"accountId", "7"}, {"last", seen("2026-03-31T00:00:00.000Z", 1)}}),
        WorkspaceRecord("analytics-day", QJsonObject{{"platform", "tiktok"}, {"accountId", "42"}, {"last", seen("2026-03-31T00:00:00.000Z", 1)}}),
    };
    // Three readings survive the 30 days: 1500 and 1490 from day a and 1480 from day c. The text,
    // the fraction and the bool are dropped one by one, so day c keeps its last reading although
    // its first is unusable. Growth is last minus first in the series, 1480 - 1500 = -20, and not
    // a percentage.
    const AnalyticsReport month(records, SocialPlatform::x, QString("42"), 30, Metric::engagement, now);
    ASSERT_EQ(month.followers.size(), 3);
    EXPECT_EQ(month.followers.first().count, 1500);
    EXPECT_EQ(month.growth, -20.0);
    EXPECT_EQ(month.latestFollowers->count, 1480);
    EXPECT_EQ(month.latestFollowers->accountPosts, 40);
    EXPECT_FALSE(month.followers.first().accountPosts);

    // Only the old observations exist: the series is empty while the latest stays.
    const AnalyticsReport week({records.first()}, SocialPlatform::x, QString("42"), 7, Metric::engagement, now);
    EXPECT_TRUE(week.followers.isEmpty());
    EXPECT_FALSE(week.growth);
    // The latest count is not bound to the range. Both old readings share one time, and the last
    // one, 1000, wins over 900.
    ASSERT_TRUE(week.latestFollowers);
    EXPECT_EQ(week.latestFollowers->count, 1000);

    // The same observation as first and last counts once; one in range gives no growth.
    const AnalyticsReport single({day("d", seen("2026-03-30T00:00:00.000Z", 5), seen("2026-03-30T00:00:00.000Z", 6))},
                                 SocialPlatform::x, QString("42"), 0, Metric::engagement, now);
    // Both readings carry the same time, so they merge into one point, and the value from last, 6,
    // replaces 5. Growth needs two points to subtract.
    ASSERT_EQ(single.followers.size(), 1);
    EXPECT_EQ(single.followers.first().count, 6);
    EXPECT_FALSE(single.growth);
}

TEST(AnalyticsReport, PostsAreRankedByTheMetricWithTiesBrokenByTimeThenId)
{
    const QList<WorkspaceRecord> records{
        post("none", "2026-03-30T00:00:00.000Z"),
        post("low", "2026-03-01T00:00:00.000Z", QJsonObject{{"likes", 1}}),
        post("tieB", "2026-03-10T00:00:00.000Z", QJsonObject{{"likes", 5}}),
        post("tieA", "2026-03-10T00:00:00.000Z", QJsonObject{{"likes", 2}, {"replies", 3}}),
        post("later", "2026-03-12T00:00:00.000Z", QJsonObject{{"shares", 5}, {"views", 900}}),
        post("negative", "2026-03-05T00:00:00.000Z", QJsonObject{{"score", -4}, {"likes", -4}}),
        post("unreadable", "yesterday", QJsonObject{{"likes", 99}}),
        post("ancient", "2020-01-01T00:00:00.000Z", QJsonObject{{"likes", 50}}),
    };
    // Engagement adds likes, replies and shares but not views, so later, tieA (2 + 3) and tieB
    // each reach 5. The newer one leads, and the two of equal time follow by id. The likes of -4
    // are refused, which leaves negative without a value, as none is, and both go after low with
    // the newer first. The unreadable date and the post of 2020 drop out.
    const AnalyticsReport engagement(records, SocialPlatform::x, QString("42"), 90, Metric::engagement, now);
    EXPECT_EQ(ids(engagement), (QStringList{"later", "tieA", "tieB", "low", "none", "negative"}));
    EXPECT_EQ(engagement.oldestPostAt, at("2026-03-01T00:00:00.000Z"));
    // A total is the sum together with the number of posts that had a usable value: 1 + 5 + 2 = 8
    // over three posts. A missing metric does not count as a zero.
    EXPECT_EQ(engagement.total(Metric::likes), (AnalyticsReport::Total{8.0, 3}));
    EXPECT_EQ(engagement.total(Metric::views), (AnalyticsReport::Total{900.0, 1}));
    EXPECT_EQ(engagement.total(Metric::replies).covered, 1);

    const AnalyticsReport score(records, SocialPlatform::x, QString("42"), 90, Metric::score, now);
    // Score may be negative, and a post with a score of -4 still ranks above posts that have none.
    EXPECT_EQ(ids(score).first(), "negative");
    EXPECT_EQ(score.posts.first().value(Metric::score), -4.0);
    EXPECT_FALSE(score.posts.first().value(Metric::likes));

    const AnalyticsReport allTime(records, SocialPlatform::x, QString("42"), 0, Metric::likes, now);
    // Zero days lifts the lower limit, so the post of 2020 enters and leads with 50 likes. The one
    // with 99 likes stays out because its date cannot be read, leaving seven of the eight records.
    EXPECT_EQ(ids(allTime).first(), "ancient");
    EXPECT_EQ(allTime.posts.size(), 7);

    // Keeping the records of the first two only: the same ranking, times, values and totals.
    const AnalyticsReport listed(records, SocialPlatform::x, QString("42"), 90, Metric::engagement, now, 2);
    EXPECT_EQ(ids(listed), (QStringList{"later", "tieA", "", "", "", ""}));
    // The loop below indexes both lists, so a difference in length has to stop the test first.
    ASSERT_EQ(listed.posts.size(), engagement.posts.size());
    for (qsizetype index = 0; index < listed.posts.size(); ++index) {
        EXPECT_EQ(listed.posts[index].publishedAt, engagement.posts[index].publishedAt) << index;
        EXPECT_EQ(listed.posts[index].value(Metric::engagement), engagement.posts[index].value(Metric::engagement)) << index;
    }
    EXPECT_EQ(listed.oldestPostAt, engagement.oldestPostAt);
    EXPECT_EQ(listed.total(Metric::likes), engagement.total(Metric::likes));
}

TEST(AnalyticsReport, ReceiptsCountEachConfirmedItemOnce)
{
    const QList<WorkspaceRecord> records{
        // Steps count whatever the status; a step without a usable time takes the record's.
        publication("p1", {{"status", "partial"}, {"publishedAt", "2026-03-02T10:00:00.000Z"},
                           {"steps", QJsonArray{QJsonObject{{"id", "s1"}, {"at", "2026-03-01T10:00:00.000Z"}},
                                                QJsonObject{{"id", "s2"}, {"at", "soon"}}, QJsonObject{{"id", ""}}}}}),
        // A repeated attempt of s1: one receipt, the earlier time, a reply since one record was.
        publication("p2", {{"status", "published"}, {"replyToId", "99"},
                           {"steps", QJsonArray{QJsonObject{{"id", "s1"}, {"at", "2026-03-03T10:00:00.000Z"}}}}}),
        // Published without steps: counted under its own id, dated by publishedAt, else createdAt.
        publication("p3", {{"status", "published"}, {"steps", QJsonArray{}}}),
        // Not published and no steps, or steps that are not all objects: nothing.
        publication("p4", {{"status", "failed"}}),
        publication("p5", {{"status", "publishing"}, {"steps", QJsonArray{QJsonObject{{"id", "s5"}}, "s6"}}}),
        // The same item id under another account is another receipt.
        WorkspaceRecord("publication", QJsonObject{{"id", "p6"}, {"platform", "x"}, {"accountId", "8"}, {"status", "published"},
                                                   {"steps", QJsonArray{QJsonObject{{"id", "s1"}, {"at", "2026-03-01T10:00:00.000Z"}}}}}),
        // Records of other kinds never count.
        record("draft", {{"id", "d"}, {"status", "published"}, {"steps", QJsonArray{QJsonObject{{"id", "s9"}, {"at", "2026-03-01T10:00:00.000Z"}}}}}),
    };
    const AnalyticsReport::Receipts receipts = AnalyticsReport::receipts(records);
    // The key is platform, account and item id. The four are s1, s2 and p3 of account 42 and s1 of
    // account 8. The step with the empty id gives none, and the one non-object in p5 discards its
    // s5 as well.
    EXPECT_EQ(receipts.size(), 4);
    const AnalyticsReport::ReceiptEntry s1 = receipts.value({"x", "42", "s1"});
    // p1 dates s1 to 1 March and p2 to 3 March. The earlier date stays while the reply flag comes
    // from p2, so the merge does not simply keep one of the two records.
    EXPECT_EQ(s1.date, at("2026-03-01T10:00:00.000Z"));
    EXPECT_TRUE(s1.reply);
    EXPECT_EQ(receipts.value({"x", "42", "s2"}).date, at("2026-03-02T10:00:00.000Z"));
    EXPECT_EQ(receipts.value({"x", "42", "p3"}).date, at("2026-03-01T00:00:00.000Z"));
    EXPECT_TRUE(receipts.contains({"x", "8", "s1"}));

    // The report counts the selected account's receipts in range, per UTC day.
    const AnalyticsReport report(records, SocialPlatform::x, QString("42"), 0, Metric::engagement, now);
    // The receipt of account 8 is left out here. s1 and p3 both fall on 1 March and s2 on 2 March,
    // so three receipts make two activity days.
    EXPECT_EQ(report.confirmedCount, 3);
    EXPECT_EQ(report.replyCount, 1);
    EXPECT_EQ(report.activity.size(), 2);
}

TEST(AnalyticsReport, ActivityDaysAreUtcDaysInEveryTimeZone)
{
    const QList<WorkspaceRecord> records{
        publication("late", {{"status", "published"}, {"publishedAt", "2026-03-10T23:30:00.000Z"}}),
        publication("early", {{"status", "published"}, {"publishedAt", "2026-03-11T00:30:00.000Z"}, {"replyToId", "5"}}),
        publication("also", {{"status", "published"}, {"publishedAt", "2026-03-11T23:59:59.999Z"}}),
    };
    // Local days would group these times differently. In Los Angeles 00:30Z on 11 March is still
    // 10 March, which would put late and early together, and in Tokyo 23:30Z on 10 March is
    // already 11 March.
    for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo"}) {
        // It must live until the report is built, and it ends with each pass, so the next zone
        // starts from the original setting.
        const LocalZone local(zone);
        const AnalyticsReport report(records, SocialPlatform::x, QString("42"), 30, Metric::engagement, now);
        ASSERT_EQ(report.activity.size(), 2) << zone;
        EXPECT_EQ(report.activity[0], (AnalyticsReport::Activity{at("2026-03-10T00:00:00.000Z"), 1})) << zone;
        EXPECT_EQ(report.activity[1], (AnalyticsReport::Activity{at("2026-03-11T00:00:00.000Z"), 2})) << zone;
        EXPECT_EQ(report.confirmedCount, 3);
        EXPECT_EQ(report.replyCount, 1);
    }
    // A seven-day range is whole seconds back from now: 2026-03-24T12:00Z onward.
    const AnalyticsReport week({publication("edge", {{"status", "published"}, {"publishedAt", "2026-03-24T12:00:00.000Z"}}),
                                publication("before", {{"status", "published"}, {"publishedAt", "2026-03-24T11:59:59.999Z"}})},
                               SocialPlatform::x, QString("42"), 7, Metric::engagement, now);
    // The lower limit is inclusive: a post exactly at 12:00:00.000 counts, and one a millisecond
    // earlier does not.
    EXPECT_EQ(week.confirmedCount, 1);
}
