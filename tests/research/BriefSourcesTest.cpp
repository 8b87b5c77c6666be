/*
 * Checks how a single source is searched for a brief: the request that goes out, the rows kept
 * from the answer, and the status and sentence that report the outcome. The HTTP sources are
 * answered by a local fake that records each request, while X goes through a scripted function
 * that notes whether Apify was preferred. Tests script the answers, and store an Apify key where
 * one is needed, before they call search, which waits for the result with a fixed clock. A failing
 * source comes back as a result with a failed status and does not throw, so the tests read the
 * status and sentence instead of catching errors.
 */
#include "research/sources/BriefSources.h"

#include "SearchServices.h"
#include "base/Json.h"
#include "providers/ProviderKey.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillmere;
using namespace quillmere::research;
using test::answer;
using test::FakeResponse;
using test::RecordedRequest;

namespace {

// 2025-03-31T10:00:00Z; its window starts at 2025-03-01T10:00:00Z.
const QDateTime briefNow(QDate(2025, 3, 31), QTime(10, 0), QTimeZone::utc());
// A made-up key, which the tests look for again in the authorization header.
const QString apifyKey = QStringLiteral("apify-k3y");
const QString redditRun = QStringLiteral("/v2/acts/trudax~reddit-scraper-lite/run-sync-get-dataset-items");
const QString youTubeRun = QStringLiteral("/v2/acts/streamers~youtube-scraper/run-sync-get-dataset-items");

// Reads the parsed value without checking it, so it may only be given literals that are valid JSON
// objects.
QJsonObject jsonObject(const char* json) { return *json::parseObject(QByteArray(json)); }

// Arrays and objects are written by separate overloads. Any other kind of value would be sent as
// an empty object, because toObject returns one for it.
FakeResponse answerWith(const QJsonValue& value)
{
    return answer(200, value.isArray() ? json::write(value.toArray()) : json::write(value.toObject()));
}

class BriefSources : public ::testing::Test {
protected:
    test::SearchServices services;
    // The live search's X route, scripted: each call takes the next outcome (items, or a failure
    // when none), and the Apify preference of each call is kept.
    std::vector<std::optional<QList<QJsonObject>>> xOutcomes;
    std::vector<bool> xCalls;
    // The scripted function captures this and reads xOutcomes when it is called, so a test can
    // change the script after the fixture has been built.
    BriefSourceServices sources{services.client, services.secrets,
                                [this](QString, QDateTime, QDateTime, bool useApify) -> QCoro::Task<QList<QJsonObject>> {
                                    // The turn is taken before the call is recorded, so the first
                                    // call reads outcome 0. A call that fails is recorded too.
                                    const size_t turn = xCalls.size();
                                    xCalls.push_back(useApify);
                                    // A call beyond the end of the script fails just like one
                                    // scripted without items, so an unexpected extra search shows
                                    // up as a failure and as an extra entry in xCalls.
                                    if (turn >= xOutcomes.size() || !xOutcomes[turn])
                                        throw WorkspaceError(QStringLiteral("Apify couldn\u2019t return search posts."));
                                    co_return *xOutcomes[turn];
                                },
                                {}};

    void storeApifyKey() { test::await(providers::saveProviderKey(services.secrets, ProviderKey::apify, apifyKey, true)); }

    // By default there is an Apify key and no X access. The two flags are what the caller claims:
    // hasApify does not store a key, so a test that needs a real one calls storeApifyKey first.
    SearchResult search(RecentResearchSource source, const QString& query, bool hasApify = true, bool hasX = false)
    {
        return test::await(searchSource(sources, source, query, briefNow, hasApify, hasX));
    }
};

TEST_F(BriefSources, HackerNewsAsksForStoriesOfTheWindowAndLinksEachToItsItemPage)
{
    // Six hits, of which two survive. An ID must be text holding a positive number that fits 64
    // signed bits: letters, a JSON number, -7 and 9223372036854775808, one past the maximum, are
    // all dropped. "+7" is accepted.
    services.server.on("GET", "/api/v1/search", [](const RecordedRequest&) {
        return answerWith(jsonObject(R"({"hits": [
            {"objectID": "123", "title": "Show HN: Tide tables", "story_text": null, "created_at": "2025-03-20T08:00:00Z",
             "author": "mara", "points": "9223372036854775807", "num_comments": 12, "url": "https://tides.example/"},
            {"objectID": "abc", "title": "letters"},
            {"objectID": 456, "title": "a number"},
            {"objectID": "-7", "title": "negative"},
            {"objectID": "9223372036854775808", "title": "past 64 bits"},
            {"objectID": "+7"}
        ]})"));
    });
    const SearchResult result = search(RecentResearchSource::hackernews, QStringLiteral("C++ \"tools\" & more"), false);
    EXPECT_EQ(result.status, CoverageStatus::searched);
    ASSERT_EQ(result.items.size(), 2);
    // The link leads to the item's page, not to the story's own address. Values pass through as
    // they came: points stays text, even at the 64-bit maximum, and the null story text stays
    // null.
    EXPECT_EQ(result.items[0], jsonObject(R"({"title": "Show HN: Tide tables", "text": null,
        "url": "https://news.ycombinator.com/item?id=123", "postedAt": "2025-03-20T08:00:00Z", "author": "mara",
        "likes": "9223372036854775807", "replies": 12, "sourceType": "hackernews"})"));
    // Fields missing from the hit are missing here too and are not filled with null. The link is
    // built from the parsed number, so "+7" becomes 7.
    EXPECT_EQ(result.items[1], jsonObject(R"({"url": "https://news.ycombinator.com/item?id=7", "sourceType": "hackernews"})"));

    const auto requests = services.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& sent = requests.front();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.header("host"), "hn.algolia.com");
    // Plus signs, quotes and the ampersand must survive the URL: a bare & would end the parameter,
    // and a bare + may be read as a space.
    EXPECT_EQ(sent.query.queryItemValue("query", QUrl::FullyDecoded), "C++ \"tools\" & more");
    EXPECT_EQ(sent.query.queryItemValue("tags", QUrl::FullyDecoded), "story");
    // The start of the window in Unix seconds: 2025-03-01T10:00:00Z, exactly 30 days before
    // briefNow.
    EXPECT_EQ(sent.query.queryItemValue("numericFilters", QUrl::FullyDecoded), "created_at_i>=1740823200");
    EXPECT_EQ(sent.query.queryItemValue("hitsPerPage", QUrl::FullyDecoded), "20");
    // Four parameters and no more, so anything newly added to the request has to be added to this
    // test.
    EXPECT_EQ(sent.query.queryItems().size(), 4);
    EXPECT_FALSE(sent.hasHeader("authorization"));
    EXPECT_TRUE(sent.body.isEmpty());
}

TEST_F(BriefSources, GitHubSearchesThePhraseSinceTheStartDayAndKeepsTwentyIssues)
{
    // The answer holds 35 issues, 15 more than are kept. Two are written out and the loop starts
    // at 2, so "Issue 19" stands at index 19, the last place kept.
    services.server.on("GET", "/search/issues", [](const RecordedRequest&) {
        QJsonArray issues{jsonObject(R"({"title": "Tide tables drift", "body": "Off by an hour.",
            "html_url": "https://github.com/harbour/tides/issues/9", "created_at": "2025-03-22T10:00:00Z",
            "user": {"login": "octo"}, "reactions": {"total_count": 5, "+1": 5}, "comments": 3, "state": "open"})"),
                          jsonObject(R"({"title": "No one", "user": null, "reactions": "many"})")};
        for (int i = 2; i < 35; ++i)
            issues.append(QJsonObject{{"title", QStringLiteral("Issue %1").arg(i)}});
        return answerWith(QJsonObject{{"total_count", 35}, {"items", issues}});
    });
    const SearchResult result = search(RecentResearchSource::github, QStringLiteral("new toolkit"), false);
    EXPECT_EQ(result.status, CoverageStatus::searched);
    ASSERT_EQ(result.items.size(), 20);
    // The author and the likes come from nested objects, user.login and reactions.total_count.
    // Fields the brief has no use for, such as state, are left behind.
    EXPECT_EQ(result.items[0], jsonObject(R"({"title": "Tide tables drift", "text": "Off by an hour.",
        "url": "https://github.com/harbour/tides/issues/9", "postedAt": "2025-03-22T10:00:00Z", "author": "octo",
        "likes": 5, "replies": 3, "sourceType": "github"})"));
    // A null user and reactions given as text lead to no author and no likes. The issue itself is
    // kept, as a badly shaped detail does not fail the search.
    EXPECT_EQ(result.items[1], jsonObject(R"({"title": "No one", "sourceType": "github"})"));
    EXPECT_EQ(result.items[19]["title"], "Issue 19");

    const RecordedRequest sent = services.server.requests().front();
    EXPECT_EQ(sent.header("host"), "api.github.com");
    // The filter holds only a day, so it also admits issues from before 10:00 on 1 March, slightly
    // more than the exact window of the Hacker News search.
    EXPECT_EQ(sent.query.queryItemValue("q", QUrl::FullyDecoded), "\"new toolkit\" in:title,body created:>=2025-03-01");
    EXPECT_EQ(sent.query.queryItemValue("per_page", QUrl::FullyDecoded), "20");
    EXPECT_EQ(sent.header("accept"), "application/vnd.github+json");
    EXPECT_FALSE(sent.hasHeader("authorization"));
}

// The two actors take different input and return differently named fields. The test follows both
// directions: rows turned into common items, then the requests that asked for them.
TEST_F(BriefSources, RedditAndYouTubeRunTheirApifyActorsWithTheKeyAndTheirInput)
{
    storeApifyKey();
    // Only the first row counts. The second is a comment and the third has no dataType, and a row
    // must say that it is a post to be kept.
    services.server.on("POST", redditRun, [](const RecordedRequest&) {
        return answerWith(QJsonArray{
            jsonObject(R"({"dataType": "post", "title": "Harbour tides", "body": "Photos inside", "url":
                "https://www.reddit.com/r/sailing/comments/abc/harbour_tides/", "createdAt": "2025-03-25T12:00:00.000Z",
                "username": "skipper", "upVotes": 41, "numberOfComments": 7, "communityName": "r/sailing"})"),
            jsonObject(R"({"dataType": "comment", "body": "Nice", "url": "https://www.reddit.com/r/sailing/comments/abc/x/c1/"})"),
            jsonObject(R"({"title": "no type"})"),
        });
    });
    services.server.on("POST", youTubeRun, [](const RecordedRequest&) {
        return answerWith(QJsonArray{jsonObject(R"({"title": "Tides explained", "text": "A short film", "url":
            "https://www.youtube.com/watch?v=abc", "date": "2025-03-10", "channelName": "Sea School", "likes": 120,
            "commentsCount": null, "viewCount": 98000})")});
    });

    const SearchResult reddit = search(RecentResearchSource::reddit, QStringLiteral("C++ tides"));
    EXPECT_EQ(reddit.status, CoverageStatus::searched);
    ASSERT_EQ(reddit.items.size(), 1);
    EXPECT_EQ(reddit.items[0], jsonObject(R"({"title": "Harbour tides", "text": "Photos inside",
        "url": "https://www.reddit.com/r/sailing/comments/abc/harbour_tides/", "postedAt": "2025-03-25T12:00:00.000Z",
        "author": "skipper", "likes": 41, "replies": 7, "sourceType": "reddit"})"));

    const SearchResult youTube = search(RecentResearchSource::youtube, QStringLiteral("C++ tides"));
    EXPECT_EQ(youTube.status, CoverageStatus::searched);
    ASSERT_EQ(youTube.items.size(), 1);
    // The view count is carried over for YouTube as views. A null comment count stays null and is
    // not turned into zero.
    EXPECT_EQ(youTube.items[0], jsonObject(R"({"title": "Tides explained", "text": "A short film",
        "url": "https://www.youtube.com/watch?v=abc", "postedAt": "2025-03-10", "author": "Sea School", "likes": 120,
        "replies": null, "views": 98000, "sourceType": "youtube"})"));

    // The searches are awaited one after the other, so the requests stand in the same order as the
    // expected list below.
    const auto requests = services.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const struct {
        QString path;
        QJsonObject input;
    } expected[] = {
        {redditRun, jsonObject(R"({"searches": ["C++ tides"], "searchPosts": true, "skipComments": true, "time": "month",
            "sort": "relevance", "includeMediaLinks": true, "maxItems": 20, "maxPostCount": 20})")},
        {youTubeRun, jsonObject(R"({"searchQueries": ["C++ tides"], "maxResults": 20, "maxResultsShorts": 0,
            "maxResultStreams": 0, "dateFilter": "month", "oldestPostDate": "2025-03-01"})")},
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].path.toStdString());
        const RecordedRequest& sent = requests[i];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, expected[i].path);
        EXPECT_EQ(sent.header("host"), "api.apify.com");
        EXPECT_EQ(sent.query.queryItemValue("timeout"), "90");
        EXPECT_EQ(sent.header("authorization"), "Bearer " + apifyKey.toUtf8());
        EXPECT_EQ(sent.header("content-type"), "application/json");
        // Compares parsed objects, so neither key order nor spacing matters, but a missing or
        // additional input field fails the test.
        EXPECT_EQ(json::parseObject(sent.body), expected[i].input);
    }
}

// Each failure becomes a sentence that starts with the source's name. The table also fixes how
// many requests a case may send, including none when the key is missing.
TEST_F(BriefSources, AFailingSourceSaysWhichAndWhyAndSendsOnlyWhatItMay)
{
    // The error sits at index 21, in the 22nd row, beyond the 20 items asked for. It is found only
    // if the rows are checked before the list is shortened.
    QJsonArray rowsWithAnError;
    for (int i = 0; i < 25; ++i)
        rowsWithAnError.append(i == 21 ? QJsonObject{{"error", "quota"}} : QJsonObject{{"dataType", "post"}});
    const struct {
        const char* name;
        RecentResearchSource source;
        FakeResponse response;
        // Whether a key is really stored, as against hasApify, which is what the caller believes.
        // The case "no Apify key after all" sets the two apart: the search is started, finds no
        // key and fails without a request.
        bool keyStored;
        bool hasApify;
        QString sentence;
        size_t requests;
    } cases[] = {
        {"Hacker News at a rate limit", RecentResearchSource::hackernews, answer(429, R"({"error":{"code":"slow"}})"), false,
         false, "Hacker News: The platform reached a rate limit. Wait before retrying.", 1},
        {"Hacker News with an empty answer", RecentResearchSource::hackernews, answer(200), false, false,
         "Hacker News: The service returned unreadable results.", 1},
        {"GitHub declining", RecentResearchSource::github, answer(403, "{}"), false, false,
         "GitHub: The account or requested permission was declined. Check Connections.", 1},
        {"GitHub's rows not a list", RecentResearchSource::github, answer(200, R"({"items": {"title": "x"}})"), false, false,
         "GitHub: The service returned unreadable results.", 1},
        {"an Apify row with an error past the twentieth", RecentResearchSource::reddit, answerWith(rowsWithAnError), true,
         true, "Reddit: The service returned unreadable results.", 1},
        {"Apify answering with text", RecentResearchSource::youtube, answer(200, "<html>busy</html>"), true, true,
         "YouTube: The service returned an unreadable response.", 1},
        {"Apify failing", RecentResearchSource::youtube, answer(502), true, true,
         "YouTube: The social service returned HTTP 502.", 1},
        {"no Apify key after all", RecentResearchSource::reddit, answer(200, "[]"), false, true,
         "Reddit: Add your Apify key in Settings.", 0},
        {"a redirected news feed", RecentResearchSource::news, answer(301, {}, {{"Location", "https://news.google.com/"}}),
         false, false, "News: Google News returned an unavailable feed.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps the requests of earlier cases, so each case is measured by how many it
        // adds.
        const size_t before = services.server.requests().size();
        // The response is copied into the handler, which answers any path not scripted by itself.
        // No route is set in this test, so one handler serves all the sources.
        services.server.otherwise([response = c.response](const RecordedRequest&) { return response; });
        // The stored key outlasts a single pass of the loop, so each case stores or deletes it and
        // does not depend on the case before.
        if (c.keyStored)
            storeApifyKey();
        else
            test::await(providers::deleteProviderKey(services.secrets, ProviderKey::apify));
        const SearchResult result = search(c.source, QStringLiteral("tides"), c.hasApify);
        EXPECT_EQ(result.source, c.source);
        EXPECT_EQ(result.status, CoverageStatus::failed);
        EXPECT_EQ(result.sentence, c.sentence);
        EXPECT_TRUE(result.items.isEmpty());
        EXPECT_EQ(services.server.requests().size(), before + c.requests);
    }
    // The Apify key went to Apify alone.
    for (const RecordedRequest& sent : services.server.requests())
        EXPECT_EQ(sent.hasHeader("authorization"), sent.header("host") == "api.apify.com") << sent.path.toStdString();
}

// Covers which route is taken for each mix of credentials. With both kinds of access X tries Apify
// first and its API second; with one it uses that one; with none the source is unavailable, which
// is not the same as failed.
TEST_F(BriefSources, CredentialsDecideWhatIsSearchedAndXFallsBackToItsApiOnce)
{
    // One plain post, one reply and one repost. Only the plain post counts, so the mixed lists
    // below all come down to a single item.
    const QJsonObject post{{"title", "Tides"}, {"url", "https://x.com/i/web/status/1"}};
    const QJsonObject reply{{"title", "Re: tides"}, {"isReply", true}};
    const QJsonObject repost{{"title", "RT tides"}, {"isRepost", true}};
    using Outcome = std::optional<QList<QJsonObject>>;
    const struct {
        const char* name;
        RecentResearchSource source;
        bool hasApify;
        bool hasX;
        bool cancelled;
        std::vector<Outcome> outcomes;
        CoverageStatus status;
        // The case with both kinds of access expects {true, false}: Apify first, then one try
        // through the API. An empty result is a success, so it starts no second search.
        std::vector<bool> calls; // the Apify preference of each X search
        qsizetype items;
    } cases[] = {
        {"Reddit without Apify", RecentResearchSource::reddit, false, true, false, {}, CoverageStatus::unavailable, {}, 0},
        {"YouTube without Apify", RecentResearchSource::youtube, false, true, false, {}, CoverageStatus::unavailable, {}, 0},
        {"X without any access", RecentResearchSource::x, false, false, false, {}, CoverageStatus::unavailable, {}, 0},
        {"X through its API finding nothing", RecentResearchSource::x, false, true, false, {QList<QJsonObject>{}},
         CoverageStatus::sevenDaySearch, {false}, 0},
        {"X through Apify", RecentResearchSource::x, true, false, false, {QList<QJsonObject>{post, reply, repost}},
         CoverageStatus::searched, {true}, 1},
        {"X falling back to its API", RecentResearchSource::x, true, true, false,
         {std::nullopt, QList<QJsonObject>{reply, post}}, CoverageStatus::sevenDaySearch, {true, false}, 1},
        {"X failing both ways", RecentResearchSource::x, true, true, false, {std::nullopt, std::nullopt},
         CoverageStatus::failed, {true, false}, 0},
        {"X failing through Apify without X access", RecentResearchSource::x, true, false, false, {std::nullopt},
         CoverageStatus::failed, {true}, 0},
        {"X failing in a cancelled run", RecentResearchSource::x, true, true, true, {std::nullopt}, CoverageStatus::failed,
         {true}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Script and record are reset together. The turn is the length of xCalls, so entries left
        // over from the last case would make this one skip its first outcomes.
        xOutcomes = c.outcomes;
        xCalls.clear();
        // A cancelled token stays cancelled, so each case gets a new one. In the cancelled case
        // the Apify search still runs and fails, but the API is not tried afterwards: one call,
        // although hasX is set.
        sources.cancellation = CancellationToken();
        if (c.cancelled)
            sources.cancellation.cancel();
        const SearchResult result = search(c.source, QStringLiteral("tides"), c.hasApify, c.hasX);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.items.size(), c.items);
        EXPECT_EQ(xCalls, c.calls);
        // Checked only for failed cases. Both routes throw the same scripted text, so the sentence
        // does not show which of them failed last; the recorded calls do that.
        if (c.status == CoverageStatus::failed) {
            EXPECT_EQ(result.sentence, "X: Apify couldn\u2019t return search posts.");
        }
    }
    // X is answered by the scripted function, and the sources without credentials are turned away
    // before anything is sent, so the fake server has seen no request.
    EXPECT_TRUE(services.server.requests().empty());
    EXPECT_EQ(search(RecentResearchSource::reddit, QStringLiteral("tides"), false).sentence,
              "Reddit needs an Apify key in Settings.");
}

// Searches all the sources with neither an Apify key nor X access. The failure of Hacker News must
// not spill over to the sources searched before or after it.
TEST_F(BriefSources, OneFailingSourceLeavesTheOthersCounted)
{
    services.server.on("GET", "/api/v1/search", [](const RecordedRequest&) { return answer(500); });
    services.server.on("GET", "/search/issues", [](const RecordedRequest&) {
        return answerWith(jsonObject(R"({"items": [{"title": "Tides", "html_url": "https://github.com/h/t/issues/1"}]})"));
    });
    services.server.on("GET", "/rss/search", [](const RecordedRequest&) {
        FakeResponse feed = answer(200, "<rss><channel><item><title>Ferry news</title>"
                                        "<link>https://news.google.com/rss/articles/A1</link>"
                                        "<pubDate>Mon, 24 Mar 2025 09:30:00 GMT</pubDate></item></channel></rss>");
        // The feed is sent with the RSS content type in place of whatever answer sets.
        feed.contentType = "application/rss+xml";
        return feed;
    });
    std::vector<SearchResult> results;
    for (const RecentResearchSource source : allRecentResearchSources)
        results.push_back(search(source, QStringLiteral("tides"), false, false));
    // Listed in the order of allRecentResearchSources: News finds one item, Hacker News fails,
    // GitHub finds one, and the three that need credentials are unavailable. A new source, or
    // another order, needs a matching change here, since the loop below reads this list by the
    // same index.
    const std::vector<std::pair<CoverageStatus, qsizetype>> expected{
        {CoverageStatus::searched, 1},    {CoverageStatus::failed, 0},      {CoverageStatus::searched, 1},
        {CoverageStatus::unavailable, 0}, {CoverageStatus::unavailable, 0}, {CoverageStatus::unavailable, 0}};
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(rawValue(results[i].source).toStdString());
        EXPECT_EQ(results[i].source, allRecentResearchSources[i]);
        EXPECT_EQ(results[i].status, expected[i].first);
        EXPECT_EQ(results[i].items.size(), expected[i].second);
    }
    EXPECT_EQ(results[1].sentence, "Hacker News: The social service returned HTTP 500.");
    // Pins the text form of the status given when X was searched through its own API.
    EXPECT_EQ(rawValue(CoverageStatus::sevenDaySearch), "7-day search");
}

} // namespace
