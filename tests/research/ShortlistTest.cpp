/*
 * Tests the two steps that choose research posts: shortlist, which filters raw items, drops
 * repeats, scores the rest and puts the best first, and diversify, which takes assessed items and
 * limits them by author, by topic and in total. The tables of cases start from post(), which
 * builds an item that passes, and change a field or two so that the outcome rests on that change.
 * Ages are measured from shortlistNow, a fixed time passed in, so the expected scores do not
 * depend on the clock.
 */
#include "research/Shortlist.h"

#include "workspace/WorkspaceRecord.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace quillmere;
using namespace quillmere::research;

namespace {

const QDateTime shortlistNow(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());
const QString longText = QStringLiteral("A long enough post about writing every single morning");

// A post that passes every test on X: 40 characters and more, 50 likes, an hour old; a null
// among the overrides removes that key.
QJsonObject post(const QString& url, QJsonObject overrides = {})
{
    // The url in the text does not make two posts different, since repeats are judged by their
    // words without links. A test that keeps several posts has to give each a text of its own.
    QJsonObject item{{"url", url},
                     {"text", QString(longText + " " + url)},
                     {"postedAt", workspaceTimestamp(shortlistNow.addSecs(-3600))},
                     {"author", "someone"},
                     {"likes", 50}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().isNull())
            item.remove(it.key());
        else
            item.insert(it.key(), it.value());
    }
    return item;
}

QString postedBefore(qint64 seconds) { return workspaceTimestamp(shortlistNow.addSecs(-seconds)); }

QStringList urlsOf(const QList<Candidate>& candidates)
{
    QStringList urls;
    for (const Candidate& candidate : candidates)
        urls << candidate.source.value("url").toString();
    return urls;
}

} // namespace

TEST(Shortlist, KeepsOnlyReadableRecentOriginalPostsWithTraction)
{
    // Tells post() to remove the key, so these cases lack the field altogether rather than holding
    // a null.
    const QJsonValue absent(QJsonValue::Null);
    struct Case {
        const char* name;
        // More than likes counts as traction: 9 likes fail, yet 8 likes and one reply pass. A
        // count that is no plain whole number adds nothing, so "1.2K" with 4 replies fails while
        // "10" as text passes.
        QJsonObject overrides;
        bool kept;
        ResearchPlatform platform = ResearchPlatform::x;
        // Compared without regard to case, spaces or the @ sign, so " @writer " shuts out
        // "Writer@" but not "writer2". An item without an author is not shut out.
        QString excluded = {};
    };
    // Several rows sit on a limit: 604,800 seconds is seven days and still kept, one second more
    // is not. The accent row has 40 UTF-16 units but 39 visible characters, so characters are
    // counted as a reader sees them. The time with an offset is 11:30 UTC, half an hour before
    // shortlistNow. The two largest counts would overflow a signed 64-bit sum, and the post must
    // still be kept.
    const Case cases[] = {
        {"a plain post", {}, true},
        {"no link", {{"url", absent}}, false},
        {"a link that is not text", {{"url", 7}}, false},
        {"a hidden link", {{"url", "https://x.com/i/web/status/666"}}, false},
        {"no text", {{"text", absent}}, false},
        {"a text that is not text", {{"text", 12}}, false},
        {"no time", {{"postedAt", absent}}, false},
        {"a time that is no stored time", {{"postedAt", "yesterday"}}, false},
        {"a reply", {{"isReply", true}}, false},
        {"a repost with much traction", {{"isRepost", true}, {"likes", 100000}}, false},
        {"a reply word that is no flag", {{"isReply", "true"}, {"isRepost", 1}}, true},
        {"the writer's own post", {{"author", "Writer@"}}, false, ResearchPlatform::x, " @writer "},
        {"another author", {{"author", "writer2"}}, true, ResearchPlatform::x, " @writer "},
        {"no author while the writer is named", {{"author", absent}}, true, ResearchPlatform::x, "writer"},
        {"posted just now", {{"postedAt", postedBefore(0)}}, true},
        {"two minutes in the future", {{"postedAt", postedBefore(-120)}}, true},
        {"301 seconds in the future", {{"postedAt", postedBefore(-301)}}, false},
        {"exactly seven days old", {{"postedAt", postedBefore(604800)}}, true},
        {"a second older than seven days", {{"postedAt", postedBefore(604801)}}, false},
        {"a time with an offset", {{"postedAt", "2026-03-10T13:30:00+02:00"}}, true},
        {"39 characters on X", {{"text", QString(39, 'w')}}, false},
        {"40 characters after trimming", {{"text", QString("\n  " + QString(40, 'w') + " \t")}}, true},
        {"39 characters with a combining accent", {{"text", QString(QString(38, 'w') + "e\u0301")}}, false},
        {"9 characters of news", {{"text", "Headline!"}, {"likes", absent}}, false, ResearchPlatform::news},
        {"10 characters of news without counts", {{"text", "Headlines!"}, {"likes", absent}}, true,
         ResearchPlatform::news},
        {"9 likes on X", {{"likes", 9}}, false},
        {"9 likes on Instagram", {{"likes", 9}}, false, ResearchPlatform::instagram},
        {"9 likes on LinkedIn", {{"likes", 9}}, false, ResearchPlatform::linkedin},
        {"8 likes and a reply", {{"likes", 8}, {"replies", 1}}, true},
        {"4 likes and 3 reposts", {{"likes", 4}, {"reposts", 3}}, true},
        {"likes as text of digits", {{"likes", "10"}}, true},
        {"likes as a rounded figure", {{"likes", "1.2K"}, {"replies", 4}}, false},
        {"negative likes", {{"likes", -50}, {"replies", 4}}, false},
        {"a fraction of likes", {{"likes", 12.5}}, false},
        {"counts near the 64-bit limit", {{"likes", "9223372036854775807"}, {"reposts", "9223372036854775807"}}, true},
        {"a 45-character text that is only a link", {{"text", QString("https://example.com/" + QString(25, 'a'))}}, false},
    };
    const QSet<QString> hidden{QStringLiteral("https://x.com/i/web/status/666")};
    for (const Case& c : cases) {
        const QJsonObject item = post(QStringLiteral("https://x.com/i/web/status/1"), c.overrides);
        const QList<Candidate> result = shortlist({item}, c.platform, shortlistNow, c.excluded, hidden);
        // Not fatal, so one failing row does not hide the rest. That is why the next line checks
        // for an empty result before front() is read.
        EXPECT_EQ(result.size(), c.kept ? 1 : 0) << c.name;
        if (c.kept && !result.isEmpty()) {
            EXPECT_EQ(result.front().source, item) << c.name << ": the item stays as it came";
        }
    }
    EXPECT_TRUE(shortlist({}, ResearchPlatform::x, shortlistNow, {}, {}).isEmpty());
}

TEST(Shortlist, TractionAndFreshness)
{
    struct Case {
        QJsonObject overrides;
        double traction;
        double freshness;
        ResearchPlatform platform = ResearchPlatform::x;
    };
    // The expected traction fits 13 × ln(1 + likes), capped at 100: 10 likes give 13 × 2.398 =
    // 31.17, and 2,300 would give 100.6. Freshness fits 100 / (1 + hours / 48): one day gives 100
    // / 1.5 = 66.67 and two days give 50. Ages under an hour, and times in the future, count as
    // one hour, hence 97.96. News gets no traction even with 5,000 likes.
    const Case cases[] = {
        {{{"likes", 10}}, 31.17, 97.96},
        {{{"likes", 100}}, 60.00, 97.96},
        {{{"likes", 1000}}, 89.81, 97.96},
        {{{"likes", 2300}}, 100, 97.96},
        {{{"likes", 10}, {"postedAt", postedBefore(1800)}}, 31.17, 97.96},
        {{{"likes", 10}, {"postedAt", postedBefore(-120)}}, 31.17, 97.96},
        {{{"likes", 10}, {"postedAt", postedBefore(86400)}}, 31.17, 66.67},
        {{{"likes", 10}, {"postedAt", postedBefore(2 * 86400)}}, 31.17, 50.00},
        {{{"likes", 10}, {"postedAt", postedBefore(7 * 86400)}}, 31.17, 22.22},
        {{{"likes", 5000}, {"text", "News headline"}}, 0, 97.96, ResearchPlatform::news},
    };
    for (const Case& c : cases) {
        const QList<Candidate> result =
            shortlist({post("https://x.com/i/web/status/1", c.overrides)}, c.platform, shortlistNow, {}, {});
        ASSERT_EQ(result.size(), 1);
        EXPECT_NEAR(result.front().traction, c.traction, 0.005) << QJsonDocument(c.overrides).toJson().constData();
        EXPECT_NEAR(result.front().freshness, c.freshness, 0.005) << QJsonDocument(c.overrides).toJson().constData();
    }
}

TEST(Shortlist, RepeatsOfALinkOrATextGoTheFirstKeptWins)
{
    // The first status/2 has the same words as longText once case, outer spaces and its link are
    // set aside. It is kept, so status/3 goes as a repeat of the text and the second status/2 as a
    // repeat of the link.
    const QList<QJsonObject> items{
        // Hidden, so it takes neither its text nor its link from the later items.
        post("https://x.com/i/web/status/1", {{"text", longText}}),
        post("https://x.com/i/web/status/2", {{"text", QString("  " + longText.toUpper() + "\n https://t.co/abc")}}),
        post("https://x.com/i/web/status/3", {{"text", longText}}),
        post("https://x.com/i/web/status/2", {{"text", "Another post entirely, long enough to count"}}),
        // Too short, so it takes neither its text nor its link either.
        post("https://x.com/i/web/status/4", {{"text", "short"}}),
        post("https://x.com/i/web/status/4", {{"text", "Fourth post that is long enough to be kept"}}),
        // Nothing but links: no words for the writer, so none of them is kept.
        post("https://x.com/i/web/status/5", {{"text", "https://example.com/first-article-about-writing"}}),
        post("https://x.com/i/web/status/6", {{"text", " https://example.com/second-article  http://a.b/c "}}),
        post("https://x.com/i/web/status/6", {{"text", "https://example.com/a-third-link-on-the-same-post"}}),
        // A link inside a word ends it there: these two texts share their words.
        post("https://x.com/i/web/status/7", {{"text", "Seventh post, long enough to count twice: seehttps://a.b/c"}}),
        post("https://x.com/i/web/status/8", {{"text", "SEVENTH post, long enough to count twice: see"}}),
    };
    const QList<Candidate> result =
        shortlist(items, ResearchPlatform::x, shortlistNow, {}, {QStringLiteral("https://x.com/i/web/status/1")});
    EXPECT_EQ(urlsOf(result), (QStringList{"https://x.com/i/web/status/2", "https://x.com/i/web/status/4",
                                           "https://x.com/i/web/status/7"}));
    // The links alone cannot tell which of the two status/4 items was kept. The text shows it was
    // the later one, after the short one failed.
    EXPECT_EQ(result.at(1).source.value("text"), "Fourth post that is long enough to be kept");
}

TEST(Shortlist, BestFirstAtMostThirtySixTiesInInputOrder)
{
    QList<QJsonObject> items;
    for (int i = 0; i < 50; ++i) {
        // Every fifth pair scores the same; the rest rise with their likes.
        const int likes = i % 5 == 0 ? 500 : 10 + i;
        // The number in the text keeps the posts from being dropped as repeats of one another.
        items << post(QStringLiteral("https://x.com/i/web/status/%1").arg(i),
                      {{"text", QStringLiteral("Post number %1 about writing every morning").arg(i)}, {"likes", likes}});
    }
    const QList<Candidate> result = shortlist(items, ResearchPlatform::x, shortlistNow, {}, {});
    ASSERT_EQ(result.size(), 36);
    QStringList expected;
    // The ten posts with 500 likes tie and come first, in input order: 0, 5 and so on up to 45.
    for (int i = 0; i < 50; i += 5)
        expected << QStringLiteral("https://x.com/i/web/status/%1").arg(i);
    // The other 26 places go to the highest likes downward, from post 49 with 59 likes to post 18
    // with 28. The loop stops on the size and not on i. The posts share one age, so likes alone
    // decide.
    for (int i = 49; expected.size() < 36; --i) {
        if (i % 5 != 0)
            expected << QStringLiteral("https://x.com/i/web/status/%1").arg(i);
    }
    EXPECT_EQ(urlsOf(result), expected);
    for (qsizetype i = 1; i < result.size(); ++i) {
        const auto sum = [](const Candidate& c) { return c.traction + 0.3 * c.freshness; };
        EXPECT_GE(sum(result.at(i - 1)), sum(result.at(i)));
    }
}

TEST(Diversify, AtMostTwoPerAuthorFivePerTopicTwelveInAll)
{
    // An undefined author leaves out the whole source object, not just the author, and an
    // undefined topic leaves out the topic key.
    const auto assessed = [](int score, const QJsonValue& author, const QJsonValue& topic, const QString& name) {
        QJsonObject item{{"score", score}, {"name", name}};
        if (!author.isUndefined())
            item.insert("source", QJsonObject{{"author", author}});
        if (!topic.isUndefined())
            item.insert("topic", topic);
        return item;
    };
    const auto namesOf = [](const QList<QJsonObject>& items) {
        QStringList names;
        for (const QJsonObject& item : items)
            names << item.value("name").toString();
        return names;
    };
    const QJsonValue none(QJsonValue::Undefined);

    EXPECT_TRUE(diversify({}).isEmpty());

    // One author however the name is written; the two highest scores survive.
    EXPECT_EQ(namesOf(diversify({assessed(70, "Ada", "t1", "a"), assessed(90, "@ada", "t2", "b"),
                                 assessed(80, "ada ", "t3", "c"), assessed(60, "Bo", "t1", "d")})),
              (QStringList{"b", "c", "d"}));

    // Topics are compared exactly: the sixth of one topic is skipped, another letter case is
    // another topic.
    QList<QJsonObject> sameTopic;
    // Six different authors with scores from 100 down to 95, so the topic limit is what drops one:
    // the sixth, with 95.
    for (int i = 0; i < 6; ++i)
        sameTopic << assessed(100 - i, QStringLiteral("author%1").arg(i), "Writing", QString::number(i));
    sameTopic << assessed(10, "author9", "writing", "other case");
    EXPECT_EQ(namesOf(diversify(sameTopic)), (QStringList{"0", "1", "2", "3", "4", "other case"}));

    // Items without an author, or without a source, share one author; without a topic, one topic.
    EXPECT_EQ(namesOf(diversify({assessed(5, none, "t", "a"), assessed(4, "", "u", "b"), assessed(3, none, "v", "c"),
                                 assessed(2, "x", none, "d")})),
              (QStringList{"a", "b", "d"}));

    // A score that is not a whole number counts as 0; equal scores keep their input order.
    QJsonObject fractional = assessed(0, "p", "t", "fraction");
    // 99.5 would win if it were read as a number. Counted as 0, it falls behind a score of 1.
    fractional.insert("score", 99.5);
    QJsonObject text = assessed(0, "q", "t", "text");
    // Text of digits does not count here, unlike the likes in shortlist, where "10" is read as a
    // number.
    text.insert("score", "99");
    EXPECT_EQ(namesOf(diversify({fractional, assessed(1, "r", "u", "one"), text, assessed(0, "s", "v", "zero")})),
              (QStringList{"one", "fraction", "text", "zero"}));

    QList<QJsonObject> many;
    // Each item has its own author and topic, so the limit of twelve is the one that acts: scores
    // 19 down to 8 remain, which makes many.at(8) the last.
    for (int i = 0; i < 20; ++i)
        many << assessed(i, QStringLiteral("author%1").arg(i), QStringLiteral("topic%1").arg(i), QString::number(i));
    const QList<QJsonObject> twelve = diversify(many);
    ASSERT_EQ(twelve.size(), 12);
    EXPECT_EQ(twelve.front(), many.at(19)) << "items come back unchanged";
    EXPECT_EQ(twelve.back(), many.at(8));
}
