/*
 * Tests fetchXPost and the client's lookUpPost against a fake X service, over real HTTP exchanges.
 * A test registers an answer, awaits a lookup to its end, then checks the returned post or the
 * error's sentence and codes. It also reads what the server recorded, since some rules are about
 * requests that must not be sent at all: a bad link, a missing token, an oversized id or a
 * cancelled lookup has to stop before the network.
 */
#include "social/x/XPostLookup.h"

#include "platform/http/HttpClient.h"
#include "support/ErrorText.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeXService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::social;

namespace {

// The members depend on their order: the client is built from the server's endpoints, so the
// server must be declared first, and it is then destroyed last.
class XPostLookupTest : public ::testing::Test {
protected:
    XPost fetch(const QString& link, std::optional<QString> token = QString("secret-token"), CancellationToken cancellation = {})
    {
        // The token reader is a coroutine lambda, whose captures live in the lambda and not in the
        // coroutine's frame. The named local keeps them alive until await has finished the lookup.
        // Passing std::nullopt as the token plays an account with nothing to sign in with.
        XReadToken readToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
        return test::await(fetchXPost(link, social::XClient(SocialTransport(client)), readToken, cancellation));
    }
    // The route is fixed to post 123, so links in tests that use this must carry that id. The
    // failure table calls it once per case and relies on the latest answer replacing the one
    // before.
    void answer(int status, const QByteArray& body)
    {
        server.on("GET", "/2/tweets/123", [status, body](const test::RecordedRequest&) {
            test::FakeResponse response;
            response.status = status;
            response.body = body;
            return response;
        });
    }
    static QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

    test::FakeXService server;
    HttpClient client{server.endpoints()};
};

} // namespace

TEST_F(XPostLookupTest, ReadsTheLongTextAndTheAuthor)
{
    // The matching user stands second in the list, so an implementation that took the first user
    // would report "other". The long note text must likewise win over the shortened "Cut…".
    answer(200, json({{"data", QJsonObject{{"id", "123"}, {"text", "Cut…"}, {"author_id", "9"},
                                           {"note_tweet", QJsonObject{{"text", QString(20'000, 'n')}}}}},
                      {"includes", QJsonObject{{"users", QJsonArray{QJsonObject{{"id", "8"}, {"username", "other"}},
                                                                    QJsonObject{{"id", "9"}, {"username", "writer"}}}}}}}));
    const XPost post = fetch("https://mobile.twitter.com/writer/status/123?s=20");
    // The service sends 20,000 letters and 12,500 come back: the lookup caps long text.
    EXPECT_EQ(post.text, QString(12'500, 'n'));
    EXPECT_EQ(post.author, "writer");
    // The address is rebuilt from the id, so the mobile host, the user name and the "s=20" query
    // of the entered link are gone.
    EXPECT_EQ(post.url, "https://x.com/i/web/status/123");

    const auto requests = server.requests();
    // Asserted and not just expected, because front() on an empty list would be undefined.
    ASSERT_EQ(requests.size(), 1u);
    const QUrlQuery& query = requests.front().query;
    EXPECT_EQ(query.queryItemValue("tweet.fields"), "author_id,note_tweet");
    EXPECT_EQ(query.queryItemValue("expansions"), "author_id");
    EXPECT_EQ(query.queryItemValue("user.fields"), "username");
    EXPECT_EQ(requests.front().header("authorization"), "Bearer secret-token");
    // The connection went to the local server, yet the request still names the real host.
    EXPECT_EQ(requests.front().header("host"), "api.x.com");
}

TEST_F(XPostLookupTest, AuthorNeedsBothIds)
{
    // A post without an author id never takes a user that has no id either.
    answer(200, json({{"data", QJsonObject{{"id", "123"}, {"text", "Hello"}}},
                      {"includes", QJsonObject{{"users", QJsonArray{QJsonObject{{"username", "stranger"}}}}}}}));
    EXPECT_EQ(fetch("https://x.com/i/web/status/123"), (XPost{"Hello", "", "https://x.com/i/web/status/123"}));
}

TEST_F(XPostLookupTest, FailuresNameTheirCause)
{
    EXPECT_EQ(test::errorOf([&] { fetch("http://x.com/a/status/123"); }), "Enter a valid X post link.");
    // The link is valid here, so the missing token alone causes the failure.
    EXPECT_EQ(test::errorOf([&] { fetch("https://x.com/a/status/123", std::nullopt); }),
              "Connect X, add an X bearer token in Settings, or paste the post text.");
    // Covers both calls above; neither may have reached the server.
    EXPECT_TRUE(server.requests().empty());

    // A status code is expected just for answers outside the 200 range; an answer of 200 with an
    // unusable body has none. The provider code comes from the JSON error body, so the empty 429
    // and the plain "oops" give none. In the fifth case the service answers with post 124 although
    // 123 was asked for, which must count as no post.
    const struct {
        int status;
        QByteArray body;
        QString error;
        std::optional<int> statusCode;
        std::optional<QString> providerCode;
    } cases[] = {
        {401, R"({"error":{"code":"unauthorized"}})", "The account or requested permission was declined. Check Connections.",
         401, "unauthorized"},
        {429, "", "The platform reached a rate limit. Wait before retrying.", 429, std::nullopt},
        {500, "oops", "The social service returned HTTP 500.", 500, std::nullopt},
        {200, "not json", "The service returned an unreadable response.", std::nullopt, std::nullopt},
        {200, R"({"data":{"id":"124","text":"Other"}})", "X couldn\u2019t return this post. Paste its text instead.",
         std::nullopt, std::nullopt},
        {200, R"({"data":{"id":"123","text":""}})", "X couldn\u2019t return this post. Paste its text instead.",
         std::nullopt, std::nullopt},
        {200, "", "X couldn\u2019t return this post. Paste its text instead.", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body);
        try {
            fetch("https://x.com/a/status/123");
            // ADD_FAILURE records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "the lookup did not fail";
        } catch (const SocialRequestError& error) {
            EXPECT_EQ(error.errorDescription(), c.error);
            EXPECT_EQ(error.statusCode(), c.statusCode);
            EXPECT_EQ(error.providerCode(), c.providerCode);
            EXPECT_FALSE(error.uncertain());
        } catch (const WorkspaceError& error) {
            // This branch accepts an error that has no HTTP details, so a case that expects a
            // status code must not end up here.
            EXPECT_EQ(error.errorDescription(), c.error);
            EXPECT_FALSE(c.statusCode);
        }
    }
}

TEST_F(XPostLookupTest, AnIdLongerThanNineteenDigitsNeverReachesX)
{
    // The bearer token must not travel with a path X could never answer: the link is refused first.
    for (const QString& id : {QString(20, '1'), QString("1234567890123456789012345")}) {
        // Each id is tried twice, through the link and straight at the client, because both ways
        // in have to refuse it on their own.
        EXPECT_EQ(test::errorOf([&] { fetch("https://x.com/writer/status/" + id); }), "Enter a valid X post link.") << id.size();
        EXPECT_EQ(test::errorOf([&] { test::await(social::XClient(SocialTransport(client)).lookUpPost(id, "secret-token")); }),
                  "Enter a valid X post link.")
            << id.size();
    }
    // Put into the request path, this id would climb out of the tweets folder and address another
    // resource, so digits alone are accepted.
    EXPECT_EQ(test::errorOf([&] { test::await(social::XClient(SocialTransport(client)).lookUpPost("12/../users", "secret-token")); }),
              "Enter a valid X post link.");
    EXPECT_TRUE(server.requests().empty());

    // The longest id allowed. Nineteen nines exceed the largest signed 64-bit number,
    // 9223372036854775807, so this also fails if ids are ever parsed into one.
    const QString longest(19, '9');
    server.on("GET", "/2/tweets/" + longest, [longest](const test::RecordedRequest&) {
        test::FakeResponse response;
        response.body = QJsonDocument(QJsonObject{{"data", QJsonObject{{"id", longest}, {"text", "Nineteen"}}}}).toJson();
        return response;
    });
    EXPECT_EQ(fetch("https://x.com/writer/status/" + longest).text, "Nineteen");
    // The refused lookups above sent nothing, so the single request is this one.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().path, "/2/tweets/" + longest);
}

TEST_F(XPostLookupTest, ReadsAPostThatTheFakeXServiceAnswersFromItsFixture)
{
    server.answerPostLookup("1790000000000000001", "post-lookup.json");
    // One link covers several accepted variants: the www host, the older domain, "statuses" for
    // "status", and a trailing photo path.
    const XPost post = fetch("https://www.twitter.com/harbourmaster/statuses/1790000000000000001/photo/1");
    EXPECT_TRUE(post.text.startsWith("The harbour lights went out at nine"));
    EXPECT_TRUE(post.text.endsWith("came out of the fog.")) << "the long text, not the cut one";
    EXPECT_EQ(post.author, "harbourmaster");
    EXPECT_EQ(post.url, "https://x.com/i/web/status/1790000000000000001");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().path, "/2/tweets/1790000000000000001");

    // The studio's cancellation reaches the exchange: a lookup cancelled before it goes out sends nothing.
    CancellationToken cancelled;
    // Cancelled before the lookup starts, so the outcome doesn't depend on timing.
    cancelled.cancel();
    try {
        fetch("https://x.com/harbourmaster/status/1790000000000000001", QString("secret-token"), cancelled);
        ADD_FAILURE() << "a cancelled lookup went ahead";
    } catch (const SocialRequestError& error) {
        EXPECT_EQ(error.cause(), SocialRequestError::Cause::cancelled);
        EXPECT_FALSE(error.uncertain());
    }
    // Still the one request of the first lookup in this test.
    EXPECT_EQ(server.requests().size(), 1u);
}
