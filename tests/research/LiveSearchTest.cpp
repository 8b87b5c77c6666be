/*
 * Checks live search at two levels. The first tests call the pure readers and builders directly:
 * xSearchItems and apifyItems turn a service's JSON into flat source items, while apifyActor and
 * apifyInput choose the actor and its request body. The LiveSearchRoutes tests then run liveSearch
 * whole against a local fake server, varying the X token, the Apify key, the keyring and the Apify
 * preference, and inspect both the items and the requests recorded. Those fixture fields must be
 * set before search() is called, since each call builds its services from their current state.
 * Failures are compared by their exact sentences.
 */
#include "research/LiveSearch.h"

#include "SearchServices.h"
#include "providers/ProviderKey.h"
#include "social/SocialTransport.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace quillmere;
using namespace quillmere::research;

namespace {

// A parse error is reported with the offending text but does not stop the test: the caller goes on
// with an empty object. Valid JSON whose top level is an array also gives an empty object, and
// without any report, so pass objects here.
QJsonObject objectOf(const char* json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// Wraps a list in the shape apifyItems reads, an object with the list under "items".
QJsonObject itemsAnswer(const QJsonArray& items) { return {{"items", items}}; }

} // namespace

TEST(LiveSearchItems, XPostsBecomeSourceItems)
{
    // Eight posts go in and three come out: 1001, 1007 and 1008. Each of the other five breaks one
    // rule: an id of 26 digits, an id with a letter, an id given as a JSON number, a note_tweet
    // whose text is empty, and a time that cannot be parsed. The empty note_tweet shows that the
    // long text, once present, is used even when the short text would have done.
    const QJsonObject answer = objectOf(R"({
      "data": [
        {"id": "1001", "text": "Cut short…", "author_id": "9", "created_at": "2026-03-09T10:00:00.000Z",
         "note_tweet": {"text": "The whole long post about writing in public"},
         "public_metrics": {"like_count": 12, "retweet_count": "3", "reply_count": -1, "quote_count": 4},
         "referenced_tweets": [{"type": "quoted", "id": "5"}]},
        {"id": "12345678901234567890123456", "text": "An id of 26 digits", "created_at": "2026-03-09T10:00:00Z"},
        {"id": "10a", "text": "Letters in the id", "created_at": "2026-03-09T10:00:00Z"},
        {"id": 1004, "text": "A numeric id", "created_at": "2026-03-09T10:00:00Z"},
        {"id": "1005", "text": "A long text that is empty", "note_tweet": {"text": ""}, "created_at": "2026-03-09T10:00:00Z"},
        {"id": "1006", "text": "An unreadable time", "created_at": "yesterday"},
        {"id": "1007", "text": "A stranger replies", "author_id": 77, "created_at": "Mon Mar 09 10:00:00 +0100 2026",
         "referenced_tweets": [{"type": "replied_to"}, {"type": "retweeted"}], "public_metrics": {"like_count": 1.5}},
        {"id": "1008", "text": "Author by numeric id", "author_id": 8, "created_at": 1773050400}
      ],
      "includes": {"users": [{"id": "8", "username": "eight"}, {"id": "9", "username": "writer"},
                             {"id": "9", "username": "second nine"}]}
    })");
    const QList<QJsonObject> items = xSearchItems(answer, QStringLiteral("craft"));
    // Stops the test on a wrong count, because the checks below index the list and would read past
    // its end.
    ASSERT_EQ(items.size(), 3);
    // Compares the whole object, so an extra key fails too. The text comes from note_tweet and not
    // from the shortened text, the author is the first of two users with id 9, and the "quoted"
    // reference sets neither flag. The count "3" is read from a string, whereas the reply count of
    // -1 leaves "replies" out instead of storing 0.
    EXPECT_EQ(items[0], objectOf(R"({"title": "The whole long post about writing in public",
        "text": "The whole long post about writing in public", "url": "https://x.com/i/web/status/1001",
        "author": "writer", "origin": "X · Direct API", "topic": "craft", "postedAt": "2026-03-09T10:00:00.000Z",
        "isReply": false, "isRepost": false, "likes": 12, "reposts": 3})"));
    EXPECT_EQ(items[1].value("url"), "https://x.com/i/web/status/1007");
    EXPECT_EQ(items[1].value("author"), "") << "no user has the author's id";
    // Times are normalised to UTC with milliseconds: 10:00 at offset +0100 becomes 09:00Z.
    EXPECT_EQ(items[1].value("postedAt"), "2026-03-09T09:00:00.000Z");
    // One post can be both a reply and a repost, as its two references set a flag each. The reader
    // keeps such posts; leaving them out is the job of the query sent to the service.
    EXPECT_TRUE(items[1].value("isReply").toBool());
    EXPECT_TRUE(items[1].value("isRepost").toBool());
    EXPECT_FALSE(items[1].contains("likes")) << "a fractional count is no count";
    // The post has author_id 8 as a number and the user has id "8" as a string, and they still
    // match.
    EXPECT_EQ(items[2].value("author"), "eight") << "ids compare as text";
    // The input was 1773050400, a count of seconds since 1970, so created_at may be a number as
    // well as a string.
    EXPECT_EQ(items[2].value("postedAt"), "2026-03-09T10:00:00.000Z");
}

TEST(LiveSearchItems, XAnswersWithoutPostsAndCuts)
{
    // Four answers that mean "nothing found" and must not throw. A result_count of 0 is enough
    // when there is no "data", and a "data" key of the wrong kind (null, an object, a mixed list)
    // gives an empty list even without "meta".
    EXPECT_TRUE(xSearchItems(objectOf(R"({"meta": {"result_count": 0}})"), "t").isEmpty());
    EXPECT_TRUE(xSearchItems(objectOf(R"({"data": null})"), "t").isEmpty());
    EXPECT_TRUE(xSearchItems(objectOf(R"({"data": {"id": "1"}})"), "t").isEmpty());
    EXPECT_TRUE(xSearchItems(objectOf(R"({"data": [{"id": "1", "text": "x", "created_at": 1}, 7]})"), "t").isEmpty())
        << "a list that is not all objects is no list of posts";
    // Without "data", the answer counts as empty only if meta.result_count is the number 0. The
    // string "0", a count of 3 with no posts, and a result_count outside "meta" are all refused,
    // so a malformed answer is not mistaken for a search without hits.
    for (const char* unreadable : {"{}", R"({"meta": {"result_count": "0"}})", R"({"meta": {"result_count": 3}})",
                                   R"({"meta": 0, "result_count": 0})"}) {
        EXPECT_EQ(test::errorOf([&] { xSearchItems(objectOf(unreadable), "t"); }), "X returned an unreadable search result.")
            << unreadable;
    }

    // Goes past every limit at once: 25 posts against 20, texts of 8000 characters against 7500,
    // and a username of 200 against 150. Ids start at 1, so the last post kept has id 20.
    QJsonArray posts;
    for (int i = 0; i < 25; ++i)
        posts.append(QJsonObject{{"id", QString::number(i + 1)}, {"text", QString(8000, QChar(u'a' + i % 26))},
                                 {"author_id", "1"}, {"created_at", "2026-03-09T10:00:00Z"}});
    const QJsonObject answer{{"data", posts},
                             {"includes", QJsonObject{{"users", QJsonArray{QJsonObject{{"id", "1"}, {"username", QString(200, 'u')}}}}}}};
    const QList<QJsonObject> items = xSearchItems(answer, "t");
    ASSERT_EQ(items.size(), 20) << "only the first 20 posts are read";
    EXPECT_EQ(items.back().value("url"), "https://x.com/i/web/status/20");
    EXPECT_EQ(items.front().value("text").toString().size(), 7500);
    // The title is cut from the same text, but at 100 characters.
    EXPECT_EQ(items.front().value("title").toString().size(), 100);
    EXPECT_EQ(items.front().value("author").toString().size(), 150);
}

// Each case sends a single item through apifyItems. Several carry two candidate fields for one
// value, and there the first field present decides, even when it is unusable: a null content, a
// numeric fullText or a null createdAt drops the item although a good text or timestamp follows.
// Changing that to "first usable field" would make those cases fail.
TEST(LiveSearchItems, ApifyItemsOfEachPlatform)
{
    // One item in and the source item expected from it. The name is printed on failure, as all
    // cases share the same assertions.
    struct Case {
        const char* name;
        ResearchPlatform platform;
        const char* item;
        const char* expected; // null: the item is left out
    };
    const Case cases[] = {
        {"an X post under its account, with a query", ResearchPlatform::x,
         R"({"url": "https://x.com/someone/status/123?s=20", "text": "Post text", "author": {"userName": "someone", "name": "Some One"},
             "createdAt": "Mon Mar 09 10:00:00 +0000 2026", "likeCount": 5, "retweetCount": 2, "replyCount": "1",
             "isReply": false, "isRetweet": false, "type": "tweet"})",
         R"({"title": "Post text", "text": "Post text", "url": "https://x.com/i/web/status/123", "author": "someone",
             "origin": "X · Apify", "topic": "topic", "postedAt": "2026-03-09T10:00:00.000Z", "isReply": false,
             "isRepost": false, "likes": 5, "reposts": 2, "replies": 1})"},
        {"an X post known by its id only", ResearchPlatform::x,
         R"({"id": "456", "fullText": "Only an id", "createdAt": "2026-03-09T10:00:00Z", "isRetweet": true})",
         R"({"title": "Only an id", "text": "Only an id", "url": "https://x.com/i/web/status/456", "author": "",
             "origin": "X · Apify", "topic": "topic", "postedAt": "2026-03-09T10:00:00.000Z", "isReply": false,
             "isRepost": true})"},
        {"an X link to a photo page", ResearchPlatform::x,
         R"({"url": "https://x.com/someone/status/123/photo/1", "id": "123", "text": "t", "createdAt": 1773050400})", nullptr},
        {"a null content before a text", ResearchPlatform::x,
         R"({"url": "https://x.com/a/status/1", "content": null, "text": "Text", "createdAt": 1773050400})", nullptr},
        {"a numeric full text before a text", ResearchPlatform::x,
         R"({"url": "https://x.com/a/status/1", "fullText": 5, "text": "Text", "createdAt": 1773050400})", nullptr},
        {"a null first date before a good one", ResearchPlatform::x,
         R"({"url": "https://x.com/a/status/1", "text": "Text", "createdAt": null, "timestamp": 1773050400})", nullptr},
        {"an empty text", ResearchPlatform::x, R"({"url": "https://x.com/a/status/1", "text": "", "createdAt": 1773050400})",
         nullptr},
        {"an http link", ResearchPlatform::x, R"({"url": "http://x.com/a/status/1", "text": "T", "createdAt": 1773050400})",
         nullptr},
        {"an Instagram reel", ResearchPlatform::instagram,
         R"({"url": "https://www.instagram.com/reel/Abc_-1/", "caption": "Reel caption", "ownerUsername": "maker",
             "timestamp": "2026-03-09T10:00:00.000Z", "likesCount": 40, "commentsCount": 3, "type": "Video"})",
         R"({"title": "Reel caption", "text": "Reel caption", "url": "https://www.instagram.com/p/Abc_-1/",
             "author": "maker", "origin": "Instagram · Apify", "topic": "topic", "postedAt": "2026-03-09T10:00:00.000Z",
             "isReply": false, "isRepost": false, "likes": 40, "replies": 3})"},
        {"an Instagram post known by its code", ResearchPlatform::instagram,
         R"({"shortCode": "XyZ", "caption": "C", "author": {"name": "Named"}, "ownerUsername": "owner",
             "takenAt": 1773050400000})",
         R"({"title": "C", "text": "C", "url": "https://www.instagram.com/p/XyZ/", "author": "Named",
             "origin": "Instagram · Apify", "topic": "topic", "postedAt": "2026-03-09T10:00:00.000Z",
             "isReply": false, "isRepost": false})"},
        {"an Instagram link with a third piece", ResearchPlatform::instagram,
         R"({"url": "https://www.instagram.com/p/Abc/liked_by/", "caption": "C", "timestamp": 1773050400})", nullptr},
        {"a LinkedIn repost", ResearchPlatform::linkedin,
         R"({"linkedinUrl": "https://www.linkedin.com/posts/someone_topic-activity-7/", "url": "https://example.com/x",
             "content": "Shared thoughts", "author": {"name": "Some One", "publicIdentifier": "someone"},
             "postedAt": {"date": "2026-03-09T10:00:00Z", "timestamp": 1}, "engagement": {"likes": 9, "shares": 1, "comments": 2},
             "type": "repost"})",
         R"({"title": "Shared thoughts", "text": "Shared thoughts", "url": "https://www.linkedin.com/posts/someone_topic-activity-7",
             "author": "Some One", "origin": "LinkedIn · Apify", "topic": "topic", "postedAt": "2026-03-09T10:00:00.000Z",
             "isReply": true, "isRepost": false, "likes": 9, "reposts": 1, "replies": 2})"},
        {"a LinkedIn activity without a type", ResearchPlatform::linkedin,
         R"({"url": "https://linkedin.com/feed/update/urn:li:activity:123", "text": "Update",
             "author": {"publicIdentifier": "pub"}, "postedAt": {"timestamp": 1773050400000}, "engagement": {"likes": "1.2K"},
             "likeCount": 3})",
         R"({"title": "Update", "text": "Update", "url": "https://www.linkedin.com/feed/update/urn:li:activity:123",
             "author": "pub", "origin": "LinkedIn · Apify", "topic": "topic", "postedAt": "2026-03-09T10:00:00.000Z",
             "isReply": false, "isRepost": false})"},
        {"a LinkedIn post known by an id only", ResearchPlatform::linkedin,
         R"({"id": "123", "shortCode": "Abc", "text": "T", "postedAt": {"timestamp": 1773050400}})", nullptr},
    };
    // Cases are independent, but the ASSERT below ends the whole test, so a case that wrongly
    // yields nothing hides the results of those after it.
    for (const Case& c : cases) {
        const QList<QJsonObject> items =
            apifyItems(itemsAnswer(QJsonArray{objectOf(c.item)}), c.platform, QStringLiteral("topic"));
        if (!c.expected) {
            EXPECT_TRUE(items.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(items.size(), 1) << c.name;
        // Prints the item actually built, since the two objects alone are hard to compare in a
        // failure message.
        EXPECT_EQ(items.front(), objectOf(c.expected)) << c.name << "\n"
                                                       << QJsonDocument(items.front()).toJson().constData();
    }
}

TEST(LiveSearchItems, ApifyAnswersThatFailTheSearch)
{
    const QString failed = QStringLiteral("Apify couldn\u2019t return search posts. Check the actor and its API access.");
    QJsonArray readable;
    // Five posts more than are read, so that the next checks can place a bad entry beyond the
    // twentieth.
    for (int i = 0; i < 25; ++i)
        readable.append(QJsonObject{{"id", QString::number(i + 1)}, {"text", "Post"}, {"createdAt", 1773050400}});
    const QList<QJsonObject> twenty = apifyItems(itemsAnswer(readable), ResearchPlatform::x, "t");
    ASSERT_EQ(twenty.size(), 20);
    EXPECT_EQ(twenty.back().value("url"), "https://x.com/i/web/status/20");
    // An empty list is a search without hits and must not raise the error used below.
    EXPECT_TRUE(apifyItems(itemsAnswer({}), ResearchPlatform::x, "t").isEmpty());

    // Index 21 lies outside the 20 items that are read, yet it must fail the search: the list is
    // checked whole before it is cut. The error's value is null, so the presence of the key is
    // what counts.
    QJsonArray lateError = readable;
    lateError[21] = QJsonObject{{"error", QJsonValue::Null}};
    // The same check for an entry that is not an object, here the number 3 at index 25.
    QJsonArray notObjects = readable;
    notObjects.append(3);
    // The last three answers have no list under "items": the key is absent, holds an object, or
    // the list sits under "data", which this reader does not accept.
    for (const QJsonObject& answer : {itemsAnswer(lateError), itemsAnswer(notObjects), QJsonObject{},
                                      QJsonObject{{"items", QJsonObject{}}}, QJsonObject{{"data", readable}}})
        EXPECT_EQ(test::errorOf([&] { apifyItems(answer, ResearchPlatform::instagram, "t"); }), failed)
            << QJsonDocument(answer).toJson().constData();
}

TEST(LiveSearchItems, ApifyActorsAndTheirInputs)
{
    // Half an hour past midnight on 1 March, so counting back must cross a month end: seven days
    // before is 22 February, as 2026 is not a leap year.
    const QDateTime now(QDate(2026, 3, 1), QTime(0, 30), QTimeZone::utc());
    EXPECT_EQ(apifyActor(ResearchPlatform::x), "apidojo~twitter-scraper-lite");
    EXPECT_EQ(apifyActor(ResearchPlatform::instagram), "apify~instagram-hashtag-scraper");
    EXPECT_EQ(apifyActor(ResearchPlatform::linkedin), "harvestapi~linkedin-post-search");
    // The query is passed on untrimmed, which explains the two spaces before "since". Comparing
    // compact text works because QJsonObject writes its keys in sorted order, whatever order they
    // were inserted in.
    EXPECT_EQ(QJsonDocument(apifyInput(ResearchPlatform::x, " C++ & \"AI\" ", now, 7)).toJson(QJsonDocument::Compact),
              R"({"maxItems":20,"searchTerms":[" C++ & \"AI\"  since:2026-02-22 -filter:retweets -filter:replies"],"sort":"Top"})");
    // Moves the time to exactly midnight on 1 March and looks back 30 days: 28 of them reach 1
    // February and two more give 30 January.
    EXPECT_EQ(apifyInput(ResearchPlatform::x, "q", now.addSecs(-1800), 30).value("searchTerms"),
              QJsonArray{"q since:2026-01-30 -filter:retweets -filter:replies"});
    // Nothing in this input carries the period, so the seven days do not limit what is asked of
    // the Instagram actor. The leading # stays in the hashtag.
    EXPECT_EQ(QJsonDocument(apifyInput(ResearchPlatform::instagram, "#tag", now, 7)).toJson(QJsonDocument::Compact),
              R"({"hashtags":["#tag"],"resultsLimit":20,"resultsType":"posts"})");
    // The LinkedIn actor takes a named period instead of a date: seven days become "week".
    EXPECT_EQ(QJsonDocument(apifyInput(ResearchPlatform::linkedin, "q", now, 7)).toJson(QJsonDocument::Compact),
              R"({"maxPosts":20,"postedLimit":"week","scrapeComments":false,"scrapeReactions":false,"searchQueries":["q"],"sortBy":"relevance"})");
}

namespace {

// X, Apify and the news search played by one TLS server; the X read token and the Apify key as the
// test sets them.
class LiveSearchRoutes : public ::testing::Test {
protected:
    // Runs one search to its end with a topic of "craft" and a period of seven days. The services,
    // and with them the token lambda, are locals; that works because await returns only once the
    // search has finished, so the coroutine never outlives the closure it captured from.
    QList<QJsonObject> search(ResearchPlatform platform, const QString& query, bool preferApify = false)
    {
        LiveSearchServices services{fakes.client, keyring, [this]() -> QCoro::Task<std::optional<QString>> {
                                        // Counted before a failure is thrown, so a lookup that
                                        // fails is counted as well.
                                        ++tokenLookups;
                                        if (tokenFailure)
                                            throw WorkspaceError(*tokenFailure);
                                        // A copy: QCoro moves from what it is given to return.
                                        co_return std::optional<QString>(xToken);
                                    }};
        return test::await(liveSearch(services, platform, query, QStringLiteral("craft"), 7, now, preferApify));
    }
    // Goes through the same provider key functions as the application code, so the tests do not
    // depend on how the key is laid out in the store.
    void storeApifyKey() { test::await(providers::saveProviderKey(secrets, ProviderKey::apify, "apify-secret", true)); }
    void answerApify(const QString& actor, test::FakeResponse response)
    {
        // The response is captured by value, so the route can give the same answer to repeated
        // requests after the argument is gone.
        server.on("POST", "/v2/acts/" + actor + "/run-sync-get-dataset-items",
                  [response](const test::RecordedRequest&) { return response; });
    }

    // Fixed, so that the dates in the requests can be written out: seven days before is
    // 2026-03-03.
    const QDateTime now{QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc()};
    // Must stay ahead of the members below, which are initialised in order of declaration: server
    // and secrets refer into it, and keyring takes the address of secrets.
    test::SearchServices fakes;
    test::FakeHttpServer& server = fakes.server;
    MemorySecretStore& secrets = fakes.secrets;
    // None: no keyring answers.
    SecretStore* keyring = &secrets;
    // Empty means that X has no read token, and an X search then goes to Apify.
    std::optional<QString> xToken;
    // When set, the token lookup throws this sentence and xToken is not looked at.
    std::optional<QString> tokenFailure;
    int tokenLookups = 0;
};

} // namespace

TEST_F(LiveSearchRoutes, XWithAReadTokenAsksTheRecentSearch)
{
    xToken = QStringLiteral("x-secret");
    // Both credentials are present, so the single request checked below shows that the read token
    // takes precedence when Apify is not preferred.
    storeApifyKey();
    server.answerWithFixture("GET", "/2/tweets/search/recent", "x/search-recent.json");
    // Holds characters with a meaning in URLs. Unescaped, the & would split the query in two and
    // the # would begin a fragment, which is not sent.
    const QList<QJsonObject> items = search(ResearchPlatform::x, QStringLiteral("C++ & co=1 #rust"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].value("url"), "https://x.com/i/web/status/1890000000000000001");
    EXPECT_EQ(items[0].value("author"), "writer");
    EXPECT_EQ(items[0].value("origin"), "X · Direct API");
    EXPECT_EQ(items[0].value("topic"), "craft");
    EXPECT_EQ(items[1].value("author"), "") << "the author is not among the users";

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << "Apify is not asked";
    const test::RecordedRequest& sent = requests.front();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/2/tweets/search/recent");
    // One local server plays every service, so the host header is what tells which one a request
    // was meant for.
    EXPECT_EQ(sent.header("host"), "api.x.com");
    EXPECT_EQ(sent.header("authorization"), "Bearer x-secret");
    EXPECT_TRUE(sent.body.isEmpty());
    // The list is compared in order and in full, so a parameter added, dropped or moved fails
    // here. The user's words come first in "query", followed by the filters against reposts and
    // replies.
    const QList<std::pair<QString, QString>> expected{
        {"expansions", "author_id"},
        {"max_results", "20"},
        {"query", "C++ & co=1 #rust -is:retweet -is:reply"},
        {"sort_order", "relevancy"},
        {"tweet.fields", "author_id,public_metrics,created_at,note_tweet,referenced_tweets"},
        {"user.fields", "username,public_metrics"}};
    EXPECT_EQ(sent.query.queryItems(QUrl::FullyDecoded), expected);
}

TEST_F(LiveSearchRoutes, ApifyActorsForEachPlatform)
{
    storeApifyKey();
    // Apify may answer with 200 or 201, and with a bare array or an object holding "items"; the
    // three routes cover these forms. The twitter.com link comes back as an x.com one.
    answerApify("apidojo~twitter-scraper-lite", test::answer(201, R"([{"url": "https://twitter.com/a/status/9", "text": "From Apify",
        "author": {"userName": "a"}, "createdAt": "2026-03-10T11:00:00Z", "likeCount": 3}])"));
    answerApify("apify~instagram-hashtag-scraper", test::answer(200, "[]"));
    answerApify("harvestapi~linkedin-post-search", test::answer(200, R"({"items": []})"));

    // X without a read token, or with one while Apify is preferred (no token is asked for then).
    const QList<QJsonObject> fromX = search(ResearchPlatform::x, QStringLiteral("C++ \"quoted\""));
    EXPECT_EQ(tokenLookups, 1);
    xToken = QStringLiteral("x-secret");
    // The token is now available but Apify is preferred, so the result must equal the first and
    // the lookup count must stay at 1.
    EXPECT_EQ(search(ResearchPlatform::x, QStringLiteral("C++ \"quoted\""), true), fromX);
    EXPECT_EQ(tokenLookups, 1);
    ASSERT_EQ(fromX.size(), 1);
    EXPECT_EQ(fromX.front(), objectOf(R"({"title": "From Apify", "text": "From Apify", "url": "https://x.com/i/web/status/9",
        "author": "a", "origin": "X · Apify", "topic": "craft", "postedAt": "2026-03-10T11:00:00.000Z",
        "isReply": false, "isRepost": false, "likes": 3})"));

    EXPECT_TRUE(search(ResearchPlatform::instagram, QStringLiteral("#fog&sea"), true).isEmpty());
    EXPECT_TRUE(search(ResearchPlatform::linkedin, QStringLiteral("writing"), true).isEmpty());

    const auto requests = server.requests();
    // Also protects the loop below, which uses the request's index to read the four expected
    // entries.
    ASSERT_EQ(requests.size(), 4u) << "nothing goes to X";
    const struct {
        const char* path;
        const char* body;
    } expected[] = {
        {"/v2/acts/apidojo~twitter-scraper-lite/run-sync-get-dataset-items",
         R"({"maxItems":20,"searchTerms":["C++ \"quoted\" since:2026-03-03 -filter:retweets -filter:replies"],"sort":"Top"})"},
        {"/v2/acts/apidojo~twitter-scraper-lite/run-sync-get-dataset-items",
         R"({"maxItems":20,"searchTerms":["C++ \"quoted\" since:2026-03-03 -filter:retweets -filter:replies"],"sort":"Top"})"},
        {"/v2/acts/apify~instagram-hashtag-scraper/run-sync-get-dataset-items",
         R"({"hashtags":["#fog&sea"],"resultsLimit":20,"resultsType":"posts"})"},
        {"/v2/acts/harvestapi~linkedin-post-search/run-sync-get-dataset-items",
         R"({"maxPosts":20,"postedLimit":"week","scrapeComments":false,"scrapeReactions":false,"searchQueries":["writing"],"sortBy":"relevance"})"},
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        const test::RecordedRequest& sent = requests[i];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, expected[i].path);
        EXPECT_EQ(sent.query.queryItems(QUrl::FullyDecoded), (QList<std::pair<QString, QString>>{{"timeout", "120"}}));
        EXPECT_EQ(sent.header("host"), "api.apify.com");
        EXPECT_EQ(sent.header("authorization"), "Bearer apify-secret");
        EXPECT_EQ(sent.header("content-type"), "application/json");
        // Parsed and written again in compact form, so that spacing in the body sent does not
        // matter.
        EXPECT_EQ(QJsonDocument::fromJson(sent.body).toJson(QJsonDocument::Compact), expected[i].body);
    }
}

TEST_F(LiveSearchRoutes, NewsGoesToTheNewsSearchWhateverIsPreferred)
{
    server.on("GET", "/rss/search", [](const test::RecordedRequest&) {
        test::FakeResponse feed = test::answer(200, R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel>
            <item><title>Ferries return to the pier - Harbour Times</title>
            <link>https://news.google.com/rss/articles/CBMiA1</link><source url="https://harbour.example">Harbour Times</source>
            <pubDate>Tue, 10 Mar 2026 09:00:00 GMT</pubDate></item></channel></rss>)");
        feed.contentType = "application/rss+xml";
        return feed;
    });
    // Everything that could lead elsewhere is set: an X token, an Apify key and the preference for
    // Apify. One request to the news host and no token lookup show that none of it is consulted.
    xToken = QStringLiteral("x-secret");
    storeApifyKey();
    const QList<QJsonObject> items = search(ResearchPlatform::news, QStringLiteral("C++ ferries"), true);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.front().value("url"), "https://news.google.com/rss/articles/CBMiA1");
    EXPECT_EQ(items.front().value("topic"), "craft");
    EXPECT_EQ(tokenLookups, 0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().header("host"), "news.google.com");
    // The period is added to the query itself: seven days become "when:7d".
    EXPECT_EQ(requests.front().query.queryItemValue("q", QUrl::FullyDecoded), "C++ ferries when:7d");
}

TEST_F(LiveSearchRoutes, NothingIsSentWithoutItsCredential)
{
    // With neither token nor key, X ends at the same sentence as LinkedIn: the lookup finds no
    // token, the search turns to Apify, and the key is what it lacks.
    EXPECT_EQ(test::errorOf([&] { search(ResearchPlatform::x, "q"); }), "Add your Apify key in Settings.");
    EXPECT_EQ(test::errorOf([&] { search(ResearchPlatform::linkedin, "q"); }), "Add your Apify key in Settings.");
    tokenFailure = QStringLiteral("X could not be refreshed.");
    storeApifyKey();
    EXPECT_EQ(test::errorOf([&] { search(ResearchPlatform::x, "q"); }), "X could not be refreshed.")
        << "a failed token lookup fails the search, never falling back to Apify";
    // The store now fails on reading. The expected sentence is taken from readProviderKey itself,
    // so the search must pass that error on unchanged. tokenFailure is still set, so an Instagram
    // search that asked for the X token would fail with the wrong sentence.
    secrets.failWith(4);
    EXPECT_EQ(test::errorOf([&] { search(ResearchPlatform::instagram, "q"); }),
              test::errorOf([&] { test::await(providers::readProviderKey(secrets, ProviderKey::apify)); }));
    // No keyring at all is told apart from a keyring that fails, and has a sentence of its own.
    keyring = nullptr;
    EXPECT_EQ(test::errorOf([&] { search(ResearchPlatform::instagram, "q"); }), providers::noKeyringSentence);
    // Covers all the searches above: each must fail before anything reaches the network.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LiveSearchRoutes, FailedExchangesAreTheTransportsSentences)
{
    storeApifyKey();
    xToken = QStringLiteral("x-secret");
    // Each response is played once as X and once as Apify, and both must give the same error. The
    // status is filled in when the HTTP status is the reason; an unreadable body under 200 and a
    // dropped connection have none. A provider code is expected just where the body names one. The
    // redirect is reported as 302, not followed.
    const struct {
        const char* name;
        test::FakeResponse response;
        QString error;
        std::optional<int> status;
        std::optional<QString> providerCode;
    } cases[] = {
        {"declined", test::answer(401, R"({"error": {"code": "invalid-token"}})"),
         "The account or requested permission was declined. Check Connections.", 401, "invalid-token"},
        {"forbidden", test::answer(403), "The account or requested permission was declined. Check Connections.", 403,
         std::nullopt},
        {"rate limited", test::answer(429), "The platform reached a rate limit. Wait before retrying.", 429, std::nullopt},
        {"a redirect", test::answer(302, {}, {{"Location", "https://elsewhere.example/"}}),
         "The social service returned HTTP 302.", 302, std::nullopt},
        {"not JSON", test::answer(200, "<html>"), "The service returned an unreadable response.", std::nullopt, std::nullopt},
        {"a bare value", test::answer(200, "42"), "The service returned an unreadable response.", std::nullopt,
         std::nullopt},
        {"dropped", test::FakeResponse{.fault = test::Fault::dropConnection}, "Couldn\u2019t reach the social service.",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Setting a route again has to replace the earlier answer, as the same two paths are used
        // for every case.
        for (const bool apify : {false, true}) {
            if (apify)
                answerApify("apify~instagram-hashtag-scraper", c.response);
            else
                server.on("GET", "/2/tweets/search/recent", [response = c.response](const test::RecordedRequest&) {
                    return response;
                });
            try {
                search(apify ? ResearchPlatform::instagram : ResearchPlatform::x, "q");
                // Does not throw, so the remaining cases still run. An exception of another type
                // is not caught below and ends the test as a failure.
                ADD_FAILURE() << c.name << " did not fail";
            } catch (const SocialRequestError& error) {
                EXPECT_EQ(error.errorDescription(), c.error) << c.name << (apify ? " (Apify)" : " (X)");
                EXPECT_EQ(error.statusCode(), c.status) << c.name;
                EXPECT_EQ(error.providerCode(), c.providerCode) << c.name;
                EXPECT_FALSE(error.uncertain()) << c.name;
            }
        }
    }
    // The readers' own refusals of an answer that is JSON but not a search result.
    server.on("GET", "/2/tweets/search/recent", [](const test::RecordedRequest&) { return test::answer(200); });
    EXPECT_EQ(test::errorOf([&] { search(ResearchPlatform::x, "q"); }), "X returned an unreadable search result.");
    // An error body under status 200 passes the transport and is refused by apifyItems for having
    // no list. Under 401, as in the first case, the transport's own sentence comes first.
    answerApify("apify~instagram-hashtag-scraper", test::answer(200, R"({"error": {"type": "actor-not-found"}})"));
    EXPECT_EQ(test::errorOf([&] { search(ResearchPlatform::instagram, "q"); }),
              "Apify couldn\u2019t return search posts. Check the actor and its API access.");
    // A JSON array is accepted from Apify only.
    server.on("GET", "/2/tweets/search/recent", [](const test::RecordedRequest&) { return test::answer(200, "[]"); });
    // The sentence is the transport's and not the X reader's, so the array is turned away before
    // xSearchItems sees it.
    EXPECT_EQ(test::errorOf([&] { search(ResearchPlatform::x, "q"); }), "The service returned an unreadable response.");
}
