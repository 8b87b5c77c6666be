// Asking the platforms who holds a session, and checking a saved account against the answer.
#include "AccountsFixture.h"

#include "accounts/AccountIdentity.h"
#include "support/ErrorText.h"

using namespace quillmere;
using namespace quillmere::test;
using accounts::identify;
using accounts::identityFromAnswer;

namespace {

// The empty members are, in order, the refresh token, the managed ticket and the scopes, so a test
// using this session can rely on the access token alone.
ManagedSocialSession sessionUntil(qint64 expiresAt) { return {"token-abc", std::nullopt, std::nullopt, expiresAt, std::nullopt}; }

} // namespace

// Feeds parsed answers straight to the reader, with no network. The rows pin the fallbacks: a
// missing name becomes "Connected account", and X, LinkedIn and Instagram fill a missing name or
// username from the other one. On Instagram a null user_id is refused even when id is present,
// while an absent user_id falls back to id. An absent account type passes, but a lower-case
// "business" does not.
TEST(AccountIdentity, AnswersAreReadTheWayEachPlatformGivesThem)
{
    const QString notIdentified = "The platform did not identify this account.";
    const QString notBusiness = "Instagram publishing requires a Business or Creator account.";
    // Names are cut to 300 characters, so 400 come back as 300. An id is not cut: 300 digits pass
    // and 301 are refused, since a shortened id would name another account.
    const QString longName = QString(400, 'n');
    const struct {
        SocialPlatform platform;
        QByteArray answer;
        QString id, name, username, error;
    } cases[] = {
        {SocialPlatform::x, R"({"data": {"id": "2244", "name": "Ada", "username": "ada"}})", "2244", "Ada", "ada", {}},
        {SocialPlatform::linkedin, R"({"sub": "782bbtaQ", "name": "Ada Quill"})", "782bbtaQ", "Ada Quill", "Ada Quill", {}},
        {SocialPlatform::linkedin, R"({"name": "Ada Quill"})", {}, {}, {}, notIdentified},
        {SocialPlatform::reddit, R"({"id": 12345})", "12345", "Connected account", "", {}},
        {SocialPlatform::reddit, R"({"id": "a/b"})", {}, {}, {}, notIdentified},
        // A number that is not a whole number a double holds exactly is no id (never "0").
        {SocialPlatform::reddit, R"({"id": 1.5})", {}, {}, {}, notIdentified},
        {SocialPlatform::reddit, R"({"id": 1e30})", {}, {}, {}, notIdentified},
        {SocialPlatform::reddit, R"({"id": 9007199254740993})", {}, {}, {}, notIdentified},
        {SocialPlatform::reddit, R"({"id": 9007199254740991})", "9007199254740991", "Connected account", "", {}},
        {SocialPlatform::reddit, "{\"id\": \"" + QByteArray(300, '7') + "\"}", QString(300, '7'), "Connected account", "", {}},
        {SocialPlatform::reddit, "{\"id\": \"" + QByteArray(301, '7') + "\"}", {}, {}, {}, notIdentified},
        {SocialPlatform::instagram, R"({"user_id": "17", "username": "ada", "account_type": "MEDIA_CREATOR"})", "17", "ada", "ada", {}},
        {SocialPlatform::instagram, R"({"user_id": null, "id": "17", "account_type": "BUSINESS"})", {}, {}, {}, notIdentified},
        {SocialPlatform::instagram, R"({"id": "17"})", "17", "Connected account", "", {}},
        {SocialPlatform::instagram, R"({"user_id": "17", "account_type": "PERSONAL"})", {}, {}, {}, notBusiness},
        {SocialPlatform::instagram, R"({"user_id": "17", "account_type": "business"})", {}, {}, {}, notBusiness},
        {SocialPlatform::tiktok, R"({"data": {"user": {"open_id": "-0Q1", "display_name": "Ada"}}})", "-0Q1", "Ada", "", {}},
        {SocialPlatform::tiktok, R"({"data": {}})", {}, {}, {}, notIdentified},
        {SocialPlatform::x, "{\"data\": {\"id\": \"1\", \"name\": \"" + longName.toUtf8() + "\"}}", "1", QString(300, 'n'), QString(300, 'n'), {}},
    };
    for (const auto& c : cases) {
        // Some answers run past 300 bytes, so the trace shows just their start.
        SCOPED_TRACE(c.answer.left(120).toStdString());
        std::optional<ManagedSocialAccount> account;
        const QString error = errorOf([&] { account = identityFromAnswer(c.platform, *json::parseObject(c.answer), sessionUntil(1)); });
        EXPECT_EQ(error, c.error);
        // A refused answer leaves the optional empty, and the error text compared above is then
        // the whole result.
        if (account) {
            EXPECT_EQ(account->id, c.id);
            EXPECT_EQ(account->name, c.name);
            EXPECT_EQ(account->username, c.username);
            // The platform's answer alone does not settle these members, so they must stay unset.
            EXPECT_FALSE(account->ownApp || account->linkedInPages || account->connectedAt);
        }
    }
}

// Each platform has its own fake service, so a request sent to the wrong address would not find
// the prepared answer.
TEST_F(AccountsTest, EachPlatformIsAskedAtItsOwnAddressWithTheSessionsToken)
{
    x.answer("GET", "/2/users/me", "users-me.json");
    linkedin.answer("GET", "/v2/userinfo", "userinfo.json");
    instagram.answer("GET", "/v25.0/me", "me.json");
    reddit.answer("GET", "/api/v1/me", "me.json");
    tiktok.answer("GET", "/v2/user/info/", "user-info.json");
    const struct {
        SocialPlatform platform;
        const FakeSocialService& fake;
        QString fields;
        QString id;
    } cases[] = {
        {SocialPlatform::x, x, {}, "2244994945"},
        {SocialPlatform::linkedin, linkedin, {}, "782bbtaQ"},
        {SocialPlatform::instagram, instagram, "user_id,username,account_type", "17841400000000001"},
        {SocialPlatform::reddit, reddit, {}, "1abc2d"},
        {SocialPlatform::tiktok, tiktok, "open_id,display_name,avatar_url", "-000Q1u2i3l4l5m6e7r8e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.platform).toStdString());
        const ManagedSocialAccount account =
            await(identify(SocialTransport(http), c.platform, sessionUntil(in(3600)), std::chrono::seconds(45)));
        EXPECT_EQ(account.id, c.id);
        // The last request on this platform's fake is the one just made.
        const RecordedRequest request = c.fake.requests().back();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("authorization"), "Bearer token-abc");
        // queryItemValue gives an empty string for a missing item, so the rows with empty fields
        // expect no field list in the query.
        EXPECT_EQ(request.query.queryItemValue("fields"), c.fields);
    }
    EXPECT_EQ(reddit.requests().back().header("user-agent"),
              "desktop:com.dunmarrow.quillmere:v1.0 (Quillmere; https://quillmere.app)");

    // Replaces the good TikTok answer from above on the same route, so the 401 is what the next
    // call meets. The user sees a fixed sentence instead of the platform's own error.
    tiktok.answer("GET", "/v2/user/info/", "token-invalid.json", 401);
    const QString declined = errorOf([&] {
        await(identify(SocialTransport(http), SocialPlatform::tiktok, sessionUntil(in(3600)), std::chrono::seconds(45)));
    });
    EXPECT_EQ(declined, QStringLiteral("The account or requested permission was declined. Check Connections."));
}

// Goes through an expired session, a matching account and a different one, using the same LinkedIn
// answer throughout.
TEST_F(AccountsTest, VerifyingASavedAccountNeverRefreshesAndNoticesAnotherAccount)
{
    linkedin.answer("GET", "/v2/userinfo", "userinfo.json");
    // An expiry equal to the current time already counts as expired. The check then stops before
    // any request to LinkedIn, and asks for a reconnect instead of renewing the token.
    ManagedSocialAccount saved = managedAccount("782bbtaQ", nowMs());
    EXPECT_EQ(errorOf([&] { await(accounts::verifyIdentity(SocialTransport(http), clock, SocialPlatform::linkedin, saved)); }),
              QStringLiteral("This session has expired. Reconnect LinkedIn before testing again."));
    EXPECT_TRUE(linkedin.requests().empty());

    saved.session.expiresAt = in(3600);
    const auto profile = await(accounts::verifyIdentity(SocialTransport(http), clock, SocialPlatform::linkedin, saved));
    // LinkedIn's answer has no separate username, so the name stands in both places.
    EXPECT_EQ(profile, (accounts::SocialProfile{"782bbtaQ", "Ada Quill", "Ada Quill", false}));
    // The service still answers 782bbtaQ, so changing the saved id is enough to make the two
    // differ.
    saved.id = "someone-else";
    EXPECT_EQ(errorOf([&] { await(accounts::verifyIdentity(SocialTransport(http), clock, SocialPlatform::linkedin, saved)); }),
              QStringLiteral("The platform returned a different account. Reconnect LinkedIn."));
}
