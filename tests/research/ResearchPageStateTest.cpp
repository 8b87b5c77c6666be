/*
 * Checks the functions and the page state behind the research page, from the choice of a topic to
 * card words and saved references. The first tests need no workspace: they build records in memory
 * and measure ages against one fixed time. The later ones save records through a fixture and read
 * them back as feeds, briefs, fallback results and references. The state object signals a changed
 * request when another tab is chosen or a refresh is asked for, and a load starts from that
 * request.
 */
#include "research/BriefTopics.h"
#include "research/ResearchPageState.h"
#include "research/WorkspaceResearch.h"
#include "workspace/RecordKinds.h"

#include "support/WorkspaceFixture.h"

#include <QTimeZone>
#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::research;

namespace {

const QDateTime pageNow = QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

// A negative argument gives a time ahead of the page's, which the tests use for stamps from the
// future.
QString stamp(qint64 secondsBeforeNow)
{
    return workspaceTimestamp(pageNow.addSecs(-secondsBeforeNow));
}

// Takes a raw JSON value so that a number, a null or an unreadable text can stand where a time
// belongs.
WorkspaceRecord searchedAt(const QJsonValue& when)
{
    WorkspaceRecord record(RecordKind::discovery, json::ObjectText());
    record.fields.insert(QStringLiteral("searchedAt"), when);
    return record;
}

QJsonObject postedItem(const QString& id, const QJsonValue& postedAt)
{
    return QJsonObject{{"id", id}, {"source", QJsonObject{{"postedAt", postedAt}}}};
}

QStringList ids(const QList<QJsonObject>& items)
{
    QStringList found;
    for (const QJsonObject& item : items)
        found << item.value("id").toString();
    return found;
}

QStringList recordIDs(const QList<WorkspaceRecord>& records)
{
    QStringList found;
    for (const WorkspaceRecord& record : records)
        found << record.id();
    return found;
}

} // namespace

TEST(BriefTopics, FreshMeansSearchedUnderAnHourAgo)
{
    struct Case {
        const char* name;
        std::optional<WorkspaceRecord> record;
        bool fresh;
    };
    // The window is half open: 3,599 seconds ago is fresh and 3,600 is not. A time even one second
    // ahead is not fresh either, and neither is a value that cannot be read as a time.
    for (const Case& c : {Case{"no record", std::nullopt, false},
                          Case{"just now", searchedAt(stamp(0)), true},
                          Case{"59:59 ago", searchedAt(stamp(3599)), true},
                          Case{"an hour ago", searchedAt(stamp(3600)), false},
                          Case{"a second ahead", searchedAt(stamp(-1)), false},
                          Case{"unreadable time", searchedAt("yesterday"), false},
                          Case{"a number", searchedAt(1700000000), false},
                          Case{"no time", searchedAt(QJsonValue()), false}})
        EXPECT_EQ(fresh(c.record, pageNow), c.fresh) << c.name;
}

TEST(BriefTopics, TheTopicIsTheFocusFirstFiveWords)
{
    struct Case {
        const char* focus;
        const char* topic;
    };
    // The topic comes from the first part between commas, semicolons and line breaks, cut to five
    // words. Letters with accents, digits and inner hyphens stay, while the ampersand and the plus
    // signs drop out. Separators at the very start are skipped, but in the case that begins with a
    // blank, that blank is itself the first part; it holds no words, so the default is used.
    for (const Case& c : {Case{"", "Technology"}, Case{"   ", "Technology"}, Case{"!!! ???", "Technology"},
                          Case{"AI chips, robotics", "AI chips"}, Case{";\n,  open-source   tools; later", "open-source tools"},
                          Case{"one two three four five six", "one two three four five"},
                          Case{"Café & crème brûlée", "Café crème brûlée"}, Case{"2026 outlook\nnext", "2026 outlook"},
                          Case{" , AI", "Technology"}, Case{"C++ tooling", "C tooling"}})
        EXPECT_EQ(topic(QString::fromUtf8(c.focus)), QString::fromUtf8(c.topic)) << c.focus;
    EXPECT_EQ(publicSources, (QStringList{"news", "hackernews", "github"}));
}

TEST(ResearchPageState, TabsSetTheWritingPlatformAndRefreshKeepsTheTab)
{
    // The count of five at the end is made up of Instagram, News, the refresh, X and News again.
    // Choosing the tab already shown and setting the destination directly add nothing to it.
    ResearchPageState state;
    EXPECT_EQ(state.request(), SearchRequest{});
    EXPECT_EQ(state.destination(), "x");
    int requests = 0;
    QObject::connect(&state, &ResearchPageState::requestChanged, [&] { ++requests; });

    state.chooseTab(briefTab);
    EXPECT_EQ(requests, 0) << "the tab shown starts no load";
    state.chooseTab("instagram");
    EXPECT_EQ(state.destination(), "instagram");
    state.setDestination("reddit");
    // A tab that is no writing platform sets the destination back to x, even after another one was
    // set by hand.
    state.chooseTab("news");
    EXPECT_EQ(state.destination(), "x");
    state.requestRefresh();
    ASSERT_TRUE(state.request().refresh);
    EXPECT_EQ(state.request().tab, "news");
    // Leaving the tab and coming back must drop the refresh mark, or each return would force a new
    // search.
    state.chooseTab("x");
    state.chooseTab("news");
    EXPECT_EQ(state.request(), (SearchRequest{"news", std::nullopt})) << "coming back loads without forcing a search";
    EXPECT_EQ(requests, 5);

    // The brief and News need no key, X opens with either of the two, and Instagram and LinkedIn
    // accept only Apify.
    const ResearchCredentials none;
    const ResearchCredentials apify{.hasApify = true};
    const ResearchCredentials x{.hasX = true};
    EXPECT_TRUE(tabReady(briefTab, none));
    EXPECT_TRUE(tabReady("news", none));
    EXPECT_FALSE(tabReady("x", none));
    EXPECT_TRUE(tabReady("x", apify));
    EXPECT_TRUE(tabReady("x", x));
    EXPECT_FALSE(tabReady("instagram", x));
    EXPECT_TRUE(tabReady("linkedin", apify));
    EXPECT_EQ(researchTabs(), (QStringList{"last30days", "x", "news", "instagram", "linkedin"}));
    EXPECT_EQ(tabLabel(briefTab), "Last 30 Days");
    EXPECT_EQ(tabLabel("linkedin"), "LinkedIn");
}

TEST(ResearchPageState, DatedItemsAreThoseOfTheLastThirtyDaysInStoredOrder)
{
    WorkspaceRecord record = searchedAt(stamp(0));
    // Thirty days are 2,592,000 seconds, and that exact age still counts while one second more
    // does not. Future, missing, unreadable and numeric times are dropped, and the rest keep their
    // stored order and are not sorted by date.
    record.fields.insert("items", QJsonArray{postedItem("edge", stamp(2'592'000)), postedItem("old", stamp(2'592'001)),
                                             postedItem("future", stamp(-1)), postedItem("now", stamp(0)),
                                             QJsonObject{{"id", "no source"}}, postedItem("bad", "last week"),
                                             postedItem("number", 1700000000), postedItem("day", stamp(86400))});
    EXPECT_EQ(ids(datedItems(record, pageNow)), (QStringList{"edge", "now", "day"}));
    // The valid item beside the number is lost too, because the list is taken whole or not at all.
    record.fields.insert("items", QJsonArray{postedItem("a", stamp(0)), 5});
    EXPECT_TRUE(datedItems(record, pageNow).isEmpty()) << "a list with anything but objects counts as empty";
    EXPECT_TRUE(datedItems(std::nullopt, pageNow).isEmpty());
}

TEST(ResearchPageState, OnlyHttpsLinksWithAHostAndNoUserOpen)
{
    struct Case {
        const char* link;
        bool opens;
    };
    // The scheme must be written in lower case, so HTTPS in capitals is refused although it names
    // the same scheme. A port is fine, while a user name is refused with or without a password.
    for (const Case& c : {Case{"https://example.com/a?b=c#d", true}, Case{"https://example.com:8443/post", true},
                          Case{"http://example.com", false}, Case{"HTTPS://example.com", false},
                          Case{"https:///path", false}, Case{"https://user@example.com", false},
                          Case{"https://user:pw@example.com", false}, Case{"example.com", false}, Case{"", false},
                          Case{"javascript:alert(1)", false}})
        EXPECT_EQ(sourceURL(c.link).has_value(), c.opens) << c.link;
}

TEST(ResearchPageState, CardWordsFollowTheTabAndTheSource)
{
    // The default title replaces only a headline that is missing or not a string; an empty string
    // is shown as it is.
    EXPECT_EQ(cardTitle({}), "Research idea");
    EXPECT_EQ(cardTitle({{"headline", ""}}), "");
    EXPECT_EQ(cardTitle({{"headline", 4}}), "Research idea");
    EXPECT_EQ(excerptLabel(briefTab), "Read source excerpt");
    EXPECT_EQ(excerptLabel("news"), "Read headline");
    EXPECT_EQ(excerptLabel("linkedin"), "Read source post");

    // The offer needs both a fitting tab and a real X post: News refuses this link, and a status
    // path on another host does not count.
    const QJsonObject post{{"url", "https://x.com/someone/status/123"}};
    EXPECT_TRUE(replyOffered(briefTab, post));
    EXPECT_TRUE(replyOffered("x", post));
    EXPECT_FALSE(replyOffered("news", post));
    EXPECT_FALSE(replyOffered("x", QJsonObject{{"url", "https://example.com/status/1"}}));

    // Counts are written with the default locale, so it is fixed here; otherwise 1,234 could carry
    // another group separator.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The source mixes good and bad values on purpose. The views are a string and the reposts are
    // not whole, so neither is shown, and the published day wins over the exact time.
    const QJsonObject source{{"origin", "Hacker News"}, {"author", "pg"}, {"publishedDay", "2026-03-01"},
                             {"postedAt", stamp(0)}, {"likes", 1234}, {"replies", 5}, {"views", "99"}, {"reposts", 1.5}};
    // Only the brief tab names the origin, and the News tab leaves out the counts. The origin also
    // picks the word for likes, points in the case of Hacker News, even on a tab that does not
    // show it.
    EXPECT_EQ(sourceFacts(briefTab, source), (QStringList{"Hacker News", "pg", "2026-03-01", "1,234 points", "5 replies"}));
    EXPECT_EQ(sourceFacts("x", source), (QStringList{"pg", "2026-03-01", "1,234 points", "5 replies"}));
    EXPECT_EQ(sourceFacts("news", source), (QStringList{"pg", "2026-03-01"}));
    for (const auto& [origin, word] : {std::pair{"REDDIT", "upvotes"}, std::pair{"GitHub", "reactions"}, std::pair{"X", "likes"}})
        EXPECT_EQ(sourceFacts("x", {{"origin", origin}, {"likes", 2}}).last(), QString("2 ") + word) << origin;
    // A published day that is present but empty is still used, so the post time does not step in
    // for it.
    EXPECT_EQ(sourceFacts("x", {{"publishedDay", ""}, {"postedAt", stamp(0)}}), QStringList{""});
    // Counts at or past 2^63 are no counts; the largest below is one.
    EXPECT_EQ(sourceFacts("x", {{"publishedDay", "d"}, {"likes", 9223372036854775808.0}, {"replies", 1e300}}), QStringList{"d"});
    // This value is 2^63 - 1024, the next double below 2^63, since doubles of that size lie 1,024
    // apart. Two facts mean that the count was kept beside the day.
    EXPECT_EQ(sourceFacts("x", {{"publishedDay", "d"}, {"likes", 9223372036854774784.0}}).size(), 2);
}

TEST(ResearchPageState, CoverageLabelsAndTheFailureNote)
{
    WorkspaceRecord brief(RecordKind::discovery, json::ObjectText());
    // The entry without a platform gets no label, and a missing count reads as 0. A status without
    // wording of its own, such as paused, is shown as stored.
    brief.fields.insert("coverage", QJsonArray{QJsonObject{{"platform", "X"}, {"status", "7-day search"}, {"count", 12}},
                                               QJsonObject{{"platform", "News"}, {"status", "searched"}},
                                               QJsonObject{{"platform", "GitHub"}, {"status", "imported"}, {"count", 3}},
                                               QJsonObject{{"platform", "Reddit"}, {"status", "failed"}},
                                               QJsonObject{{"status", "searched"}},
                                               QJsonObject{{"platform", "Hacker News"}, {"status", "unavailable"}},
                                               QJsonObject{{"platform", "YouTube"}, {"status", "failed"}},
                                               QJsonObject{{"platform", "Mastodon"}, {"status", "paused"}}});
    EXPECT_EQ(coverageLabels(brief), (QStringList{"X (12 \u00b7 7-day search)", "News (0)", "GitHub (3 imported)",
                                                  "Reddit (couldn\u2019t load)", "Hacker News (setup needed)",
                                                  "YouTube (couldn\u2019t load)", "Mastodon (paused)"}));
    // Only failed sources are named, in their stored order. Hacker News is unavailable, which asks
    // for setup and is not a failure to load.
    EXPECT_EQ(coverageFailureNote(brief),
              QStringLiteral("Couldn\u2019t load Reddit, YouTube. If a connected source keeps failing, check its token and "
                             "access in Settings \u2192 API keys, then refresh."));
}

class ResearchPageValues : public test::WorkspaceFixture {
protected:
    WorkspaceRecord discovery(const QString& platform, const QJsonValue& searched, QJsonObject fields = {})
    {
        fields.insert("platform", platform);
        // Only an undefined value leaves the field out. A default-built QJsonValue is null, so the
        // undated brief below does store the field, as a null.
        if (!searched.isUndefined())
            fields.insert("searchedAt", searched);
        return put(QString(RecordKind::discovery), fields, projectID);
    }
};

TEST_F(ResearchPageValues, FeedItemsAndTopicsOfTheTab)
{
    // Stored topics come first and those of the items follow, without blanks or repeats: AI is
    // listed once and Chips is added.
    discovery("x", stamp(10), {{"topics", QJsonArray{"AI", ""}},
                               {"items", QJsonArray{QJsonObject{{"topic", "AI"}}, QJsonObject{{"topic", "Chips"}},
                                                    QJsonObject{{"id", "none"}}}}});
    discovery("news", stamp(5), {{"items", "not a list"}});
    // Saved last but in another project, so the X feed read below must still be the first one.
    put(QString(RecordKind::discovery), {{"platform", "x"}}, "another");

    EXPECT_EQ(topicsOf(feed(*workspace, "x")), (QStringList{"AI", "Chips"}));
    EXPECT_EQ(topicsOf(feed(*workspace, briefTab)), (QStringList{"AI", "Chips"})) << "the brief tab reads the X feed";
    EXPECT_EQ(itemsOf(feed(*workspace, "x")).size(), 3);
    EXPECT_TRUE(itemsOf(feed(*workspace, "news")).isEmpty());
    EXPECT_FALSE(feed(*workspace, "linkedin"));
}

TEST_F(ResearchPageValues, BriefsNewestFirstAndTheSavedTopic)
{
    // With no brief saved yet, both the topic and the brief are absent; there is no default at
    // this level.
    EXPECT_FALSE(savedTopic(*workspace));
    EXPECT_FALSE(recentBrief(recentBriefs(*workspace), std::nullopt));
    // Saved first and without a readable time, so it must sort behind the dated ones.
    const WorkspaceRecord undated = discovery(briefTab, QJsonValue(), {{"title", "Undated"}});
    const WorkspaceRecord older = discovery(briefTab, stamp(7200), {{"title", "Older"}});
    const WorkspaceRecord tieA = discovery(briefTab, stamp(60), {{"title", ""}});
    const WorkspaceRecord tieB = discovery(briefTab, stamp(60), {{"title", "Tie"}});
    discovery("x", stamp(0));

    // The workspace lists the newest record first, so of the two ties the later one leads.
    EXPECT_EQ(recordIDs(recentBriefs(*workspace)), (QStringList{tieB.id(), tieA.id(), older.id(), undated.id()}));
    EXPECT_EQ(recentBrief(recentBriefs(*workspace), older.id())->id(), older.id());
    // An id that no longer exists falls back to the newest brief, so a deleted selection does not
    // leave the page empty.
    EXPECT_EQ(recentBrief(recentBriefs(*workspace), QString("deleted"))->id(), tieB.id());
    EXPECT_EQ(savedTopic(*workspace), "Tie");

    workspace->withChanges([&] { workspace->set("researchTopic:" + projectID, QString("Stored topic")); });
    EXPECT_EQ(savedTopic(*workspace), "Stored topic") << "the setting wins over a newer brief";
    // A setting that is not a string is ignored, and the title of the newest brief serves again.
    workspace->withChanges([&] { workspace->set("researchTopic:" + projectID, 5); });
    EXPECT_EQ(savedTopic(*workspace), "Tie");
}

TEST_F(ResearchPageValues, ReferencesSearchIgnoresCaseAndAccentsButNotOtherFields)
{
    const auto reference = [&](const char* title, const char* text, QJsonObject more = {}) {
        more.insert("title", QString::fromUtf8(title));
        more.insert("text", QString::fromUtf8(text));
        return put(QString(RecordKind::source), more, projectID);
    };
    // The project starts with the references the workspace was seeded with.
    const qsizetype seeded = references(*workspace, QString()).size();
    const WorkspaceRecord cafe = reference("CAFÉ ECONOMICS", "");
    const WorkspaceRecord resume = reference("Notes", "A résumé of the talk");
    // The empty title is searched as the word untitled. The address and the author are filled with
    // words that must not match.
    const WorkspaceRecord untitled = reference("", "plain", {{"url", "https://findme.example"}, {"author", "Ada"}});
    put(QString(RecordKind::source), {{"title", "Café elsewhere"}}, "another");

    // A blank query is no filter and returns the whole project, without the record saved under the
    // other one.
    EXPECT_EQ(references(*workspace, "   ").size(), seeded + 3);
    // The query is trimmed and stripped of case and accents in the same way as the stored words,
    // so a plain cafe finds the accented capitals.
    EXPECT_EQ(recordIDs(references(*workspace, " cafe ")), QStringList{cafe.id()});
    EXPECT_EQ(recordIDs(references(*workspace, "RESUME")), QStringList{resume.id()});
    EXPECT_EQ(recordIDs(references(*workspace, "untitled")), QStringList{untitled.id()});
    EXPECT_TRUE(references(*workspace, "findme").isEmpty());
    EXPECT_TRUE(references(*workspace, "Ada").isEmpty());
}

TEST_F(ResearchPageValues, FallbackIsTheNewestOtherRecordWithDatedSources)
{
    // The three records were searched 0, 100 and 50 seconds ago, so the news record would come
    // next after the shown one. Its only item is 40,000,000 seconds old, about 463 days, and is
    // far outside the thirty days, which leaves the starter.
    const WorkspaceRecord shown = discovery(briefTab, stamp(0), {{"items", QJsonArray{postedItem("a", stamp(10))}}});
    const WorkspaceRecord starter = discovery("research-starter", stamp(100), {{"items", QJsonArray{postedItem("s", stamp(10))}}});
    discovery("news", stamp(50), {{"items", QJsonArray{postedItem("old", stamp(40'000'000))}}});

    const std::optional<WorkspaceRecord> fallback = fallbackRecord(*workspace, shown.id(), pageNow);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->id(), starter.id()) << "the newer news record has no dated items";
    EXPECT_EQ(fallbackHeading(*fallback), "Browse recent technology sources");
    // With nothing to exclude, the newest record with dated items is the brief itself.
    EXPECT_EQ(fallbackRecord(*workspace, std::nullopt, pageNow)->id(), shown.id());

    // The starter has a fixed heading, a platform feed is named by its tab label, and a brief by
    // its own title.
    WorkspaceRecord platform(RecordKind::discovery, json::ObjectText());
    platform.setText("platform", "linkedin");
    EXPECT_EQ(fallbackHeading(platform), "Previous results \u00b7 LinkedIn");
    platform.setText("platform", briefTab);
    platform.setText("title", "Robotics");
    EXPECT_EQ(fallbackHeading(platform), "Previous results \u00b7 Robotics");
}

TEST_F(ResearchPageValues, SavingACardWithoutASourceTitlesTheReference)
{
    struct Case {
        const char* name;
        QJsonObject source;
        QJsonObject item;
        QString title;
    };
    // The title is taken from the source first, then from a headline that is not blank, and last
    // from the fixed words.
    for (const Case& c : {Case{"no source, headline", {}, {{"headline", "Chips are back"}}, "Chips are back"},
                          Case{"no source, no headline", {}, {}, "Research source"},
                          Case{"blank headline", {}, {{"headline", "  "}}, "Research source"},
                          Case{"source title kept", {{"title", "Own title"}}, {{"headline", "Card"}}, "Own title"}}) {
        const WorkspaceRecord saved = saveResearchReference(*workspace, referenceItem(c.source, c.item), projectID);
        EXPECT_EQ(saved.title(), c.title) << c.name;
        // The returned record and the stored one are checked separately, as the title has to reach
        // the workspace too.
        EXPECT_EQ(stored(saved.id())[RecordField::title], c.title) << c.name;
    }
    const QJsonObject linked{{"url", "https://example.com/a"}};
    // Checked before and after the save, so the second answer can only come from the reference
    // just written.
    EXPECT_FALSE(referenceSaved(*workspace, linked));
    saveResearchReference(*workspace, referenceItem(linked, {}), projectID);
    EXPECT_TRUE(referenceSaved(*workspace, linked));
    EXPECT_FALSE(referenceSaved(*workspace, {})) << "a source without an address is never saved";
}
