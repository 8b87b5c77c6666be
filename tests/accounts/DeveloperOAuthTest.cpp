/*
 * Checks sign-in through a developer app the user configures, from saved settings to a finished
 * session. A configuration is validated when an attempt is built; the attempt then supplies the
 * authorization address, takes the code out of the return address and trades it for a session
 * whose expiry counts from a given time. The plain tests cover these steps one by one without a
 * network, while the fixture runs the whole exchange against fake services that record what they
 * were sent. State and verifier belong to one attempt, so a return address has to be built from
 * the same object that later reads it.
 */
#include "accounts/oauth/DeveloperOAuth.h"
#include "accounts/oauth/SignInValues.h"
#include "base/Json.h"
#include "platform/http/HttpClient.h"
#include "providers/ProviderKey.h"
#include "support/ErrorText.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeInstagramService.h"
#include "support/fakes/FakeLinkedInService.h"
#include "support/fakes/FakeRedditService.h"
#include "support/fakes/FakeTikTokService.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/FakeXService.h"
#include "support/fakes/MemorySecretStore.h"

#include <QJsonArray>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// These four sentences are compared whole, curly apostrophes included, so rewording one in the
// product code means changing it here too.
const QString invalidApp = QStringLiteral("Enter the developer app’s client ID and required secret.");
const QString anotherSession = QStringLiteral("The sign-in return belongs to another session.");
const QString unexpected = QStringLiteral("Unexpected sign-in return address.");
const QString badCode = QStringLiteral("The provider didn’t return a valid authorization code.");

// The defaults carry a secret because LinkedIn, Instagram and TikTok refuse a configuration
// without one; plain app() is therefore valid wherever a test only needs some working app.
DeveloperOAuthConfiguration app(QString id = "client-1", QString secret = "secret-1", bool pages = false)
{
    return {std::move(id), std::move(secret), pages};
}

// Reads the query in its encoded form, so an escaped ampersand inside a value isn't taken for the
// start of the next field. Checks on values with reserved characters then ask for FullyDecoded.
QUrlQuery queryOf(const QUrl& url)
{
    return QUrlQuery(url.query(QUrl::FullyEncoded));
}

// The form fields of a recorded token request.
QUrlQuery formOf(const test::RecordedRequest& request)
{
    return QUrlQuery(QString::fromLatin1(request.body));
}

// A fixed moment in UTC, so expiry times can be compared to the millisecond. It is passed straight
// to parseToken and also starts the fixture's fake clock.
const auto now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());

} // namespace

// The limits are tested on both sides: an ID of 300 characters passes and 301 fails, a secret of
// 4096 passes and 4097 fails. X and Reddit accept an empty secret, the other three don't. Tabs,
// line breaks and invisible format characters are refused, in the ID as in the secret.
TEST(DeveloperOAuthTest, ConfigurationRules)
{
    const struct {
        SocialPlatform platform;
        QString id;
        QString secret;
        bool valid;
    } cases[] = {
        {SocialPlatform::x, QString(300, 'i'), "", true},
        {SocialPlatform::x, QString(301, 'i'), "", false},
        {SocialPlatform::x, "", "", false},
        {SocialPlatform::reddit, "id", "", true},
        {SocialPlatform::linkedin, "id", "", false},
        {SocialPlatform::instagram, "id", "", false},
        {SocialPlatform::tiktok, "id", "", false},
        {SocialPlatform::tiktok, "id", QString(4096, 's'), true},
        {SocialPlatform::tiktok, "id", QString(4097, 's'), false},
        {SocialPlatform::x, QString(150, u'é'), "", true}, // 300 bytes
        {SocialPlatform::x, "id\t", "", false},
        {SocialPlatform::linkedin, "id", "sec\nret", false},
        {SocialPlatform::x, QStringLiteral("id\u200B"), "", false}, // a zero-width format character
    };
    for (const auto& c : cases) {
        // errorOf gives an empty string when nothing is thrown, so one comparison covers both the
        // accepted and the refused rows.
        const QString error = test::errorOf([&] { app(c.id, c.secret).validate(c.platform); });
        EXPECT_EQ(error, c.valid ? QString() : invalidApp) << rawValue(c.platform).toStdString() << " " << c.id.left(8).toStdString();
    }
    // A refused configuration never makes an attempt.
    EXPECT_EQ(test::errorOf([] { DeveloperOAuth(SocialPlatform::linkedin, app("id", "")); }), invalidApp);
}

TEST(DeveloperOAuthTest, SettingsLiveOnlyInTheKeyring)
{
    MemorySecretStore store;
    // An entry that was never written reads as no value, not as an error. That is how an app not
    // yet configured differs from a damaged entry or a failing keyring, both checked below.
    EXPECT_EQ(test::await(developer_app_keyring::read(store, SocialPlatform::reddit)), std::nullopt);
    test::await(developer_app_keyring::write(store, SocialPlatform::reddit, app("id", "s3cret", true)));
    EXPECT_EQ(test::await(developer_app_keyring::read(store, SocialPlatform::reddit)), app("id", "s3cret", true));
    // Pins the stored form itself: the entry name is "developer-" plus the platform key, and the
    // JSON has these three key names. Renaming one would make settings that are already saved
    // unreadable.
    EXPECT_EQ(test::await(store.read(social_account_keychain::service, "developer-reddit")),
              QByteArray(R"({"clientID":"id","clientSecret":"s3cret","linkedInPages":true})"));

    // Every key is required when reading.
    test::await(store.write(social_account_keychain::service, "developer-x", R"({"clientID":"id","clientSecret":""})"));
    // The entry written above lacks linkedInPages. It is refused as a whole instead of the missing
    // flag being read as false.
    EXPECT_EQ(test::errorOf([&] { test::await(developer_app_keyring::read(store, SocialPlatform::x)); }),
              "The saved connection couldn’t be read. Configure it again.");

    // No keyring: one sentence, and nothing is written anywhere else.
    store.failWith(5);
    EXPECT_EQ(test::errorOf([&] { test::await(developer_app_keyring::write(store, SocialPlatform::tiktok, app())); }),
              providers::noKeyringSentence);
    // Reading must report the failure too. An empty result here would look like an app that was
    // never configured.
    EXPECT_EQ(test::errorOf([&] { test::await(developer_app_keyring::read(store, SocialPlatform::tiktok)); }),
              providers::noKeyringSentence);
}

TEST(DeveloperOAuthTest, PlatformFacts)
{
    // The loopback addresses are compared in full, since the port and path have to agree with what
    // callbackCode accepts and with the redirect_uri sent to the provider.
    EXPECT_EQ(developerCallback(SocialPlatform::x).toString(), "http://127.0.0.1:43821/oauth/x");
    EXPECT_EQ(developerCallback(SocialPlatform::reddit).toString(), "http://127.0.0.1:43821/oauth/reddit");
    EXPECT_EQ(developerCallback(SocialPlatform::tiktok).toString(), "http://127.0.0.1:43821/oauth/tiktok");
    // LinkedIn and Instagram share the relay page, which names no platform.
    EXPECT_EQ(developerCallback(SocialPlatform::linkedin).toString(), "https://quillmere.app/desktop-connect/");
    // As the shared page can't tell the two apart, the platform is named later, in the path of the
    // app-scheme address that callbackCode receives.
    EXPECT_EQ(developerCallback(SocialPlatform::instagram), developerCallback(SocialPlatform::linkedin));
}

TEST(DeveloperOAuthTest, AuthorizationAddressPerPlatform)
{
    // The ID holds a plus and an ampersand on purpose. Unescaped, the ampersand would end the
    // value, and the provider would see only "id+".
    const DeveloperOAuth x(SocialPlatform::x, app("id+&1", ""));
    const QUrl xURL = x.url();
    EXPECT_EQ(xURL.toString(QUrl::RemoveQuery), "https://x.com/i/oauth2/authorize");
    EXPECT_EQ(queryOf(xURL).queryItemValue("client_id", QUrl::FullyDecoded), "id+&1");
    EXPECT_EQ(queryOf(xURL).queryItemValue("state", QUrl::FullyDecoded), x.state());
    EXPECT_EQ(queryOf(xURL).queryItemValue("code_challenge"), oauth::challenge(x.verifier()));
    // A SHA-256 digest is 32 bytes, or 256 bits; at 6 bits a character, unpadded base64url needs
    // 43 characters.
    EXPECT_EQ(queryOf(xURL).queryItemValue("code_challenge").size(), 43);
    EXPECT_EQ(queryOf(xURL).queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(queryOf(xURL).queryItemValue("redirect_uri", QUrl::FullyDecoded), "http://127.0.0.1:43821/oauth/x");
    EXPECT_EQ(queryOf(xURL).queryItemValue("scope", QUrl::FullyDecoded),
              "tweet.read tweet.write users.read media.write offline.access");
    // The state is the platform key, a dot and 43 drawn characters: for X, 2 + 43 = 45.
    EXPECT_TRUE(x.state().startsWith("x.") && x.state().size() == 45);
    // PKCE allows a verifier of 43 to 128 characters, so 86 is well within range.
    EXPECT_EQ(x.verifier().size(), 86);

    const DeveloperOAuth tiktok(SocialPlatform::tiktok, app());
    const QUrlQuery tiktokQuery = queryOf(tiktok.url());
    EXPECT_EQ(tiktok.url().host(), "www.tiktok.com");
    // TikTok's form of the request differs in three ways: the app is named by client_key, the
    // challenge is written in hex, and the scopes are joined by commas.
    EXPECT_EQ(tiktokQuery.queryItemValue("client_key"), "client-1");
    EXPECT_FALSE(tiktokQuery.hasQueryItem("client_id"));
    EXPECT_EQ(tiktokQuery.queryItemValue("code_challenge"), oauth::hexChallenge(tiktok.verifier()));
    // The same 32-byte digest takes two hex digits a byte, hence 64 characters instead of 43.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(tiktokQuery.queryItemValue("code_challenge")).hasMatch());
    EXPECT_EQ(tiktokQuery.queryItemValue("scope", QUrl::FullyDecoded), "user.info.basic,video.publish");

    const QUrlQuery linkedIn = queryOf(DeveloperOAuth(SocialPlatform::linkedin, app()).url());
    // The pages flag adds the two organization scopes after the three basic ones. The basic
    // request must stay without them, so that an app lacking page access isn't asked for it.
    const QUrlQuery linkedInPages = queryOf(DeveloperOAuth(SocialPlatform::linkedin, app("c", "s", true)).url());
    EXPECT_EQ(linkedIn.queryItemValue("scope", QUrl::FullyDecoded), "openid profile w_member_social");
    EXPECT_EQ(linkedInPages.queryItemValue("scope", QUrl::FullyDecoded),
              "openid profile w_member_social rw_organization_admin w_organization_social");
    EXPECT_FALSE(linkedIn.hasQueryItem("code_challenge"));

    const QUrl instagram = DeveloperOAuth(SocialPlatform::instagram, app()).url();
    EXPECT_EQ(instagram.toString(QUrl::RemoveQuery), "https://www.instagram.com/oauth/authorize");
    EXPECT_EQ(queryOf(instagram).queryItemValue("enable_fb_login"), "0");
    EXPECT_EQ(queryOf(instagram).queryItemValue("force_authentication"), "1");
    EXPECT_EQ(queryOf(instagram).queryItemValue("redirect_uri", QUrl::FullyDecoded), "https://quillmere.app/desktop-connect/");

    const QUrlQuery reddit = queryOf(DeveloperOAuth(SocialPlatform::reddit, app()).url());
    // Reddit hands out a refresh token only for a permanent grant; without this the connection
    // would end with its first access token.
    EXPECT_EQ(reddit.queryItemValue("duration"), "permanent");
    EXPECT_EQ(reddit.queryItemValue("scope", QUrl::FullyDecoded), "identity submit read");

    // Every attempt draws its own values.
    const DeveloperOAuth again(SocialPlatform::x, app("id+&1", ""));
    // Both attempts use the same configuration, so a difference can only come from the draw. With
    // a repeated state, the return of an earlier attempt would pass as this one's.
    EXPECT_NE(again.state(), x.state());
    EXPECT_NE(again.verifier(), x.verifier());
}

// Each group of rows stands for one kind of refusal. An address with neither state nor code gets
// the session sentence, so the state is judged before the code. Length is limited twice: a code of
// 8,000 characters passes and 8,001 is a bad code, but with 12,000 the address is already turned
// away as not belonging to this attempt. Duplicate parameters are refused even when both copies
// agree.
TEST(DeveloperOAuthTest, ReturnAddressChecks)
{
    const DeveloperOAuth x(SocialPlatform::x, app("id", ""));
    const DeveloperOAuth linkedIn(SocialPlatform::linkedin, app());
    const QString xs = x.state();
    const QString ls = linkedIn.state();
    const struct {
        // A reference, so the attempts must outlive the table. Their states are drawn at
        // construction, which is why the addresses are put together at run time.
        const DeveloperOAuth& attempt;
        QString address;
        QString expected; // the code, or the error sentence
    } cases[] = {
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code=abc&scope=ignored", "abc"},
        {linkedIn, "quillmere://oauth/linkedin?code=c%2B1&state=" + ls, "c+1"},
        // Not this attempt's return.
        {x, "http://127.0.0.1:43821/oauth/x?code=abc", anotherSession},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&state=" + xs + "&code=abc", anotherSession},
        {x, "http://127.0.0.1:43821/oauth/x?state&code=abc", anotherSession},
        {x, "http://127.0.0.1:43821/oauth/x?state=x.other&code=abc", anotherSession},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code=abc#frag", anotherSession},
        {x, "http://me@127.0.0.1:43821/oauth/x?state=" + xs + "&code=abc", anotherSession},
        {x, "http://127.0.0.1:43821/oauth/x", anotherSession},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code=" + QString(12'000, 'c'), anotherSession},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code=a b", anotherSession},
        // The right attempt at the wrong address.
        {x, "http://127.0.0.1:43822/oauth/x?state=" + xs + "&code=abc", unexpected},
        {x, "http://localhost:43821/oauth/x?state=" + xs + "&code=abc", unexpected},
        {x, "http://127.0.0.1/oauth/x?state=" + xs + "&code=abc", unexpected},
        {x, "http://127.0.0.1:43821/oauth/x/?state=" + xs + "&code=abc", unexpected},
        {x, "https://127.0.0.1:43821/oauth/x?state=" + xs + "&code=abc", unexpected},
        {linkedIn, "quillmere://OAUTH/linkedin?code=c&state=" + ls, unexpected},
        {linkedIn, "quillmere://oauth:1/linkedin?code=c&state=" + ls, unexpected},
        {linkedIn, "quillmere://oauth/instagram?code=c&state=" + ls, unexpected},
        // The code itself.
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs, badCode},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code=a&code=a", badCode},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code=", badCode},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code", badCode},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code=a%09b", badCode},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code=" + QString(8'000, 'c'), QString(8'000, 'c')},
        {x, "http://127.0.0.1:43821/oauth/x?state=" + xs + "&code=" + QString(8'001, 'c'), badCode},
    };
    for (const auto& c : cases) {
        QString result;
        // The code or the error sentence ends up in the same string, so a row that fails when it
        // should succeed, or the reverse, shows up as an ordinary mismatch.
        try {
            result = c.attempt.callbackCode(c.address);
        } catch (const WorkspaceError& error) {
            result = error.errorDescription();
        }
        // Cut to 120 characters, as some rows carry thousands.
        EXPECT_EQ(result, c.expected) << c.address.left(120).toStdString();
    }
}

TEST(DeveloperOAuthTest, AnErrorInTheReturnIsACancellation)
{
    const DeveloperOAuth reddit(SocialPlatform::reddit, app());
    // The address holds an error and a code together; the error must win, so no code is returned.
    const QString address = "http://127.0.0.1:43821/oauth/reddit?state=" + reddit.state() + "&error=access_denied&code=abc";
    EXPECT_THROW(reddit.callbackCode(address), SignInCancelled);
    // The state is still checked first.
    EXPECT_EQ(test::errorOf([&] { reddit.callbackCode("http://127.0.0.1:43821/oauth/reddit?state=reddit.x&error=e"); }),
              anotherSession);
}

TEST(DeveloperOAuthTest, ReadingATokenAnswer)
{
    // Stands for the session being refreshed. Its refresh token and scopes should survive an
    // answer that leaves them out, and give way to one that brings new ones.
    ManagedSocialSession old;
    old.accessToken = "old";
    old.refreshToken = "old-refresh";
    old.scopes = "old scopes";
    const qint64 at = now.toMSecsSinceEpoch();
    // Lifetimes arrive in seconds and expiry is kept in milliseconds, so 60 becomes at + 60'000. A
    // missing lifetime, or one sent as text, counts as an hour. 31'536'000 seconds, or 365 days,
    // is the longest accepted; zero and one second more are errors. A missing or non-text token
    // reads as a refusal by the platform, an empty one as an incomplete connection. When scope and
    // permissions both come, scope is used.
    const struct {
        QJsonObject answer;
        bool withOld;
        QString expected; // the error sentence, empty for a session
        // A year in milliseconds is 31'536'000'000, too large for 32 bits.
        qint64 expiresAt;
        std::optional<QString> refresh;
        std::optional<QString> scopes;
    } cases[] = {
        {{{"access_token", "a"}}, false, "", at + 3'600'000, std::nullopt, std::nullopt},
        {{{"access_token", "a"}, {"expires_in", "60"}}, false, "", at + 3'600'000, std::nullopt, std::nullopt},
        {{{"access_token", "a"}, {"expires_in", 31'536'000}}, false, "", at + 31'536'000'000, std::nullopt, std::nullopt},
        {{{"access_token", "a"}, {"expires_in", 0}}, false, "The platform returned an invalid token lifetime.", 0, {}, {}},
        {{{"access_token", "a"}, {"expires_in", 31'536'001}}, false, "The platform returned an invalid token lifetime.", 0, {}, {}},
        {{{"expires_in", 60}}, false, "The platform did not authorize the developer app.", 0, {}, {}},
        {{{"access_token", 5}}, false, "The platform did not authorize the developer app.", 0, {}, {}},
        {{{"access_token", ""}}, false, "The platform returned an incomplete connection. Connect again.", 0, {}, {}},
        // A refresh answer keeps what it does not repeat.
        {{{"access_token", "a"}, {"expires_in", 60}}, true, "", at + 60'000, "old-refresh", "old scopes"},
        {{{"access_token", "a"}, {"refresh_token", "new"}, {"permissions", "p1,p2"}}, true, "", at + 3'600'000, "new", "p1,p2"},
        {{{"access_token", "a"}, {"scope", "s"}, {"permissions", "p"}}, false, "", at + 3'600'000, std::nullopt, "s"},
        // Instagram's wrapped shape, and an empty wrapper that is passed over.
        {{{"data", QJsonArray{QJsonObject{{"access_token", "inner"}, {"expires_in", 10}}}}, {"access_token", "outer"}},
         false, "", at + 10'000, std::nullopt, std::nullopt},
        {{{"data", QJsonArray{}}, {"access_token", "outer"}}, false, "", at + 3'600'000, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            const ManagedSocialSession session = DeveloperOAuth::parseToken(c.answer, c.withOld ? std::optional(old) : std::nullopt, now);
            // Reached only when parsing succeeded, so a row that expects an error fails here
            // instead of passing unnoticed.
            EXPECT_EQ(c.expected, "") << json::write(c.answer).toStdString();
            // For the wrapped answer this also shows which token object was read: the inner one
            // lasts 10 seconds, while the outer one has no lifetime and would give an hour.
            EXPECT_EQ(session.expiresAt, c.expiresAt) << json::write(c.answer).toStdString();
            EXPECT_EQ(session.refreshToken, c.refresh) << json::write(c.answer).toStdString();
            EXPECT_EQ(session.scopes, c.scopes) << json::write(c.answer).toStdString();
            EXPECT_EQ(session.managedTicket, std::nullopt);
        } catch (const WorkspaceError& error) {
            EXPECT_EQ(error.errorDescription(), c.expected) << json::write(c.answer).toStdString();
        }
    }
}

// Runs complete exchanges. Each test sets up its own fake services and an HTTP client pointed at
// them, then checks both the session and the recorded requests.
class DeveloperOAuthExchangeTest : public ::testing::Test {
protected:
    // Waits for the whole exchange: the return address is checked first, then the token request
    // goes out. The fake clock stands at now, which makes the expiry exact.
    ManagedSocialSession exchange(const DeveloperOAuth& attempt, HttpClient& http, const QString& address)
    {
        return test::await(attempt.exchange(address, SocialTransport(http), clock));
    }
    // Builds a good return for the platforms that come back over loopback: X, Reddit and TikTok.
    // LinkedIn and Instagram return under the app's own scheme, so their tests write the address
    // themselves. The code is inserted without escaping and should hold only characters that need
    // none.
    static QString loopbackReturn(const DeveloperOAuth& attempt, const QString& code = "the-code")
    {
        return "http://127.0.0.1:43821/oauth/" + rawValue(attempt.platform()) + "?state=" + attempt.state() + "&code=" + code;
    }

    std::shared_ptr<test::FakeWallClock> clock = std::make_shared<test::FakeWallClock>(now);
};

TEST_F(DeveloperOAuthExchangeTest, XSendsBasicAuthenticationOnlyWithASecret)
{
    test::FakeXService fake;
    fake.answerToken("token-200.json");
    HttpClient http(fake.endpoints());
    for (const QString secret : {"", "s+cret"}) {
        const DeveloperOAuth attempt(SocialPlatform::x, app("id-1", secret));
        const ManagedSocialSession session = exchange(attempt, http, loopbackReturn(attempt));
        EXPECT_EQ(session.accessToken, "x-access-token");
        EXPECT_EQ(session.refreshToken, "x-refresh-token");
        EXPECT_EQ(session.expiresAt, now.toMSecsSinceEpoch() + 7'200'000);

        // The fake is shared by both rounds of the loop, so the last request is the one this round
        // sent.
        const test::RecordedRequest request = fake.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/2/oauth2/token");
        EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
        // The secret's plus goes into the Basic value as it is, before base64, and not
        // percent-encoded as it would be in a form.
        EXPECT_EQ(request.header("authorization"), secret.isEmpty() ? QByteArray() : "Basic " + QByteArray("id-1:s+cret").toBase64());
        // The comparison above can't tell a missing header from an empty one; this one can.
        EXPECT_EQ(request.hasHeader("authorization"), !secret.isEmpty());
        // Keys in order, values encoded completely.
        EXPECT_EQ(request.body, "client_id=id-1&code=the-code&code_verifier=" + attempt.verifier().toUtf8()
                                    + "&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A43821%2Foauth%2Fx");
    }
}

TEST_F(DeveloperOAuthExchangeTest, RedditNeverSendsTheSecret)
{
    test::FakeRedditWebsite fake;
    fake.answerToken("access-token-200.json");
    HttpClient http(fake.endpoints());
    const DeveloperOAuth attempt(SocialPlatform::reddit, app("rid", "saved-secret"));
    EXPECT_EQ(exchange(attempt, http, loopbackReturn(attempt)).accessToken, "reddit-access-token");
    const test::RecordedRequest request = fake.requests().back();
    EXPECT_EQ(request.path, "/api/v1/access_token");
    EXPECT_EQ(request.header("host"), "www.reddit.com");
    // The saved secret is left out even though the configuration has one: the part after the colon
    // is empty, which together with the body check below covers both places it could appear.
    EXPECT_EQ(request.header("authorization"), "Basic " + QByteArray("rid:").toBase64());
    EXPECT_EQ(request.header("user-agent"), "desktop:com.dunmarrow.quillmere:v1.0 (Quillmere; https://quillmere.app)");
    EXPECT_FALSE(request.body.contains("saved-secret"));
    EXPECT_FALSE(formOf(request).hasQueryItem("code_verifier"));
}

TEST_F(DeveloperOAuthExchangeTest, TikTokAndLinkedInSendTheSecretInTheForm)
{
    test::FakeTikTokService tiktok;
    test::FakeLinkedInWebsite linkedIn;
    tiktok.answerToken("oauth-token-200.json");
    linkedIn.answerToken("access-token-200.json");
    // One client serves both fakes, and each keeps its own list of requests, so neither platform's
    // checks can see the other's traffic.
    HttpClient http(test::FakeSocialService::endpointsOf({&tiktok, &linkedIn}));

    const DeveloperOAuth tiktokAttempt(SocialPlatform::tiktok, app("key-1", "tt-secret"));
    EXPECT_EQ(exchange(tiktokAttempt, http, loopbackReturn(tiktokAttempt)).scopes, "user.info.basic,video.publish");
    const QUrlQuery tiktokForm = formOf(tiktok.requests().back());
    EXPECT_EQ(tiktokForm.queryItemValue("client_key"), "key-1");
    EXPECT_FALSE(tiktokForm.hasQueryItem("client_id"));
    EXPECT_EQ(tiktokForm.queryItemValue("client_secret"), "tt-secret");
    // The token request carries the verifier itself; only the challenge sent earlier is in hex.
    EXPECT_EQ(tiktokForm.queryItemValue("code_verifier"), tiktokAttempt.verifier());
    EXPECT_FALSE(tiktok.requests().back().hasHeader("authorization"));

    const DeveloperOAuth linkedInAttempt(SocialPlatform::linkedin, app("li", "li-secret"));
    const QString back = "quillmere://oauth/linkedin?code=li-code&state=" + linkedInAttempt.state();
    EXPECT_EQ(exchange(linkedInAttempt, http, back).accessToken, "linkedin-access-token");
    const test::RecordedRequest request = linkedIn.requests().back();
    EXPECT_EQ(request.path, "/oauth/v2/accessToken");
    EXPECT_EQ(formOf(request).queryItemValue("client_secret"), "li-secret");
    // The code came back under the app's scheme, yet the request names the relay page: OAuth wants
    // the same redirect_uri here as in the authorization request.
    EXPECT_EQ(formOf(request).queryItemValue("redirect_uri", QUrl::FullyDecoded), "https://quillmere.app/desktop-connect/");
    EXPECT_FALSE(formOf(request).hasQueryItem("code_verifier"));
}

// Two requests in a row: the login service trades the code for a short-lived token, and the graph
// service trades that for the long-lived one. The session mixes both answers, with token and
// expiry from the second and scopes from the first.
TEST_F(DeveloperOAuthExchangeTest, InstagramKeepsOnlyTheLongLivedToken)
{
    test::FakeInstagramLogin login;
    test::FakeInstagramService graph;
    login.answerToken("access-token-200.json");
    graph.answerLongLivedToken("long-lived-token-200.json");
    HttpClient http(test::FakeSocialService::endpointsOf({&login, &graph}));
    const DeveloperOAuth attempt(SocialPlatform::instagram, app("ig", "ig+secret&"));
    const ManagedSocialSession session =
        exchange(attempt, http, "quillmere://oauth/instagram?code=ig-code&state=" + attempt.state());
    EXPECT_EQ(session.accessToken, "instagram-long-token");
    // The second answer's 5'183'944 seconds, a little under 60 days.
    EXPECT_EQ(session.expiresAt, now.toMSecsSinceEpoch() + 5'183'944'000);
    // The scopes come from the short-lived answer's permissions.
    EXPECT_EQ(session.scopes, "instagram_business_basic,instagram_business_content_publish");

    const test::RecordedRequest exchanged = graph.requests().back();
    EXPECT_EQ(exchanged.method, "GET");
    EXPECT_FALSE(exchanged.hasHeader("authorization"));
    EXPECT_EQ(exchanged.path, "/access_token");
    EXPECT_EQ(exchanged.query.queryItemValue("grant_type"), "ig_exchange_token");
    // This secret travels in a query, so its plus and ampersand must be escaped; a bare ampersand
    // would cut it short after "ig+secret".
    EXPECT_EQ(exchanged.query.queryItemValue("client_secret", QUrl::FullyDecoded), "ig+secret&");
    EXPECT_EQ(exchanged.query.queryItemValue("access_token"), "instagram-short-token");
}

TEST_F(DeveloperOAuthExchangeTest, FailuresKeepTheirCause)
{
    test::FakeXService fake;
    fake.answerToken("token-401.json", 401);
    HttpClient http(fake.endpoints());
    const DeveloperOAuth attempt(SocialPlatform::x, app("id", ""));
    EXPECT_EQ(test::errorOf([&] { exchange(attempt, http, loopbackReturn(attempt)); }),
              "The account or requested permission was declined. Check Connections.");
    // A return that fails its check sends nothing.
    EXPECT_EQ(test::errorOf([&] { exchange(attempt, http, "http://127.0.0.1:43821/oauth/x?state=x.a&code=c"); }), anotherSession);
    // Still the single request from the declined exchange above, so the foreign return was stopped
    // before anything was sent.
    EXPECT_EQ(fake.requests().size(), 1u);

    // The long-lived exchange failing fails the whole sign-in.
    test::FakeInstagramLogin login;
    // No long-lived answer is set on this fake, so the second step gets a 404. The short-lived
    // token already received must not be handed out in its place.
    test::FakeInstagramService graph;
    login.answerToken("access-token-200.json");
    HttpClient instagramHttp(test::FakeSocialService::endpointsOf({&login, &graph}));
    const DeveloperOAuth instagram(SocialPlatform::instagram, app());
    EXPECT_EQ(test::errorOf([&] {
                  exchange(instagram, instagramHttp, "quillmere://oauth/instagram?code=c&state=" + instagram.state());
              }),
              "The social service returned HTTP 404.");
}
