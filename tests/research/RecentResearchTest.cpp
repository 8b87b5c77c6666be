// Brief evidence as values: reading source items, the canonical links, the ranking across sources,
// the counts per origin, and the topic, findings and angles of an answer.
#include "research/RecentResearch.h"

#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimeZone>

using namespace quillmere;
using namespace quillmere::research;
using namespace quillmere::research::recent_research;

namespace recent_research_test {

// A fixed clock keeps ages and scores the same on each run. Tests pass it to Evidence::from and to
// rank instead of reading the system time.
const QDateTime now(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());

// Carries no platform, so Evidence::from accepts it only together with a source, unless the caller
// inserts a platform.
QJsonObject item(const QString& url, const QString& postedAt, const QString& title = QStringLiteral("A title"))
{
    return {{"url", url}, {"postedAt", postedAt}, {"title", title}};
}

// A negative argument gives a time after now, which the refusal of future dates relies on.
QString at(qint64 secondsBeforeNow) { return workspaceTimestamp(now.addSecs(-secondsBeforeNow)); }

// Evidence with distinct text from a source, `likes` deciding its score.
Evidence record(const QString& url, int likes = 0, const QString& text = QString())
{
    // Each record is one hour old and has its address as its title. Age therefore adds the same to
    // each score, and two records without a text do not count as duplicates of each other.
    QJsonObject source = item(url, at(3600), url);
    source.insert("likes", likes);
    // A null string leaves the field out, so the text falls back to the title; an empty but
    // non-null string would be inserted.
    if (!text.isNull())
        source.insert("text", text);
    // The optional is dereferenced unchecked, so callers must give a link that Evidence::from
    // accepts, such as a plain https address.
    return *Evidence::from(source, RecentResearchSource::news, now);
}

QStringList urls(const QList<Evidence>& list)
{
    QStringList found;
    for (const Evidence& evidence : list)
        found << evidence.url;
    return found;
}


TEST(BriefEvidence, SourceItemsAreReadOrRefused)
{
    struct Case {
        const char* name;
        QJsonObject item;
        std::optional<RecentResearchSource> source;
        bool accepted;
    };
    QJsonObject publishedOnly{{"url", "https://example.com/a"}, {"published_at", at(60)}, {"title", "T"}, {"platform", "Blog"}};
    // A valid published_at stands beside a postedAt of the wrong type. The item must still be
    // refused, because the fallback applies only when postedAt is absent.
    QJsonObject postedNumber = publishedOnly;
    postedNumber.insert("postedAt", 1741600000);
    QJsonObject noPlatform = item("https://example.com/a", at(60));
    QJsonObject blankTitle = item("https://example.com/a", at(60), QStringLiteral("   \n"));
    // Thirty days are 30 × 86,400 = 2,592,000 seconds, and that limit is itself accepted while one
    // second more is not. A bare day is valid as a date, but 30 February is refused rather than
    // moved into March.
    const std::vector<Case> cases{
        {"exactly 30 days old", item("https://example.com/a", at(2'592'000)), RecentResearchSource::news, true},
        {"30 days and a second", item("https://example.com/a", at(2'592'001)), RecentResearchSource::news, false},
        {"a second in the future", item("https://example.com/a", at(-1)), RecentResearchSource::news, false},
        {"no such day", item("https://example.com/a", QStringLiteral("2025-02-30")), RecentResearchSource::news, false},
        {"a day", item("https://example.com/a", QStringLiteral("2025-02-28")), RecentResearchSource::news, true},
        {"published_at when postedAt is absent", publishedOnly, std::nullopt, true},
        {"postedAt not text", postedNumber, std::nullopt, false},
        {"no platform and no source", noPlatform, std::nullopt, false},
        {"a source stands for the platform", noPlatform, RecentResearchSource::github, true},
        {"blank title", blankTitle, RecentResearchSource::news, false},
        {"http link", item("http://example.com/a", at(60)), RecentResearchSource::news, false},
        {"link not text", QJsonObject{{"url", 5}, {"postedAt", at(60)}, {"title", "T"}}, RecentResearchSource::news, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Evidence::from(c.item, c.source, now).has_value(), c.accepted) << c.name;
}

TEST(BriefEvidence, FieldsAreCleanedCutAndStored)
{
    // The counts come as text, signed text, a negative number and a fraction, to show which forms
    // are taken as a count. The platform, with no source given, has to supply both origin and
    // source type.
    QJsonObject source{{"url", "https://EXAMPLE.com/a?utm_source=x#top"}, {"published_at", "2025-02-28"},
                       {"title", QString(250, u't')}, {"text", QStringLiteral(" \n ")}, {"platform", " LinkedIn\u0000 "},
                       {"id", "  s1 "}, {"author", "Ann"}, {"likes", "12"}, {"reposts", "+7"}, {"replies", -3},
                       {"views", 4.5}};
    const std::optional<Evidence> evidence = Evidence::from(source, std::nullopt, now);
    ASSERT_TRUE(evidence);
    EXPECT_EQ(evidence->url, "https://example.com/a");
    // The 250 letters are cut to 200, and the blank body then takes the title after the cut, not
    // before it.
    EXPECT_EQ(evidence->title, QString(200, u't'));
    EXPECT_EQ(evidence->text, evidence->title) << "a blank body is the title";
    EXPECT_EQ(evidence->origin, "LinkedIn");
    EXPECT_EQ(evidence->sourceType, "linkedin");
    EXPECT_EQ(evidence->id, "s1");
    EXPECT_EQ(evidence->publishedDay, "2025-02-28");

    const QJsonObject stored = evidence->fields();
    // A date without a time is stored as midnight UTC. The separate publishedDay records that only
    // the day was known, and it stays unset when a time was given, as the second item shows.
    EXPECT_EQ(stored.value("postedAt"), "2025-02-28T00:00:00.000Z");
    EXPECT_EQ(stored.value("likes"), 12);
    EXPECT_EQ(stored.value("reposts"), 7);
    EXPECT_FALSE(stored.contains("replies")) << "a negative count is no count";
    EXPECT_FALSE(stored.contains("views")) << "a fraction is no count";
    // The id stays available on the evidence in memory but is not written to the stored fields.
    EXPECT_FALSE(stored.contains("id"));
    EXPECT_EQ(stored.value("publishedDay"), "2025-02-28");

    const std::optional<Evidence> timed = Evidence::from(item("https://example.com/b", "2025-02-28T10:00:00Z"),
                                                          RecentResearchSource::hackernews, now);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->publishedDay, std::nullopt);
    // With no platform in the item, the source provides the display name as well as the type.
    EXPECT_EQ(timed->origin, "Hacker News");
    EXPECT_EQ(timed->sourceType, "hackernews");
    EXPECT_FALSE(timed->fields().contains("publishedDay"));
}

TEST(BriefEvidence, LinksTakeOneCanonicalForm)
{
    struct Case {
        QString link;
        std::optional<QString> canonical;
    };
    // Tracking parameters go whatever their case, while others such as b=2 stay. Links to the same
    // post or video on different hosts fold into one address, which lets duplicates be recognised.
    // A YouTube id must have 11 characters to be rewritten, so the one with 10 keeps its link, and
    // of two v parameters the first counts.
    const std::vector<Case> cases{
        {"https://Example.COM/a/b?utm_source=news&b=2&FBCLID=z#part", "https://example.com/a/b?b=2"},
        {"https://example.com/a?utm_medium=x&gclid=1", "https://example.com/a"},
        {"https://example.com/a?", "https://example.com/a"},
        {"http://example.com/a", std::nullopt},
        {"HTTPS://example.com/a", std::nullopt},
        {"https://example.com:8443/a", std::nullopt},
        {"https://ann@example.com/a", std::nullopt},
        {"https://example.com/" + QString(2030, u'a'), std::nullopt},
        {"https://twitter.com/someone/status/12345?s=20", "https://x.com/i/web/status/12345"},
        {"https://youtu.be/dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
        {"https://m.youtube.com/watch?feature=share&v=dQw4w9WgXcQ&v=other1234567",
         "https://www.youtube.com/watch?v=dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXc", "https://www.youtube.com/watch?v=dQw4w9WgXc"},
        {"https://old.reddit.com/r/Espresso/comments/ABC123/some_title/def456/?utm_source=share",
         "https://www.reddit.com/r/espresso/comments/abc123/_/def456/"},
        {"https://reddit.com/r/Espresso/comments/ABC123/some_title", "https://www.reddit.com/r/espresso/comments/abc123/"},
        {"https://www.reddit.com/user/ann/comments/x", "https://www.reddit.com/user/ann/comments/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canonical(c.link), c.canonical) << c.link.left(80).toStdString();
    // The prefix has 20 characters, so this link is 2048 long and accepted, while the one in the
    // table is 2050 long and refused.
    EXPECT_TRUE(canonical("https://example.com/" + QString(2028, u'a')));
}

TEST(BriefRanking, SourcesTakeTurnsBestFirstAndNothingTwice)
{
    // Each source's best comes before any second best, whatever the other scores.
    const QList<Evidence> news{record("https://n.example/1", 5), record("https://n.example/2", 900)};
    const QList<Evidence> github{record("https://g.example/1", 1)};
    const QList<Evidence> x{record("https://x.example/1", 0), record("https://x.example/2", 0),
                            record("https://x.example/3", 0)};
    // The empty third list just misses its turns. Once the shorter lists run out, the remaining
    // source goes on alone, which puts its third record last.
    EXPECT_EQ(urls(rank({news, github, {}, x}, now)),
              (QStringList{"https://n.example/2", "https://g.example/1", "https://x.example/1", "https://n.example/1",
                           "https://x.example/2", "https://x.example/3"}))
        << "highest score first in each source, equal scores in the source's order";

    // A link a source already gave, and a text that differs only in case, spacing and links, are left out.
    const QList<Evidence> first{record("https://a.example/same", 0, "Agents ship today"), record("https://a.example/2")};
    // The first record repeats a link under another text, the second repeats a text under another
    // link. Without its link and with case and spacing evened out, the latter reads "agents ship
    // today", so both are dropped.
    const QList<Evidence> second{record("https://a.example/same"), record("https://b.example/other", 0,
                                                                          "agents   SHIP https://t.co/x today")};
    EXPECT_EQ(urls(rank({first, second}, now)), (QStringList{"https://a.example/same", "https://a.example/2"}));

    // Records that hold nothing but a link are told apart by their addresses.
    const QList<Evidence> linksOnly{record("https://c.example/1", 0, "https://c.example/1"),
                                    record("https://c.example/2", 0, "https://c.example/2")};
    // With links removed both texts would be empty and look equal, which would wrongly merge two
    // different records.
    EXPECT_EQ(rank({linksOnly}, now).size(), 2);

    QList<QList<Evidence>> three;
    for (const char* host : {"p", "q", "r"}) {
        QList<Evidence> list;
        for (int i = 0; i < 20; ++i)
            list << record(QStringLiteral("https://%1.example/%2").arg(QLatin1String(host)).arg(i));
        three << list;
    }
    const QList<Evidence> ranked = rank(three, now);
    // Of the 60 records 24 are kept, eight from each of three sources. Index 21 opens the eighth
    // round, so it holds record 7 of the first source, counting from zero.
    ASSERT_EQ(ranked.size(), 24);
    EXPECT_EQ(ranked[21].url, "https://p.example/7") << "eight full rounds";
    EXPECT_EQ(ranked[23].url, "https://r.example/7");
}

TEST(BriefRanking, ScoreWeighsEngagementOnALogScaleAndAgeLinearly)
{
    Evidence fresh = record("https://s.example/1");
    // The date is overwritten to set the age exactly, since record makes each one an hour old.
    fresh.date = now;
    EXPECT_DOUBLE_EQ(fresh.rank(now), 3.0);
    // This is 15 days, half of the 30 allowed, so the age part falls from 3 to 1.5.
    fresh.date = now.addSecs(-1'296'000);
    EXPECT_DOUBLE_EQ(fresh.rank(now), 1.5);
    fresh.likes = 1;
    fresh.reposts = 1;
    fresh.views = 3;
    // One like and one repost weigh 3 between them, giving ln(1 + 3), and the three views add a
    // quarter of ln(1 + 3). The age part of 1.5 comes on top.
    EXPECT_DOUBLE_EQ(fresh.rank(now), std::log(4.0) + 0.25 * std::log(4.0) + 1.5);
    // The logarithm of a billion is about 20.7, well past the cap. The cap covers engagement
    // alone, so the age part is still added and the score is 8.5.
    fresh.likes = 1'000'000'000;
    EXPECT_DOUBLE_EQ(fresh.rank(now), 7.0 + 1.5) << "engagement stops at 7";
}

TEST(BriefRanking, OriginsAreCountedInAscendingOrder)
{
    auto from = [](const QString& url, const QString& platform) {
        QJsonObject source = item(url, at(60));
        source.insert("platform", platform);
        return *Evidence::from(source, std::nullopt, now);
    };
    // Names are told apart by case, and capitals sort before small letters, so "blog" has its own
    // count and comes after "LinkedIn".
    const QList<Evidence> evidence{from("https://e.example/1", "LinkedIn"), from("https://e.example/2", "Blog"),
                                   from("https://e.example/3", "LinkedIn"), from("https://e.example/4", "blog"),
                                   from("https://e.example/5", "Hacker News"), from("https://e.example/6", "GitHub")};
    EXPECT_EQ(evidenceCountByOrigin(evidence),
              (QList<QPair<QString, int>>{{"Blog", 1}, {"GitHub", 1}, {"Hacker News", 1}, {"LinkedIn", 2}, {"blog", 1}}));
}

TEST(BriefAnswer, TopicsAreTrimmedAndBounded)
{
    EXPECT_EQ(validateTopic(QStringLiteral("  AI: agents \n")), "AI: agents");
    EXPECT_EQ(validateTopic(QString(180, u'a')), QString(180, u'a'));
    // These are 91 characters but 182 UTF-16 units, and the topic is refused, so the limit of 180
    // counts units and not visible characters.
    QString emoji;
    for (int i = 0; i < 91; ++i)
        emoji += QStringLiteral("\U0001F600");
    for (const QJsonValue& refused : {QJsonValue(QString(181, u'a')), QJsonValue(emoji), QJsonValue(QStringLiteral(" \n ")),
                                      QJsonValue(QStringLiteral("a\u0000b")), QJsonValue(5), QJsonValue()}) {
        // Wrong types, blanks, an embedded null character and excess length are all answered with
        // the same message, so callers have one text to show.
        try {
            validateTopic(refused);
            ADD_FAILURE() << "accepted " << refused.toString().left(20).toStdString();
        } catch (const WorkspaceError& error) {
            EXPECT_EQ(error.message(), "Enter a research topic up to 180 characters.");
        }
    }
}

TEST(BriefAnswer, FindingsAndAnglesKeepOnlyWhatCitesKnownEvidence)
{
    QHash<QString, Evidence> byID;
    for (int i = 1; i <= 3; ++i)
        byID.insert(QString::number(i), record(QStringLiteral("https://f.example/%1").arg(i)));
    // A second id for the same evidence lets the test tell removal of repeated links from removal
    // of repeated ids.
    byID.insert("3b", byID.value("3"));
    auto finding = [](const QJsonValue& ids, const QString& title = QStringLiteral("Title")) {
        return QJsonObject{{"title", title}, {"text", "Text"}, {"source_ids", ids}};
    };
    // The id is a known one, so only the number of ids can be the reason for dropping this
    // finding.
    QJsonArray tooMany;
    for (int i = 0; i < 25; ++i)
        tooMany.append("1");
    const QJsonArray answer{
        finding(QJsonArray{"3", "1", "3b", "3"}),   // kept: each link once, in citation order
        finding(QJsonArray{"1", "99"}),             // an unknown id drops it
        finding(QJsonArray{1}),                      // ids as numbers drop it
        finding(tooMany),                            // more than 24 ids
        finding(QJsonArray{"2"}, QStringLiteral(" ")),  // no title
        finding(QJsonArray{"2"}),                    // kept
        finding(QJsonArray{"1"}),                    // the seventh is never looked at
    };
    // Only the first six entries are considered. The seventh is valid by itself, so a third kept
    // finding would mean the limit was not applied.
    const QJsonArray kept = findings(answer, byID);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].toObject(),
              (QJsonObject{{"title", "Title"}, {"text", "Text"},
                           {"sourceURLs", QJsonArray{"https://f.example/3", "https://f.example/1"}}}));
    EXPECT_EQ(kept[1].toObject().value("sourceURLs"), QJsonArray{"https://f.example/2"});
    // A bad finding costs only itself, but an entry that is not an object voids the whole list,
    // including the valid finding before it.
    EXPECT_TRUE(findings(QJsonArray{finding(QJsonArray{"1"}), 5}, byID).isEmpty()) << "not a list of objects";

    // The first usable angle for a link wins. The blank one does not take the place, so "First" is
    // kept, trimmed, and "Second" comes too late.
    const QJsonArray given{QJsonObject{{"source_id", "1"}, {"angle", "  "}},
                           QJsonObject{{"source_id", "1"}, {"angle", " First "}},
                           QJsonObject{{"source_id", "1"}, {"angle", "Second"}},
                           QJsonObject{{"source_id", "9"}, {"angle", "Unknown"}},
                           QJsonObject{{"source_id", 2}, {"angle", "Number"}},
                           QJsonObject{{"source_id", "3b"}, {"angle", QString(1200, u'a')}},
                           QJsonObject{{"source_id", "2"}, {"angle", "Seventh"}}};
    // The result is keyed by link and not by id, so the angle given for "3b" is found under the
    // address it shares with "3", cut from 1200 to 1000 characters.
    const QHash<QString, QString> byLink = angles(given, byID);
    EXPECT_EQ(byLink, (QHash<QString, QString>{{"https://f.example/1", "First"}, {"https://f.example/3", QString(1000, u'a')}}));
}

} // namespace recent_research_test
