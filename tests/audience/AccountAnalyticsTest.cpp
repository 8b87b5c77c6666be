/*
 * Exercises AccountAnalytics against scripted HTTP services: which reads a connection allows, how
 * each platform's answers become follower counts and posts, and what a refresh or daily poll
 * leaves in the workspace. A typical test writes a connection to an in-memory keyring, scripts the
 * answers, makes the call, then checks the requests received, the records stored and the error or
 * warning text. The AccountAnalytics objects made in one test share its workspace, status and
 * session, so one call's effects are visible to the next. Connection and answers must be in place
 * before the call that uses them.
 */
#include "audience/AccountAnalytics.h"

#include "accounts/AccountSession.h"
#include "audience/AudienceJobs.h"
#include "audience/AudienceStatus.h"
#include "base/Json.h"
#include "platform/http/HttpClient.h"
#include "platform/jobs/JobRegistry.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeInstagramService.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeLinkedInService.h"
#include "support/fakes/FakeRedditService.h"
#include "support/fakes/FakeTikTokService.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/FakeXService.h"
#include "support/fakes/MemorySecretStore.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace quillmere;
using audience::AccountAnalytics;
using audience::AnalyticsCapabilities;
using quillmere::test::errorOf;

namespace {

// Expected record ids and timestamps derive from this instant, so changing it breaks literals such
// as 2026-03-10T12:00:00.000Z. It is in UTC because snapshots are filed by UTC day, and midday
// leaves room to add an hour without crossing midnight.
const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

QByteArray jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The body becomes bytes once and is captured by value, so the handler can outlive the caller's
// object and give the same answer to any number of requests.
test::FakeHttpServer::Handler answering(const QJsonObject& body, int status = 200)
{
    return [body = jsonText(body), status](const test::RecordedRequest&) { return test::answer(status, body); };
}

// Builds a connection whose token follows from its id: "42" gives "token-42", which the profile
// test looks for in the authorization header. Tests vary the id, scopes and username, since those
// decide what may be read and which address is asked.
ManagedSocialAccount account(const QString& id, const QString& scopes, const QString& username = QStringLiteral("ada_quill"))
{
    ManagedSocialAccount account;
    account.session.accessToken = QStringLiteral("token-") + id;
    // Milliseconds since the epoch, set years after the fixture's 2026 clock so that expiry plays
    // no part in these tests.
    account.session.expiresAt = QDateTime(QDate(2030, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    account.session.scopes = scopes;
    account.id = id;
    account.name = QStringLiteral("Ada Quill");
    account.username = username;
    account.ownApp = true;
    // Part of a connection's identity along with the id. The snapshot test expects this exact text
    // in the settings, and tests imitate a reconnection by changing this field alone.
    account.connectedAt = QStringLiteral("2026-01-01T09:00:00.000Z");
    return account;
}

// The text repeats the id, so "1" gives "Post 1", and the default time is the day before noon.
// Metrics are passed through untouched, which lets a test send strings or nulls as counts.
QJsonObject xPost(const QString& id, const QJsonObject& metrics, const char* created = "2026-03-09T10:00:00.000Z")
{
    // The QString wrapper gives a plain string even with Qt's string builder switched on, where +
    // yields an expression type that QJsonValue can't be built from.
    return {{"id", id}, {"text", QString("Post " + id)}, {"created_at", created}, {"public_metrics", metrics}};
}

class Analytics : public test::WorkspaceFixture {
protected:
    // The transport gets the endpoints of the five fakes, so requests for any of these platforms
    // end up there. Members are initialised in the order they are declared below, whatever order
    // this list has.
    Analytics()
        : http(test::FakeSocialService::endpointsOf({&x, &linkedin, &instagram, &reddit, &tiktok}))
        , session(keyring, SocialTransport(http), clock, locks.path())
    {
    }

    // The key is the platform alone, so a second call for the same platform replaces the
    // connection. Tests use this to reconnect an account.
    void connect(SocialPlatform platform, const ManagedSocialAccount& connection)
    {
        test::await(keyring.write(QString::fromLatin1(social_account_keychain::service), rawValue(platform),
                                  json::write(connection.toJson())));
    }
    // Removes the keyring entry and leaves the workspace as it is, so an automatic switch stays on
    // with no account behind it. The poll test depends on that state.
    void disconnect(SocialPlatform platform)
    {
        test::await(keyring.remove(QString::fromLatin1(social_account_keychain::service), rawValue(platform)));
    }
    // Makes a new object on each call and dereferences workspace at that moment, so tests that
    // replace the workspace get the new one here. Anything one call must pass to the next goes
    // through the shared workspace, status, session or keyring.
    AccountAnalytics analytics() { return AccountAnalytics(*workspace, status, SocialTransport(http), &session); }
    // With older false this asks for the newest page and the profile; with older true it asks for
    // the page at the stored cursor. The returned list holds warnings for steps that failed, while
    // a refusal is thrown and has to be caught with errorOf.
    QStringList refresh(SocialPlatform platform, bool older = false, const QDateTime& at = noon)
    {
        return test::await(analytics().refresh(platform, older, at));
    }
    // This and the two helpers below rebuild record ids by the scheme refresh stores under, so a
    // change to that scheme must be made here too or the lookups find nothing.
    QString stateID(SocialPlatform platform, const QString& id) const
    {
        return "analytics-state-" + AccountAnalytics::accountKey(platform, id);
    }
    // The post's id is hashed with the platform in front, like the account's. Post 1 of X account
    // 42 is filed under the key of "x:42", a dash and the key of "x:1".
    QString postID(SocialPlatform platform, const QString& account, const QString& post) const
    {
        return "analytics-post-" + AccountAnalytics::accountKey(platform, account) + "-" + AccountAnalytics::accountKey(platform, post);
    }
    // The date stays readable, as in 2026-03-10, and gives each account one record per day. A
    // second refresh on that day therefore updates the record in place of adding another.
    QString dayID(SocialPlatform platform, const QString& account, const QString& date) const
    {
        return "analytics-day-" + AccountAnalytics::accountKey(platform, account) + "-" + date;
    }
    // Scripts both requests of a full X refresh for the fixed account id 42, so tests using it
    // must connect that id. The post total is fixed at 7, which is where accountPosts 7 in the
    // stored day comes from.
    void answerX(int followers, const QJsonArray& posts, const QString& next = {})
    {
        x.on("GET", "/2/users/42", answering({{"data", QJsonObject{{"id", "42"}, {"public_metrics", QJsonObject{{"followers_count", followers}, {"tweet_count", 7}}}}}}));
        // The count is sent even when it is 0, which marks a page without posts as complete.
        QJsonObject meta{{"result_count", posts.size()}};
        // Leaving the token out tells the reader that this is the last page, and refresh then
        // stores an empty cursor.
        if (!next.isEmpty())
            meta.insert("next_token", next);
        x.on("GET", "/2/users/42/tweets", answering({{"data", posts}, {"meta", meta}}));
    }
    // Compares the whole path, so "/2/users/42" counts profile reads and leaves out
    // "/2/users/42/tweets". Each comparison adds 0 or 1.
    int seen(const test::FakeSocialService& fake, const QString& path) const
    {
        int count = 0;
        for (const test::RecordedRequest& request : fake.requests())
            count += request.path == path;
        return count;
    }

    // Declaration order matters from here down: http is built from the five fakes, and session
    // from keyring, http, clock and locks, so those come first. Destruction runs in reverse, which
    // ends session and http before the things they were built from.
    MemorySecretStore keyring;
    // Shared because tests also hand it to workspaces they open themselves. Passing a later time
    // to refresh does not move this clock; it stays at noon until a test advances it.
    std::shared_ptr<test::FakeWallClock> clock = std::make_shared<test::FakeWallClock>(noon);
    test::TempFolder locks;
    test::FakeXService x;
    test::FakeLinkedInService linkedin;
    test::FakeInstagramService instagram;
    test::FakeRedditService reddit;
    test::FakeTikTokService tiktok;
    HttpClient http;
    accounts::AccountSession session;
    audience::AudienceStatus status;
};

} // namespace

// Scopes may be split by commas, spaces or line breaks, and they are compared with case:
// "Users.Read" grants nothing while tweet.read beside it still counts. Reddit also needs a usable
// username, so "ada.quill" and a name of 31 characters lose the posts that the read scope would
// give.
TEST(AnalyticsKeys, CapabilitiesFollowTheGrantedScopes)
{
    const struct {
        SocialPlatform platform;
        QString scopes;
        QString username;
        // The first flag is for reading the profile's follower count, the second for reading
        // posts. TikTok shows the split: user.info.stats gives the first alone and video.list the
        // second alone.
        AnalyticsCapabilities expected;
    } cases[] = {
        {SocialPlatform::x, "users.read,tweet.read", "a", {true, true}},
        {SocialPlatform::x, "users.read tweet.read", "a", {true, true}},
        {SocialPlatform::x, "users.read\ntweet.read", "a", {true, true}},
        {SocialPlatform::x, "Users.Read tweet.read", "a", {false, true}},
        {SocialPlatform::linkedin, "r_member_profileAnalytics w_member_social", "a", {true, false}},
        {SocialPlatform::instagram, "instagram_business_basic", "a", {true, true}},
        {SocialPlatform::reddit, "read identity", "ada_quill-2", {false, true}},
        {SocialPlatform::reddit, "read", "ada.quill", {false, false}},
        {SocialPlatform::reddit, "read", QString(31, 'a'), {false, false}},
        {SocialPlatform::tiktok, "user.info.stats", "a", {true, false}},
        {SocialPlatform::tiktok, "video.list", "a", {false, true}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(AccountAnalytics::capabilities(test.platform, account("1", test.scopes, test.username)), test.expected)
            << rawValue(test.platform).toStdString() << " " << test.scopes.toStdString();
    }
}

// Covers two helpers, the hashed key that goes into record ids and the reading of the last attempt
// time from a state record.
TEST(AnalyticsKeys, AccountKeysAreTheFirstHalfOfTheDigest)
{
    const QString key = AccountAnalytics::accountKey(SocialPlatform::x, "42");
    // SHA-256 gives 64 hex digits, of which the first 32 are kept. The platform name is part of
    // the hashed text, so the id 42 on X and on TikTok gets different keys.
    EXPECT_EQ(key, QString::fromLatin1(QCryptographicHash::hash("x:42", QCryptographicHash::Sha256).toHex().left(32)));
    EXPECT_NE(key, AccountAnalytics::accountKey(SocialPlatform::tiktok, "42"));

    // Makes a state record with just the attempt field, wrapped in an optional because attempt()
    // also takes the case of no state at all.
    const auto stateWith = [](const QJsonValue& value) {
        return std::optional(WorkspaceRecord("analytics-state", QJsonObject{{"lastLatestAttemptAt", value}}));
    };
    // A number is read as milliseconds since the epoch, so 1000 is one second past midnight on 1
    // January 1970. Text is read as an ISO time, as the next check shows.
    EXPECT_EQ(AccountAnalytics::attempt(stateWith(1000)), QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1), QTimeZone::utc()));
    EXPECT_EQ(AccountAnalytics::attempt(stateWith("2026-03-10T12:00:00.000Z")), noon);
    // An empty, unreadable or absent time becomes a date before the year 1000 and raises no error.
    // Measured from there, far more than a minute or a day has passed, so a missing state does not
    // hold back a refresh.
    EXPECT_LT(AccountAnalytics::attempt(stateWith("")).date().year(), 1000);
    EXPECT_LT(AccountAnalytics::attempt(stateWith("soon")).date().year(), 1000);
    EXPECT_LT(AccountAnalytics::attempt(std::nullopt).date().year(), 1000);
}

// A post link opens only on its own platform's site: "View on X" never leads to another host.
TEST(AnalyticsKeys, PostLinksPassOnlyTheirOwnPlatformsHost)
{
    // The scheme must be https and the host must match in full, with no user name or port. A www
    // prefix passes for Instagram, TikTok and Reddit, while other subdomains such as mobile.x.com
    // fail. LinkedIn's own address is refused as well, and posts() gives no rows for that
    // platform.
    const struct {
        SocialPlatform platform;
        const char* link;
        bool shown;
    } cases[] = {
        {SocialPlatform::x, "https://x.com/i/web/status/1", true},
        {SocialPlatform::x, "https://www.tiktok.com/@ada/video/1", false},
        {SocialPlatform::x, "https://twitter.com/i/web/status/1", false},
        {SocialPlatform::x, "https://mobile.x.com/i/web/status/1", false},
        {SocialPlatform::x, "https://x.com.evil.example/i/web/status/1", false},
        {SocialPlatform::x, "http://x.com/i/web/status/1", false},
        {SocialPlatform::x, "https://ada@x.com/i/web/status/1", false},
        {SocialPlatform::x, "https://x.com:8443/i/web/status/1", false},
        {SocialPlatform::x, "javascript:alert(1)", false},
        {SocialPlatform::instagram, "https://www.instagram.com/p/abc/", true},
        {SocialPlatform::instagram, "https://instagram.com/p/abc/", true},
        {SocialPlatform::instagram, "https://x.com/i/web/status/1", false},
        {SocialPlatform::tiktok, "https://www.tiktok.com/@ada/video/1", true},
        {SocialPlatform::tiktok, "https://www.instagram.com/p/abc/", false},
        {SocialPlatform::reddit, "https://www.reddit.com/r/x/comments/a/", true},
        {SocialPlatform::reddit, "https://old.reddit.com/r/x/comments/a/", false},
        {SocialPlatform::linkedin, "https://www.linkedin.com/feed/update/1", false},
    };
    // StrictMode makes QUrl reject malformed text where the default mode would try to correct it,
    // so each link is judged as written.
    for (const auto& test : cases)
        EXPECT_EQ(AccountAnalytics::isPostLink(test.platform, QUrl(QString::fromLatin1(test.link), QUrl::StrictMode)), test.shown)
            << rawValue(test.platform).toStdString() << " " << test.link;
}

TEST_F(Analytics, TheDailySnapshotBelongsToOneConnection)
{
    EXPECT_EQ(errorOf([&] { test::await(analytics().setAutomatic(true, SocialPlatform::tiktok)); }), "Connect the account first.");
    connect(SocialPlatform::reddit, account("r1", "read", "ada.quill"));
    // The read scope is granted here, but the dot in the username rules out the only read Reddit
    // offers, so the account counts as having no analytics permission.
    EXPECT_EQ(errorOf([&] { test::await(analytics().setAutomatic(true, SocialPlatform::reddit)); }),
              "This account needs analytics read permission.");
    // Both refusals above came before anything was written, so the settings key does not exist
    // yet.
    EXPECT_FALSE(workspace->settings().contains("analyticsAutomatic"));

    ManagedSocialAccount connection = account("t1", "video.list");
    connect(SocialPlatform::tiktok, connection);
    test::await(analytics().setAutomatic(true, SocialPlatform::tiktok));
    // Switching off needs no connection: X has none in this test, and its entry holds the flag
    // without a session.
    test::await(analytics().setAutomatic(false, SocialPlatform::x));
    // The session text is the account id, a colon and the connection time. automatic() holds only
    // while it matches the current connection.
    EXPECT_EQ(workspace->settings().value("analyticsAutomatic").toObject(),
              (QJsonObject{{"tiktok", QJsonObject{{"enabled", true}, {"session", "t1:2026-01-01T09:00:00.000Z"}}},
                           {"x", QJsonObject{{"enabled", false}}}}));
    EXPECT_TRUE(test::await(analytics().automatic(SocialPlatform::tiktok)));

    // Connected again later: the stored entry no longer applies.
    connection.connectedAt = "2026-02-01T09:00:00.000Z";
    // The id is still t1, but the session text would now be "t1:2026-02-01T09:00:00.000Z", which
    // differs from the stored one. The switch has to be set again for the new connection.
    connect(SocialPlatform::tiktok, connection);
    EXPECT_FALSE(test::await(analytics().automatic(SocialPlatform::tiktok)));
}

TEST_F(Analytics, ProfilesAreReadAndMustDescribeTheAccount)
{
    x.on("GET", "/2/users/42", answering({{"data", QJsonObject{{"id", "42"}, {"public_metrics", QJsonObject{{"followers_count", 1200.0}, {"following_count", 3}, {"tweet_count", 9}}}}}}));
    // The accounts here have empty scopes and the read still succeeds: profile() leaves the
    // permission check to its callers, such as refresh. X's tweet_count comes back as
    // accountPosts.
    EXPECT_EQ(test::await(analytics().profile(SocialPlatform::x, account("42", ""))),
              (QJsonObject{{"followers", 1200}, {"following", 3}, {"accountPosts", 9}}));
    const test::RecordedRequest request = x.requests().back();
    EXPECT_EQ(request.query.toString(QUrl::FullyEncoded), "user.fields=public_metrics");
    EXPECT_EQ(request.header("authorization"), "Bearer token-42");

    // X: another id, an errors key beside good data, or an empty answer.
    for (const QJsonObject& body : {QJsonObject{{"data", QJsonObject{{"id", "43"}}}},
                                    QJsonObject{{"data", QJsonObject{{"id", 42}}}},
                                    QJsonObject{{"data", QJsonObject{{"id", "42"}, {"public_metrics", QJsonObject{{"followers_count", 1}}}}}, {"errors", QJsonArray{}}},
                                    QJsonObject{}}) {
        // Scripting the same path again replaces the earlier answer. The id must be a string equal
        // to the account's, so the number 42 is refused too, and an errors key spoils good data
        // even when its array is empty.
        x.on("GET", "/2/users/42", answering(body));
        EXPECT_EQ(errorOf([&] { test::await(analytics().profile(SocialPlatform::x, account("42", ""))); }), "Incomplete X profile.");
    }
    // An id that cannot be a path part never leaves the program.
    const size_t before = x.requests().size();
    EXPECT_EQ(errorOf([&] { test::await(analytics().profile(SocialPlatform::x, account("42/../1", ""))); }),
              "The connected X account has an invalid id. Connect X again.");
    EXPECT_EQ(x.requests().size(), before);
    // The same holds for Instagram's digits and Reddit's account name, in both reads.
    const QString badInstagram = "The connected Instagram account has an invalid id. Connect Instagram again.";
    const QString badReddit = "The connected Reddit account has an invalid username. Connect Reddit again.";
    const struct {
        SocialPlatform platform;
        ManagedSocialAccount account;
        bool profile;
        QString error;
    } refused[] = {
        {SocialPlatform::instagram, account("17841/media", ""), true, badInstagram},
        {SocialPlatform::instagram, account("17841?fields=x", ""), false, badInstagram},
        {SocialPlatform::instagram, account("", ""), false, badInstagram},
        {SocialPlatform::instagram, account("\u0661\u0662", ""), true, badInstagram},
        {SocialPlatform::reddit, account("r1", "", "ada.quill"), false, badReddit},
        {SocialPlatform::reddit, account("r1", "", "../api/v1/me"), false, badReddit},
        {SocialPlatform::reddit, account("r1", "", QString(31, 'a')), false, badReddit},
    };
    for (const auto& item : refused) {
        // Names the failing row by its id and username, since several rows expect the same error
        // text.
        SCOPED_TRACE(QString(item.account.id + " " + item.account.username).toStdString());
        const QString error = errorOf([&] {
            if (item.profile)
                test::await(analytics().profile(item.platform, item.account));
            else
                test::await(analytics().posts(item.platform, item.account, ""));
        });
        EXPECT_EQ(error, item.error);
    }
    // These two checks must stay above the Instagram answers below: they show that no refused row
    // sent a request, and the next profile read would add one.
    EXPECT_TRUE(instagram.requests().empty());
    EXPECT_TRUE(reddit.requests().empty());

    // Instagram: the id at the top; "follows_count" stands in for "following_count".
    instagram.on("GET", "/v25.0/17841", answering({{"id", "17841"}, {"followers_count", 50}, {"follows_count", 15}, {"media_count", 4}}));
    EXPECT_EQ(test::await(analytics().profile(SocialPlatform::instagram, account("17841", ""))),
              (QJsonObject{{"followers", 50}, {"following", 15}, {"accountPosts", 4}}));
    // The counts are usable but the id is another account's, so the whole profile is refused.
    instagram.on("GET", "/v25.0/17841", answering({{"id", "1"}, {"followers_count", 50}}));
    EXPECT_EQ(errorOf([&] { test::await(analytics().profile(SocialPlatform::instagram, account("17841", ""))); }),
              "Incomplete Instagram profile.");

    // TikTok: the open id; a present null stops the key chain.
    tiktok.on("GET", "/v2/user/info/", answering({{"data", QJsonObject{{"user", QJsonObject{{"open_id", "t1"}, {"follower_count", 8}, {"following_count", QJsonValue::Null}, {"follows_count", 2}, {"likes_count", 30}, {"video_count", 5}}}}}}));
    // following is missing although follows_count is 2, because following_count is present with
    // null and the second name is not tried. A count that is absent is left out of the result and
    // is not set to 0.
    EXPECT_EQ(test::await(analytics().profile(SocialPlatform::tiktok, account("t1", ""))),
              (QJsonObject{{"followers", 8}, {"accountPosts", 5}, {"totalLikes", 30}}));
    tiktok.on("GET", "/v2/user/info/", answering({{"data", QJsonObject{{"user", QJsonObject{{"open_id", "t2"}, {"follower_count", 8}}}}}}));
    EXPECT_EQ(errorOf([&] { test::await(analytics().profile(SocialPlatform::tiktok, account("t1", ""))); }), "Incomplete TikTok profile.");

    // Counts that are not whole numbers.
    for (const QJsonValue& count : {QJsonValue(1200.5), QJsonValue("1200"), QJsonValue(true), QJsonValue(-3)}) {
        // The id is right each time, so the failure comes from the count. A fraction, a string, a
        // boolean and a negative number are all refused, with no rounding or conversion.
        instagram.on("GET", "/v25.0/17841", answering({{"id", "17841"}, {"followers_count", count}}));
        EXPECT_EQ(errorOf([&] { test::await(analytics().profile(SocialPlatform::instagram, account("17841", ""))); }),
                  "Follower count unavailable.");
    }

    // Reddit gives no follower counts and is never asked.
    EXPECT_EQ(errorOf([&] { test::await(analytics().profile(SocialPlatform::reddit, account("r1", ""))); }),
              "Reddit doesn\u2019t provide follower counts for this connection.");
    EXPECT_TRUE(reddit.requests().empty());
}

// The follower answer carries no account id, so the profile takes two requests: first who holds
// the token, then the count. The second is sent only when the first names the connected account.
TEST_F(Analytics, LinkedInProfilesCheckWhoHoldsTheToken)
{
    linkedin.on("GET", "/v2/userinfo", answering({{"sub", "li-1"}}));
    linkedin.on("GET", "/rest/memberFollowersCount", answering({{"elements", QJsonArray{QJsonObject{{"memberFollowersCount", 310}}}}}));
    EXPECT_EQ(test::await(analytics().profile(SocialPlatform::linkedin, account("li-1", ""))), (QJsonObject{{"followers", 310}}));
    // The count request is the last one sent, so back() finds it behind the userinfo request.
    const test::RecordedRequest count = linkedin.requests().back();
    EXPECT_EQ(count.query.toString(QUrl::FullyEncoded), "q=me");
    // Pins the API version the reader asks for; moving to another version means changing this text
    // along with it.
    EXPECT_EQ(count.header("linkedin-version"), "202609");
    EXPECT_EQ(count.header("x-restli-protocol-version"), "2.0.0");

    // The token now belongs to someone else: their followers are never counted as this account's.
    linkedin.on("GET", "/v2/userinfo", answering({{"sub", "li-2"}}));
    // The successful read above already made one count request, so the check compares with that
    // number and does not expect zero.
    const int counted = seen(linkedin, "/rest/memberFollowersCount");
    EXPECT_EQ(errorOf([&] { test::await(analytics().profile(SocialPlatform::linkedin, account("li-1", ""))); }),
              "Incomplete LinkedIn profile.");
    EXPECT_EQ(seen(linkedin, "/rest/memberFollowersCount"), counted);

    linkedin.on("GET", "/v2/userinfo", answering({{"sub", "li-1"}}));
    // An empty list means the count is unknown. It is reported as an error, since a stored 0 would
    // look like a real loss of followers.
    linkedin.on("GET", "/rest/memberFollowersCount", answering({{"elements", QJsonArray{}}}));
    EXPECT_EQ(errorOf([&] { test::await(analytics().profile(SocialPlatform::linkedin, account("li-1", ""))); }),
              "Follower count unavailable.");
}

TEST_F(Analytics, PostPagesMapEveryPlatformsItems)
{
    // X: the status address, reposts plus quotes, and the next token.
    x.on("GET", "/2/users/42/tweets",
         answering({{"data", QJsonArray{xPost("1", {{"like_count", 4}, {"reply_count", 1}, {"retweet_count", 3}, {"quote_count", 2}, {"impression_count", 80}}),
                                        xPost("2", {{"retweet_count", 3}, {"quote_count", "2"}}),
                                        xPost("3", {{"retweet_count", QJsonValue::Null}, {"repost_count", 4}})}},
                    {"meta", QJsonObject{{"next_token", "n2"}}}}));
    // The cursor passed in, n1, is sent as pagination_token below, and the n2 from the answer is
    // handed back for the next page.
    const audience::AnalyticsPostPage page = test::await(analytics().posts(SocialPlatform::x, account("42", ""), "n1"));
    ASSERT_EQ(page.rows.size(), 3);
    EXPECT_EQ(page.cursor, "n2");
    // Shares are 3 reposts plus 2 quotes, which makes 5. The link is built from the post id, as
    // X's answer holds none.
    EXPECT_EQ(page.rows[0], (QJsonObject{{"postId", "1"}, {"publishedAt", "2026-03-09T10:00:00.000Z"}, {"content", "Post 1"},
                                         {"url", "https://x.com/i/web/status/1"},
                                         {"metrics", QJsonObject{{"likes", 4}, {"replies", 1}, {"shares", 5}, {"views", 80}}}}));
    // The quote count arrives as the string "2" and is skipped, which leaves the 3 reposts.
    EXPECT_EQ(page.rows[1]["metrics"].toObject(), (QJsonObject{{"shares", 3}}));
    // retweet_count is present with null, so repost_count is not consulted and its 4 is not used.
    // A metric without a usable value is left out.
    EXPECT_EQ(page.rows[2]["metrics"].toObject(), QJsonObject());
    const QUrlQuery asked = x.requests().back().query;
    EXPECT_EQ(asked.queryItemValue("max_results"), "25");
    EXPECT_EQ(asked.queryItemValue("exclude"), "retweets");
    EXPECT_EQ(asked.queryItemValue("tweet.fields"), "created_at,public_metrics");
    EXPECT_EQ(asked.queryItemValue("pagination_token"), "n1");

    // X: errors beside data, and a page with neither data nor a zero count.
    x.on("GET", "/2/users/42/tweets", answering({{"data", QJsonArray{}}, {"errors", QJsonArray{}}}));
    EXPECT_EQ(errorOf([&] { test::await(analytics().posts(SocialPlatform::x, account("42", ""), "")); }), "Incomplete X analytics page.");
    // A missing data array is accepted when result_count says 0. The next case drops that count,
    // and the page can then no longer be told from a broken answer.
    x.on("GET", "/2/users/42/tweets", answering({{"meta", QJsonObject{{"result_count", 0}}}}));
    EXPECT_TRUE(test::await(analytics().posts(SocialPlatform::x, account("42", ""), "")).rows.isEmpty());
    x.on("GET", "/2/users/42/tweets", answering({{"meta", QJsonObject{}}}));
    EXPECT_EQ(errorOf([&] { test::await(analytics().posts(SocialPlatform::x, account("42", ""), "")); }), "Incomplete analytics page.");

    // X: a post id given as a number that no whole number matches exactly is refused, never rounded
    // into another post's id.
    for (const double id : {1e30, 17.5, -3.0}) {
        x.on("GET", "/2/users/42/tweets",
             answering({{"data", QJsonArray{QJsonObject{{"id", id}, {"text", "Hi"}, {"created_at", "2026-03-09T10:00:00Z"}}}},
                        {"meta", QJsonObject{{"result_count", 1}}}}));
        EXPECT_EQ(errorOf([&] { test::await(analytics().posts(SocialPlatform::x, account("42", ""), "")); }),
                  "Incomplete analytics post.")
            << id;
    }

    // Instagram: paging ends without "next"; a link on another host is dropped.
    instagram.on("GET", "/v25.0/17841/media",
                 answering({{"data", QJsonArray{QJsonObject{{"id", 17}, {"caption", "Hi"}, {"timestamp", "2026-03-09T10:00:00+0100"},
                                                            {"permalink", "https://evil.example/p/1"}, {"like_count", -2}, {"comments_count", 3}}}},
                            {"paging", QJsonObject{{"cursors", QJsonObject{{"after", "c9"}}}}}}));
    const audience::AnalyticsPostPage media = test::await(analytics().posts(SocialPlatform::instagram, account("17841", ""), ""));
    // The answer does hold the cursor c9, but without a next link it counts as the last page, so
    // no further request would follow.
    EXPECT_EQ(media.cursor, "");
    // The numeric id 17 is whole and becomes "17", and 10:00 at +0100 becomes 09:00 UTC. The like
    // count of -2 is dropped while the replies stay: a bad metric costs a post that one value,
    // whereas a bad follower count fails the whole profile.
    EXPECT_EQ(media.rows[0], (QJsonObject{{"postId", "17"}, {"publishedAt", "2026-03-09T09:00:00.000Z"}, {"content", "Hi"},
                                          {"url", ""}, {"metrics", QJsonObject{{"replies", 3}}}}));

    // Reddit: the author in any case; a child of another kind or author fails the page.
    const auto redditChild = [](const QJsonObject& data, const QString& kind = "t3") { return QJsonObject{{"kind", kind}, {"data", data}}; };
    reddit.on("GET", "/user/ada_quill/submitted",
              answering({{"data", QJsonObject{{"after", "t3_b"}, {"children", QJsonArray{
                  redditChild({{"name", "t3_a"}, {"author", "Ada_Quill"}, {"title", "Title"}, {"created_utc", 1773050400.5}, {"permalink", "/r/x/comments/a/"}, {"score", -4}, {"num_comments", 2}}),
                  redditChild({{"name", "t3_b"}, {"author", "ada_quill"}, {"title", "No link"}, {"created_utc", 1773050400}})}}}}}));
    // The address uses the account's username, so the account id r1 does not appear in it. The
    // author "Ada_Quill" still matches, as case is ignored.
    const audience::AnalyticsPostPage submitted = test::await(analytics().posts(SocialPlatform::reddit, account("r1", "", "ada_quill"), ""));
    EXPECT_EQ(submitted.cursor, "t3_b");
    EXPECT_EQ(submitted.rows[0]["url"].toString(), "https://www.reddit.com/r/x/comments/a/");
    // The score may be negative and is kept as -4, unlike counts such as likes, where a negative
    // value is dropped.
    EXPECT_EQ(submitted.rows[0]["metrics"].toObject(), (QJsonObject{{"replies", 2}, {"score", -4}}));
    // An item without its own path has no link, never the site's front page.
    EXPECT_EQ(submitted.rows[1]["url"].toString(), "");
    // The 32 characters end at the colon after the app id, so what follows it may change without
    // breaking this check.
    EXPECT_EQ(reddit.requests().back().header("user-agent").left(32), "desktop:com.dunmarrow.quillmere:");
    for (const QJsonObject& child : {redditChild({{"name", "t1_c"}, {"author", "ada_quill"}, {"created_utc", 1}}, "t1"),
                                     redditChild({{"name", "t3_c"}, {"author", "someone"}, {"created_utc", 1}})}) {
        reddit.on("GET", "/user/ada_quill/submitted", answering({{"data", QJsonObject{{"children", QJsonArray{child}}}}}));
        EXPECT_EQ(errorOf([&] { test::await(analytics().posts(SocialPlatform::reddit, account("r1", "", "ada_quill"), "")); }),
                  "Incomplete Reddit analytics page.");
    }

    // TikTok: the cursor is a number sent in the body; a cursor of another form is refused first.
    tiktok.on("POST", "/v2/video/list/",
              answering({{"data", QJsonObject{{"has_more", true}, {"cursor", 1712345678000.0},
                                              {"videos", QJsonArray{QJsonObject{{"id", "v1"}, {"title", "T"}, {"video_description", "D"}, {"create_time", 1773050400},
                                                                                {"share_url", "https://www.tiktok.com/@ada/video/v1"}, {"view_count", 90}}}}}}}));
    const audience::AnalyticsPostPage videos = test::await(analytics().posts(SocialPlatform::tiktok, account("t1", ""), "5"));
    // The number comes back as plain digits without an exponent. It is larger than 32 bits can
    // hold, so the cursor needs a 64-bit type.
    EXPECT_EQ(videos.cursor, "1712345678000");
    // The description is preferred to the title when a video has both.
    EXPECT_EQ(videos.rows[0]["content"].toString(), "D");
    EXPECT_EQ(videos.rows[0]["url"].toString(), "https://www.tiktok.com/@ada/video/v1");
    EXPECT_EQ(QJsonDocument::fromJson(tiktok.requests().back().body).object(), (QJsonObject{{"max_count", 20}, {"cursor", 5}}));
    const size_t sent = tiktok.requests().size();
    // The last value is all digits but exceeds what 64 bits can hold, so it has to fail in parsing
    // and not wrap round to another cursor.
    for (const QString& cursor : {"-1", "soon", "99999999999999999999"})
        EXPECT_EQ(errorOf([&] { test::await(analytics().posts(SocialPlatform::tiktok, account("t1", ""), cursor)); }),
                  "Invalid TikTok analytics cursor.");
    EXPECT_EQ(tiktok.requests().size(), sent);

    // Bounds: 26 items, an item without an id, a time past the limit.
    QJsonArray many;
    // One more than the 25 posts the request asks for, so an answer larger than the page size is
    // refused whole.
    for (int index = 0; index < 26; ++index)
        many.append(xPost(QString::number(index), {}));
    x.on("GET", "/2/users/42/tweets", answering({{"data", many}}));
    EXPECT_EQ(errorOf([&] { test::await(analytics().posts(SocialPlatform::x, account("42", ""), "")); }), "Incomplete analytics page.");
    x.on("GET", "/2/users/42/tweets", answering({{"data", QJsonArray{QJsonObject{{"text", "no id"}, {"created_at", "2026-03-09T10:00:00.000Z"}}}}}));
    EXPECT_EQ(errorOf([&] { test::await(analytics().posts(SocialPlatform::x, account("42", ""), "")); }), "Incomplete analytics post.");
    EXPECT_EQ(errorOf([] { AccountAnalytics::post({{"id", "v"}, {"create_time", 9000000001.0}}, SocialPlatform::tiktok); }),
              "Incomplete analytics post.");
    // Text of 5001 characters is cut to 5000 and the post is kept, unlike a missing id or a bad
    // time, which refuse it.
    EXPECT_EQ(AccountAnalytics::post({{"id", "1"}, {"created_at", "2026-03-09T10:00:00.000Z"}, {"text", QString(5001, 'a')}}, SocialPlatform::x)["content"].toString().size(),
              5000);
    // LinkedIn gives an empty page and no error, although no answer is scripted for its posts.
    EXPECT_TRUE(test::await(analytics().posts(SocialPlatform::linkedin, account("li-1", ""), "")).rows.isEmpty());
}

TEST_F(Analytics, RefreshStoresTheDayThePostsAndTheState)
{
    connect(SocialPlatform::x, account("42", "users.read tweet.read"));
    answerX(10, {xPost("1", {{"like_count", 4}})}, "older-1");
    EXPECT_EQ(refresh(SocialPlatform::x), QStringList());
    // The mark for a running refresh has to be cleared at the end; the reconnection test checks
    // the same for a refresh that throws.
    EXPECT_TRUE(status.refreshingAnalytics().empty());

    const WorkspaceRecord state = stored(stateID(SocialPlatform::x, "42"));
    EXPECT_EQ(state.kind, "analytics-state");
    EXPECT_EQ(state["lastLatestAttemptAt"], "2026-03-10T12:00:00.000Z");
    EXPECT_EQ(state["profileAt"], "2026-03-10T12:00:00.000Z");
    EXPECT_EQ(state["cursor"], "older-1");
    EXPECT_EQ(state["postsError"], "");
    const WorkspaceRecord day = stored(dayID(SocialPlatform::x, "42", "2026-03-10"));
    // A day keeps its first and last observation, each being the profile's counts with the time
    // they were taken.
    EXPECT_EQ(day.fields.value("first").toObject(), (QJsonObject{{"followers", 10}, {"accountPosts", 7}, {"at", "2026-03-10T12:00:00.000Z"}}));
    const WorkspaceRecord first = stored(postID(SocialPlatform::x, "42", "1"));
    EXPECT_EQ(first["observedAt"], "2026-03-10T12:00:00.000Z");
    EXPECT_EQ(first["accountId"], "42");

    // 59 seconds later nothing happens; 60 seconds later the same day's last observation moves on.
    answerX(12, {xPost("1", {{"like_count", 9}})});
    // The gap is measured from lastLatestAttemptAt. Within it the call returns no warnings and
    // sends no request, so the new answer with 12 followers is not seen yet.
    EXPECT_EQ(refresh(SocialPlatform::x, false, noon.addSecs(59)), QStringList());
    EXPECT_EQ(seen(x, "/2/users/42"), 1);
    // This run at 12:01 stores 12 followers and 9 likes. The one at 12:02 finds 11 followers and
    // an empty page, so the checks below can tell the first, middle and last observations apart.
    refresh(SocialPlatform::x, false, noon.addSecs(60));
    answerX(11, {});
    refresh(SocialPlatform::x, false, noon.addSecs(120));
    const WorkspaceRecord sameDay = stored(dayID(SocialPlatform::x, "42", "2026-03-10"));
    // first stays at 10 from noon while last moved from 12 to 11; each refresh replaces last and
    // keeps no history between the two.
    EXPECT_EQ(sameDay.fields.value("first").toObject().value("followers"), 10);
    EXPECT_EQ(sameDay.fields.value("last").toObject().value("followers"), 11);
    EXPECT_EQ(stored(postID(SocialPlatform::x, "42", "1")).fields.value("metrics").toObject().value("likes"), 9);
    // The post was absent from the page at 12:02, so it keeps the likes and the time of the 12:01
    // run. Posts missing from a page are not deleted or touched.
    EXPECT_EQ(stored(postID(SocialPlatform::x, "42", "1"))["observedAt"], "2026-03-10T12:01:00.000Z");
    // The latest page had no next token, which cleared the older-1 cursor stored by the first
    // refresh.
    EXPECT_EQ(stored(stateID(SocialPlatform::x, "42"))["cursor"], "");

    // Just past midnight UTC a new day begins.
    answerX(13, {});
    // Exactly 00:00 already belongs to the new day. With one observation so far, first and last
    // are equal.
    refresh(SocialPlatform::x, false, QDateTime(QDate(2026, 3, 11), QTime(0, 0), QTimeZone::utc()));
    const WorkspaceRecord next = stored(dayID(SocialPlatform::x, "42", "2026-03-11"));
    EXPECT_EQ(next.fields.value("first"), next.fields.value("last"));
}

// A refresh later the same day on a workspace whose records stay on disk, as the window keeps it
// for the daily poll: the day's row so far is read by its id and keeps its first look, and
// nothing reads every record.
TEST_F(Analytics, AWorkspaceLeftOnDiskRefreshesTheDayWithoutReadingEveryRecord)
{
    connect(SocialPlatform::x, account("42", "users.read tweet.read"));
    answerX(10, {xPost("1", {{"like_count", 4}})});
    refresh(SocialPlatform::x);
    // Unrelated records, so that reading everything would be more work than fetching the few ids a
    // refresh needs.
    for (int i = 0; i < 20; ++i)
        put("draft", {{"title", "Filler"}, {"content", "Text"}, {"platform", "x"}}, projectID);
    workspace = std::make_unique<Workspace>(folder.path(), clock, Workspace::Opening::onDemand);
    // Looks up one record by its id and gives an empty one when there is none. These lookups must
    // not load the lists either, or the recordsRead() check at the end would fail because of the
    // test itself.
    const auto storedNow = [this](const QString& id) { return workspace->storedRecord(id).value_or(WorkspaceRecord()); };

    answerX(12, {xPost("1", {{"like_count", 9}})});
    EXPECT_EQ(refresh(SocialPlatform::x, false, noon.addSecs(3600)), QStringList());
    const WorkspaceRecord day = storedNow(dayID(SocialPlatform::x, "42", "2026-03-10"));
    EXPECT_EQ(day.fields.value("first").toObject().value("followers"), 10);
    EXPECT_EQ(day.fields.value("last").toObject().value("followers"), 12);
    EXPECT_EQ(storedNow(postID(SocialPlatform::x, "42", "1")).fields.value("metrics").toObject().value("likes"), 9);
    EXPECT_EQ(storedNow(stateID(SocialPlatform::x, "42"))["profileAt"], "2026-03-10T13:00:00.000Z");
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(Analytics, FailedStepsBecomeWarningsAndKeepWhatWasSaved)
{
    connect(SocialPlatform::x, account("42", "users.read tweet.read"));
    x.on("GET", "/2/users/42", answering({{"title", "Too Many Requests"}}, 429));
    x.on("GET", "/2/users/42/tweets", answering({{"data", QJsonArray{xPost("1", {})}}, {"meta", QJsonObject{{"next_token", "c"}}}}));
    // The two steps are independent: the profile fails with 429, yet the posts and their cursor
    // are stored, and the failure comes back as a warning and not as an exception.
    EXPECT_EQ(refresh(SocialPlatform::x), QStringList{audience::followersUnavailable});
    WorkspaceRecord state = stored(stateID(SocialPlatform::x, "42"));
    EXPECT_EQ(state["profileError"], audience::followersUnavailable);
    // No profile has been saved yet, so there is no profileAt; profileError alone records the
    // failed step.
    EXPECT_FALSE(state.fields.contains("profileAt"));
    EXPECT_EQ(state["cursor"], "c");
    EXPECT_TRUE(find(postID(SocialPlatform::x, "42", "1")));

    x.on("GET", "/2/users/42/tweets", answering({{"error", QJsonObject{{"code", "server"}}}}, 500));
    EXPECT_EQ(refresh(SocialPlatform::x, false, noon.addSecs(60)), (QStringList{audience::followersUnavailable, audience::postsUnavailable}));
    state = stored(stateID(SocialPlatform::x, "42"));
    EXPECT_EQ(state["postsError"], audience::postsUnavailable);
    // A failed posts step keeps the cursor from the last good page, so older posts can still be
    // fetched from there.
    EXPECT_EQ(state["cursor"], "c");

    // An older page follows the stored cursor and takes no observation.
    x.on("GET", "/2/users/42/tweets", answering({{"data", QJsonArray{xPost("0", {})}}, {"meta", QJsonObject{{"result_count", 1}}}}));
    const int profiles = seen(x, "/2/users/42");
    // This runs one second after the last attempt, so the minute's gap does not apply to older
    // pages.
    EXPECT_EQ(refresh(SocialPlatform::x, true, noon.addSecs(61)), QStringList());
    EXPECT_EQ(seen(x, "/2/users/42"), profiles);
    EXPECT_EQ(x.requests().back().query.queryItemValue("pagination_token"), "c");
    state = stored(stateID(SocialPlatform::x, "42"));
    EXPECT_EQ(state["cursor"], "");
    // Still the time of the run at 60 seconds: reading older posts does not count as the day's
    // attempt and does not delay the next refresh.
    EXPECT_EQ(state["lastLatestAttemptAt"], "2026-03-10T12:01:00.000Z");
    // No cursor left: an older page does nothing.
    const size_t sent = x.requests().size();
    EXPECT_EQ(refresh(SocialPlatform::x, true, noon.addSecs(62)), QStringList());
    EXPECT_EQ(x.requests().size(), sent);
}

TEST_F(Analytics, RefreshRefusesWithoutAnAccountOrPermissionAndNoticesAReconnection)
{
    EXPECT_EQ(errorOf([&] { refresh(SocialPlatform::tiktok); }), "Connect TikTok first.");
    connect(SocialPlatform::tiktok, account("t1", "user.info.basic"));
    // The account is connected, but user.info.basic grants neither followers nor posts. The
    // refusal comes before an attempt is recorded, which is why no state exists below.
    EXPECT_EQ(errorOf([&] { refresh(SocialPlatform::tiktok); }), "This account needs analytics read permission.");
    EXPECT_TRUE(ofKind("analytics-state").isEmpty());

    // Reconnected while the profile request is in flight: nothing of it is stored.
    connect(SocialPlatform::tiktok, account("t1", "user.info.stats video.list"));
    tiktok.on("GET", "/v2/user/info/", [](const test::RecordedRequest&) {
        test::FakeResponse response = test::answer(200, jsonText({{"data", QJsonObject{{"user", QJsonObject{{"open_id", "t1"}, {"follower_count", 8}}}}}}));
        // The answer is held for 300 ms and the reconnection below fires after 100 ms, so it lands
        // while refresh is still waiting. The delay must stay the longer of the two.
        response.delay = std::chrono::milliseconds(300);
        return response;
    });
    tiktok.on("POST", "/v2/video/list/", answering({{"data", QJsonObject{{"videos", QJsonArray{}}}}}));
    ManagedSocialAccount again = account("t1", "user.info.stats video.list");
    // Same id and scopes with a later connection time, so comparing account ids alone would miss
    // the change.
    again.connectedAt = "2026-03-10T11:59:00.000Z";
    // The timer must be set before refresh is called, as it fires from the event loop that runs
    // while the call is awaited.
    QTimer::singleShot(100, [&] { connect(SocialPlatform::tiktok, again); });
    EXPECT_EQ(errorOf([&] { refresh(SocialPlatform::tiktok); }), "The account changed during analytics refresh.");
    EXPECT_TRUE(ofKind("analytics-day").isEmpty());
    EXPECT_TRUE(status.refreshingAnalytics().empty());
    const WorkspaceRecord state = stored(stateID(SocialPlatform::tiktok, "t1"));
    // The attempt is written before the request goes out, so it survives the failure, while the
    // profile that came back leaves no trace.
    EXPECT_EQ(state["lastAttemptAt"], "2026-03-10T12:00:00.000Z");
    EXPECT_FALSE(state.fields.contains("profileAt"));
}

TEST_F(Analytics, PollRefreshesEachSwitchedOnPlatformOnceADay)
{
    connect(SocialPlatform::x, account("42", "users.read"));
    connect(SocialPlatform::tiktok, account("t1", "user.info.stats"));
    connect(SocialPlatform::instagram, account("17841", "instagram_business_basic"));
    test::await(analytics().setAutomatic(true, SocialPlatform::x));
    test::await(analytics().setAutomatic(true, SocialPlatform::tiktok));
    test::await(analytics().setAutomatic(true, SocialPlatform::instagram));
    // The switch stays on in the settings without a connection behind it, and the poll has to pass
    // over Instagram without an error.
    disconnect(SocialPlatform::instagram);
    answerX(10, {});
    tiktok.on("GET", "/v2/user/info/", answering({{"data", QJsonObject{{"user", QJsonObject{{"open_id", "t1"}, {"follower_count", 8}}}}}}));
    // X was last tried 86,399 seconds before noon, one second short of a day. It is not due at
    // noon and becomes due one second later.
    refresh(SocialPlatform::x, false, noon.addSecs(-86'399));

    // Opened on demand, the poll reads each platform's state by its id and finds the same one due
    // without reading the lists.
    {
        Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
        QStringList due;
        test::await(AccountAnalytics(lazy, status, SocialTransport(http), &session)
                        .poll(noon, [&](SocialPlatform platform, QString id, QDateTime) -> QCoro::Task<void> {
                            // The callback takes the place of the refresh. This one only notes
                            // what was due, so TikTok has no attempt recorded and is still due for
                            // the next poll.
                            due << rawValue(platform) + ":" + id;
                            co_return;
                        }));
        EXPECT_EQ(due, QStringList{"tiktok:t1"});
        EXPECT_FALSE(lazy.recordsRead());
    }

    QStringList refreshed;
    test::await(analytics().poll(noon, [&](SocialPlatform platform, QString id, QDateTime) -> QCoro::Task<void> {
        refreshed << rawValue(platform) + ":" + id;
        // The reader is a named local in the coroutine's frame, so it lives until the awaited
        // refresh has finished.
        const AccountAnalytics reader = analytics();
        co_await reader.refresh(platform, false, noon);
    }));
    EXPECT_EQ(refreshed, QStringList{"tiktok:t1"});
    EXPECT_TRUE(find(dayID(SocialPlatform::tiktok, "t1", "2026-03-10")));

    // A day after X's attempt it is due again; a cancelled poll visits nothing.
    refreshed.clear();
    // At this time X is due, so the empty list shows that the cancel check, which returns true,
    // stops the poll before its first visit.
    test::await(analytics().poll(noon.addSecs(1), [&](SocialPlatform platform, QString id, QDateTime) -> QCoro::Task<void> {
        refreshed << rawValue(platform) + ":" + id;
        co_return;
    }, [] { return true; }));
    EXPECT_TRUE(refreshed.isEmpty());
    // Without a callback the poll does the refresh itself, and the attempt carries the time passed
    // to poll.
    test::await(analytics().poll(noon.addSecs(1)));
    EXPECT_EQ(stored(stateID(SocialPlatform::x, "42"))["lastLatestAttemptAt"], "2026-03-10T12:00:01.000Z");
}

// The window's poll finds X due, then waits a minute and a half for the account's lane (a publish
// holds it): the refresh still counts the day's attempt at the time the poll checked.
TEST_F(Analytics, TheDailyPollRefreshesWithTheTimeItFoundTheAccountDue)
{
    // Opened again on the fixture's clock, so the workspace sees the same time that the lane below
    // moves forward.
    workspace = std::make_unique<Workspace>(folder.path(), clock);
    connect(SocialPlatform::x, account("42", "users.read tweet.read"));
    test::await(analytics().setAutomatic(true, SocialPlatform::x));
    answerX(10, {});
    int turns = 0;
    // Stands in for the wait: each turn moves the clock 90 seconds and hands back a dummy hold.
    // The captures live in the closure and not in the coroutine's frame, so the closure must
    // outlive a running turn.
    audience::LaneTurn laneTurn = [this, &turns](SocialPlatform, QString, CancellationToken) -> QCoro::Task<std::shared_ptr<void>> {
        ++turns;
        clock->advance(std::chrono::seconds(90));
        co_return std::make_shared<int>(0);
    };
    JobRegistry jobs(std::make_shared<test::FakeJobClock>());
    audience::registerJobs(jobs, *workspace, {status, session, SocialTransport(http), laneTurn});
    // Starts the analytics poll and no other job, so the requests counted below come from it.
    jobs.startOnly({audience::analyticsPollJob});
    jobs.firstPaintDone();
    // Waits for both conditions, as the posts request is seen by the fake before its result is
    // stored; the empty set shows that the refresh has ended.
    ASSERT_TRUE(test::waitUntil([&] { return seen(x, "/2/users/42/tweets") == 1 && status.refreshingAnalytics().empty(); }));
    jobs.cancelAll();
    EXPECT_EQ(turns, 1);
    const WorkspaceRecord state = stored(stateID(SocialPlatform::x, "42"));
    // The clock reads 12:01:30 by now. Using that time would push the next daily refresh later by
    // however long the lane was busy.
    EXPECT_EQ(state["lastLatestAttemptAt"], "2026-03-10T12:00:00.000Z");
    EXPECT_EQ(state["postsAt"], "2026-03-10T12:00:00.000Z");
}
