/*
 * Sends one request per social client to a fake of its provider and checks both the answer and
 * what the fake recorded. The client only builds the URL; SocialTransport sends it through an
 * HttpClient made from the fake's endpoints, and the fake replies with the fixture registered for
 * that method and path. The table test reads one known field out of the fixture to prove the right
 * one came back. The second test registers a fixture with a failing status and expects the
 * transport to throw.
 */
#include "social/instagram/InstagramClient.h"
#include "social/linkedin/LinkedInClient.h"
#include "social/reddit/RedditClient.h"
#include "social/tiktok/TikTokClient.h"
#include "social/x/XClient.h"

#include "support/TestSupport.h"
#include "support/fakes/FakeInstagramService.h"
#include "support/fakes/FakeLinkedInService.h"
#include "support/fakes/FakeRedditService.h"
#include "support/fakes/FakeTikTokService.h"
#include "support/fakes/FakeXService.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quillmere;
using namespace quillmere::social;

namespace {

// Each provider's fake plays the real host of its client's base address and answers from its
// own fixture; the client's transport reaches it through the host map alone.
TEST(SocialProviderFakes, EachProviderAnswersItsClientFromItsFixture)
{
    // The table below holds the fakes by reference, so they are declared before it and outlive it.
    test::FakeXService x;
    test::FakeLinkedInService linkedIn;
    test::FakeInstagramService instagram;
    test::FakeRedditService reddit;
    test::FakeTikTokService tiktok;
    const struct {
        test::FakeSocialService& fake;
        SocialPlatform platform;
        // A function rather than a finished URL, because a client needs a transport and that
        // exists only inside the loop, once the fake's endpoints are known.
        std::function<QUrl(const SocialTransport&)> address;
        QString path;
        QString fixture;
        std::function<QString(const QJsonObject&)> read;
        QString expected;
    } cases[] = {
        {x, SocialPlatform::x, [](const SocialTransport& t) { return XClient(t).address("/2/tweets/1790000000000000001"); },
         "/2/tweets/1790000000000000001", "post-lookup.json",
         [](const QJsonObject& v) { return v["includes"]["users"][0]["username"].toString(); }, "harbourmaster"},
        {linkedIn, SocialPlatform::linkedin, [](const SocialTransport& t) { return LinkedInClient(t).address("/v2/userinfo"); }, "/v2/userinfo",
         "userinfo.json", [](const QJsonObject& v) { return v["sub"].toString(); }, "782bbtaQ"},
        {instagram, SocialPlatform::instagram,
         [](const SocialTransport& t) {
             // The query is given apart from the path: the fixture is registered under the path
             // alone.
             return InstagramClient(t).address("/v25.0/me", QUrlQuery("fields=user_id,username,account_type"));
         },
         "/v25.0/me", "me.json", [](const QJsonObject& v) { return v["account_type"].toString(); }, "BUSINESS"},
        {reddit, SocialPlatform::reddit, [](const SocialTransport& t) { return RedditClient(t).address("/api/v1/me"); }, "/api/v1/me", "me.json",
         [](const QJsonObject& v) { return v["name"].toString(); }, "ada_quill"},
        {tiktok, SocialPlatform::tiktok,
         [](const SocialTransport& t) {
             return TikTokClient(t).address("/v2/user/info/", QUrlQuery("fields=open_id,display_name,avatar_url"));
         },
         "/v2/user/info/", "user-info.json", [](const QJsonObject& v) { return v["data"]["user"]["display_name"].toString(); },
         "Ada Quill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fake.host().toStdString());
        c.fake.answer("GET", c.path, c.fixture);
        HttpClient client(c.fake.endpoints());
        const SocialTransport transport(client);
        SocialRequest request;
        request.url = c.address(transport);
        request.token = QStringLiteral("access-token");
        // The platform has to own the host of the address, or the transport refuses to send the
        // token.
        request.platform = c.platform;
        const SocialResponse answer = test::await(transport.request(request));
        EXPECT_EQ(c.read(answer.value), c.expected);

        const auto requests = c.fake.requests();
        // Stops the test here if nothing was recorded, since front() on an empty list is
        // undefined.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests.front().method, "GET");
        EXPECT_EQ(requests.front().path, c.path);
        EXPECT_EQ(requests.front().query.toString(), request.url.query());
        // The request still names the provider's real host, although the connection went to the
        // fake.
        EXPECT_EQ(requests.front().header("host"), c.fake.host());
        EXPECT_EQ(requests.front().header("authorization"), "Bearer access-token");
    }
}

TEST(SocialProviderFakes, AFixtureCanBeAFailingAnswer)
{
    test::FakeTikTokService tiktok;
    tiktok.answer("GET", "/v2/user/info/", "token-invalid.json", 401);
    HttpClient client(tiktok.endpoints());
    SocialRequest request;
    request.url = TikTokClient(SocialTransport(client)).address("/v2/user/info/");
    try {
        test::await(SocialTransport(client).request(request));
        // Without this line a call that wrongly succeeds would let the test pass.
        ADD_FAILURE() << "the refused token was taken";
    } catch (const SocialRequestError& error) {
        EXPECT_EQ(error.statusCode(), 401);
        // The status was set by the test, but this code can come only from the fixture's body.
        EXPECT_EQ(error.providerCode(), "access_token_invalid");
    }
}

} // namespace
