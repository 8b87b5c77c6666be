// Authorised accounts: when a token is refreshed, how, by whom, and what a refresh that a
// disconnect or a new connect overtook leaves behind.
#include "AccountsFixture.h"

#include "accounts/XReadToken.h"
#include "providers/ProviderKey.h"
#include "support/ErrorText.h"

#include <QUrlQuery>

using namespace quillmere;
using namespace quillmere::test;
using accounts::AccountSession;

// Pins both sides of each margin. LinkedIn keeps a token with 61 seconds left and renews it at 60;
// Instagram's margin is 604,800 seconds, which is seven days. A token that expired 30 seconds ago
// can still be renewed while the account has its refresh token and ticket.
TEST_F(AccountsTest, TokensAreRefreshedOnlyInsideTheirPlatformsMargin)
{
    connection.answerRefresh("refresh.json");
    instagram.answer("GET", "/refresh_access_token", "refresh-access-token.json");
    const struct {
        SocialPlatform platform;
        qint64 remaining; // seconds
        bool refreshed;
    } cases[] = {
        {SocialPlatform::linkedin, 61, false},
        {SocialPlatform::linkedin, 60, true},
        {SocialPlatform::linkedin, -30, true},
        {SocialPlatform::tiktok, 60, true},
        {SocialPlatform::instagram, 604'801, false},
        {SocialPlatform::instagram, 604'800, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.platform).toStdString() + " " + std::to_string(c.remaining));
        save(c.platform, managedAccount("id1", in(c.remaining)));
        // Instagram tokens are renewed at Instagram and the others at the connection service, so
        // the two counts are added to cover each row.
        const int before = int(connection.requests().size() + instagram.requests().size());
        const ManagedSocialAccount account = await(session.authorized(c.platform));
        const int after = int(connection.requests().size() + instagram.requests().size());
        EXPECT_EQ(after - before, c.refreshed ? 1 : 0);
        // "access-1" is the token the fixture gives an account by default, so any other value
        // means a refresh took place.
        EXPECT_EQ(account.session.accessToken != QStringLiteral("access-1"), c.refreshed);
        // The returned account must match the keyring whether or not it was refreshed.
        EXPECT_EQ(stored(c.platform), account);
    }
}

// The connection service gets the refresh token together with the ticket, and both come back
// changed. The new pair has to be stored, or the next refresh would send values that have been
// replaced.
TEST_F(AccountsTest, AManagedRefreshSendsTheStoredPairAndStoresTheRotatedOne)
{
    connection.answerRefresh("refresh.json");
    ManagedSocialAccount saved = managedAccount("m1", in(10));
    // An empty page list differs from an unset one; setting it shows that a refresh keeps the
    // distinction.
    saved.linkedInPages = QList<LinkedInDestination>{};
    save(SocialPlatform::linkedin, saved);

    const ManagedSocialAccount account = await(session.authorized(SocialPlatform::linkedin));

    const std::vector<RecordedRequest> requests = connection.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/desktop/connect/refresh");
    // The refresh token and ticket in the body carry the authority, so the access token is not
    // sent along.
    EXPECT_FALSE(requests[0].hasHeader("authorization"));
    EXPECT_EQ(json::parseObject(requests[0].body),
              (QJsonObject{{"provider", "linkedin"}, {"refreshToken", "refresh-1"}, {"ticket", "ticket-1"}}));
    EXPECT_EQ(account.session, (ManagedSocialSession{"li-access-rotated", QString("li-refresh-rotated"),
                                                     QString("ticket-rotated"), 1798761600000,
                                                     QString("openid,profile,w_member_social")}));
    // Only the session changes.
    ManagedSocialAccount expected = saved;
    expected.session = account.session;
    EXPECT_EQ(stored(SocialPlatform::linkedin), expected);
}

// An unexpired Instagram token renews itself: it travels in the query, with no ticket and no
// authorization header. The lifetime must be a number from 1 to 31,536,000 seconds, which is 365
// days; one second more, zero or a numeric string is refused.
TEST_F(AccountsTest, InstagramRefreshesItsTokenInTheQueryAndChecksTheLifetime)
{
    ManagedSocialAccount ownApp = managedAccount("17841400000000001", in(3600), "ig-access-1");
    ownApp.ownApp = true;
    ownApp.session.managedTicket.reset();
    const struct {
        QByteArray answer;
        bool accepted;
    } cases[] = {
        {R"({"access_token": "ig-2", "expires_in": 31536000})", true},
        {R"({"access_token": "ig-2", "expires_in": 31536001})", false},
        {R"({"access_token": "ig-2", "expires_in": 0})", false},
        {R"({"access_token": "ig-2", "expires_in": "3600"})", false},
        {R"({"expires_in": 3600})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        // The handler holds a reference to this row, so it is replaced on each pass and again
        // after the loop, before another request can arrive.
        instagram.on("GET", "/refresh_access_token", [&](const RecordedRequest&) { return answer(200, c.answer); });
        // Saving again undoes the renewal from the accepted row, so each row starts from the same
        // old token.
        save(SocialPlatform::instagram, ownApp);
        const QString error = errorOf([&] { await(session.authorized(SocialPlatform::instagram)); });
        if (c.accepted) {
            EXPECT_EQ(error, QString());
            // Exact equality works because the time comes from the test's clock: 31,536,000
            // seconds become 31,536,000,000 milliseconds.
            EXPECT_EQ(stored(SocialPlatform::instagram)->session.expiresAt, nowMs() + 31'536'000'000);
            // Instagram's answer has no refresh token, so the old one must be kept.
            EXPECT_EQ(stored(SocialPlatform::instagram)->session.refreshToken, ownApp.session.refreshToken);
        } else {
            EXPECT_EQ(error, QStringLiteral("This social session has expired. Reconnect in Connections."));
            EXPECT_EQ(stored(SocialPlatform::instagram), ownApp);
        }
    }
    // The new lifetime runs from the answer: a slow answer does not shorten it.
    instagram.on("GET", "/refresh_access_token", [](const RecordedRequest&) {
        FakeResponse late = answer(200, R"({"access_token": "ig-3", "expires_in": 5184000})");
        // A real delay that holds the answer back while the test's clock is moved.
        late.delay = std::chrono::milliseconds(300);
        return late;
    });
    save(SocialPlatform::instagram, ownApp);
    const size_t before = instagram.requests().size();
    auto refreshing = session.authorized(SocialPlatform::instagram);
    // Moving the clock before the request has arrived would not test a slow answer.
    ASSERT_TRUE(waitUntil([&] { return instagram.requests().size() > before; }));
    clock->advance(std::chrono::minutes(10));
    EXPECT_EQ(await(std::move(refreshing)).session.accessToken, "ig-3");
    // Here nowMs() already includes the ten minutes. Counting from the time of the request would
    // give an expiry 600,000 milliseconds earlier.
    EXPECT_EQ(stored(SocialPlatform::instagram)->session.expiresAt, nowMs() + 5'184'000'000);

    // The first request came from the first row, so it carries the original token.
    const RecordedRequest sent = instagram.requests().front();
    EXPECT_EQ(sent.query.queryItemValue("grant_type"), "ig_refresh_token");
    EXPECT_EQ(sent.query.queryItemValue("access_token"), "ig-access-1");
    EXPECT_FALSE(sent.hasHeader("authorization"));

    // Once expired, an own-app Instagram token has no ticket to be refreshed with.
    ownApp.session.expiresAt = in(-1);
    save(SocialPlatform::instagram, ownApp);
    const size_t asked = instagram.requests().size();
    EXPECT_EQ(errorOf([&] { await(session.authorized(SocialPlatform::instagram)); }),
              QStringLiteral("This social session has expired. Reconnect in Connections."));
    // An unchanged count shows the refusal came before any request.
    EXPECT_EQ(instagram.requests().size(), asked);
    EXPECT_TRUE(connection.requests().empty());
}

// The answer's body is the same in each row, so the status alone picks the sentence: 400, 401 and
// 404 ask for a reconnect, 429 asks to wait, and 503 suggests trying later.
TEST_F(AccountsTest, AnInstagramRenewalItRefusesSaysToReconnectInstagram)
{
    // An hour left is well inside Instagram's seven-day margin, so a renewal is tried. Its failure
    // is reported although the old token has not expired yet.
    const ManagedSocialAccount saved = managedAccount("17841400000000001", in(3600), "ig-access-1");
    const QString refused = QStringLiteral("Instagram refused to renew the connection. Reconnect Instagram in Connections.");
    const struct {
        int status;
        QString sentence;
    } cases[] = {
        {400, refused},
        {401, refused},
        {404, refused},
        {429, QStringLiteral("The platform reached a rate limit. Wait before retrying.")},
        {503, QStringLiteral("Instagram couldn’t renew the connection just now. Try again later, or reconnect Instagram in "
                             "Connections.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        instagram.on("GET", "/refresh_access_token", [&](const RecordedRequest&) {
            return answer(c.status, R"({"error":{"message":"Unsupported get request.","code":100}})");
        });
        save(SocialPlatform::instagram, saved);
        EXPECT_EQ(errorOf([&] { await(session.authorized(SocialPlatform::instagram)); }), c.sentence);
        // A refused renewal must not cost the user the saved account.
        EXPECT_EQ(stored(SocialPlatform::instagram), saved);
    }
}

// Runs from a missing account, through refusals by the service, to an account that cannot be
// refreshed at all.
TEST_F(AccountsTest, FailedRefreshesLeaveTheStoredAccountAndSayWhy)
{
    EXPECT_EQ(errorOf([&] { await(session.authorized(SocialPlatform::linkedin)); }),
              QStringLiteral("Connect LinkedIn in Connections first."));
    // A saved X account without its own developer app gets the advice to set one up, not the
    // general sentence about connecting.
    save(SocialPlatform::x, managedAccount("x1", in(3600)));
    EXPECT_EQ(errorOf([&] { await(session.authorized(SocialPlatform::x)); }),
              QStringLiteral("Set up your own X developer app in Connections to use X."));

    const ManagedSocialAccount saved = managedAccount("r1", in(5), "reddit-access-secret");
    save(SocialPlatform::reddit, saved);
    connection.answerRefresh("refresh-rejected.json", 401);
    const QString declined = errorOf([&] { await(session.authorized(SocialPlatform::reddit)); });
    EXPECT_EQ(declined, QStringLiteral("The account or requested permission was declined. Check Connections."));
    // This answer arrives with a success status but lacks part of a session, so it has to be
    // refused before anything is stored.
    connection.answerRefresh("refresh-incomplete.json");
    EXPECT_EQ(errorOf([&] { await(session.authorized(SocialPlatform::reddit)); }),
              QStringLiteral("The connection service returned an unreadable session."));
    EXPECT_EQ(stored(SocialPlatform::reddit), saved);

    ManagedSocialAccount ticketless = saved;
    // Without a ticket the connection service cannot be asked, so the call fails at once.
    ticketless.session.managedTicket.reset();
    save(SocialPlatform::reddit, ticketless);
    EXPECT_EQ(errorOf([&] { await(session.authorized(SocialPlatform::reddit)); }),
              QStringLiteral("This social session has expired. Reconnect in Connections."));
    // The two requests are the rejected one and the incomplete one; the attempt without a ticket
    // added none.
    EXPECT_EQ(connection.requests().size(), 2u);
}

// A second refresh with the same refresh token could fail once the first has rotated it, so
// callers that overlap must wait for one shared result.
TEST_F(AccountsTest, ConcurrentCallersShareOneRefresh)
{
    connection.on("POST", "/api/desktop/connect/refresh",
                  lateFixture("connection-service/refresh.json", std::chrono::milliseconds(300)));
    save(SocialPlatform::linkedin, managedAccount("m1", in(30)));

    // Both calls start before either is awaited, and the 300 millisecond delay keeps the first
    // refresh open for the second to join.
    auto first = session.authorized(SocialPlatform::linkedin);
    auto second = session.authorized(SocialPlatform::linkedin);
    const ManagedSocialAccount a = await(std::move(first));
    const ManagedSocialAccount b = await(std::move(second));

    EXPECT_EQ(connection.requests().size(), 1u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.session.accessToken, QStringLiteral("li-access-rotated"));
    // The marker for a running refresh has to be cleared, or later callers would join one that has
    // ended.
    EXPECT_FALSE(session.isRefreshing(SocialPlatform::linkedin));
}

// Both halves let a refresh reach the service and then change the connection before the answer
// arrives. The refresh must notice the change and throw instead of saving its result.
TEST_F(AccountsTest, ARefreshOvertakenByADisconnectOrAConnectWritesNothing)
{
    connection.on("POST", "/api/desktop/connect/refresh",
                  lateFixture("connection-service/refresh.json", std::chrono::milliseconds(300)));
    const ManagedSocialAccount saved = managedAccount("m1", in(30));

    save(SocialPlatform::linkedin, saved);
    auto refreshing = session.authorized(SocialPlatform::linkedin);
    // Waiting for the request to arrive makes sure the disconnect falls in the middle of the
    // refresh, not before it.
    ASSERT_TRUE(waitUntil([&] { return connection.requests().size() == 1; }));
    await(session.disconnect(SocialPlatform::linkedin));
    EXPECT_THROW(await(std::move(refreshing)), accounts::ConnectionChanged);
    // The late answer must not bring the disconnected account back.
    EXPECT_FALSE(stored(SocialPlatform::linkedin));

    save(SocialPlatform::linkedin, saved);
    auto overtaken = session.authorized(SocialPlatform::linkedin);
    // The count carries on from the first half, so the second refresh is request number two.
    ASSERT_TRUE(waitUntil([&] { return connection.requests().size() == 2; }));
    // Renewing the revision alone is enough to overtake the refresh. The keyring item is not
    // touched, so the old account must still be there afterwards.
    session.renewRevision(SocialPlatform::linkedin);
    EXPECT_THROW(await(std::move(overtaken)), accounts::ConnectionChanged);
    EXPECT_EQ(stored(SocialPlatform::linkedin), saved);
}

// An account connected through the user's own developer app is refreshed with that app's client
// id, not through the connection service. The token request is replaced here so that its fields
// can be inspected.
TEST_F(AccountsTest, OwnAppConnectionsRefreshThroughTheirDeveloperApp)
{
    QMap<QString, QString> sentFields;
    session.setDeveloperTokenRequest([&](SocialPlatform, DeveloperOAuthConfiguration, QMap<QString, QString> fields,
                                         ManagedSocialSession old) -> QCoro::Task<ManagedSocialSession> {
        sentFields = fields;
        // The old session arrives by value, so members not changed here, such as the refresh
        // token, pass through to the result.
        old.accessToken = QStringLiteral("renewed");
        old.expiresAt = nowMs() + 7'200'000;
        co_return old;
    });
    ManagedSocialAccount ownApp = managedAccount("u1", in(-1));
    ownApp.ownApp = true;
    ownApp.session.managedTicket.reset();
    const QByteArray app = R"({"clientID": "client-7", "clientSecret": "s", "linkedInPages": false})";

    for (const SocialPlatform platform : {SocialPlatform::tiktok, SocialPlatform::reddit}) {
        save(platform, ownApp);
        // The first attempt runs before the developer app is saved, which shows that an account
        // alone is not enough to refresh.
        EXPECT_EQ(errorOf([&] { await(session.authorized(platform)); }),
                  QStringLiteral("Configure the developer app and reconnect."));
        saveRaw(social_account_keychain::developerKey(platform), app);
        EXPECT_EQ(await(session.authorized(platform)).session.accessToken, QStringLiteral("renewed"));
        // TikTok names the client id client_key, while Reddit uses client_id.
        const QString clientKey = platform == SocialPlatform::tiktok ? "client_key" : "client_id";
        // The whole map is compared, so the client secret must not be among the fields; it is part
        // of the configuration argument.
        EXPECT_EQ(sentFields, (QMap<QString, QString>{
                                  {"grant_type", "refresh_token"}, {"refresh_token", "refresh-1"}, {clientKey, "client-7"}}));
    }
    // Reddit's developer app is still saved from the loop, so the missing refresh token is what
    // makes this attempt fail.
    ownApp.session.refreshToken.reset();
    save(SocialPlatform::reddit, ownApp);
    EXPECT_EQ(errorOf([&] { await(session.authorized(SocialPlatform::reddit)); }),
              QStringLiteral("This account needs to sign in again."));
    EXPECT_TRUE(connection.requests().empty());
}

TEST_F(AccountsTest, TheProgramsOwnAppRefreshPostsToThePlatformWithTheSavedApp)
{
    session.setDeveloperTokenRequest(accounts::developerTokenRequest(SocialTransport(http), clock));
    tiktok.answerToken("oauth-token-200.json");
    ManagedSocialAccount ownApp = managedAccount("t1", in(-1));
    ownApp.ownApp = true;
    ownApp.session.managedTicket.reset();
    save(SocialPlatform::tiktok, ownApp);

    // A developer-app item that lacks a member is unreadable, not half used.
    saveRaw("developer-tiktok", R"({"clientID": "tt-client"})");
    EXPECT_EQ(errorOf([&] { await(session.authorized(SocialPlatform::tiktok)); }),
              QStringLiteral("The saved connection couldn’t be read. Configure it again."));
    // The incomplete app item must stop the refresh before anything is sent.
    EXPECT_TRUE(tiktok.requests().empty());

    // Overwrites the incomplete item with a whole one, after which the same saved account
    // refreshes.
    await(developer_app_keyring::write(keyring, SocialPlatform::tiktok, {"tt-client", "tt-secret", false}));
    const ManagedSocialAccount account = await(session.authorized(SocialPlatform::tiktok));
    EXPECT_EQ(account.session.accessToken, QStringLiteral("act.tiktok-access-token"));
    EXPECT_EQ(account.session.refreshToken, QStringLiteral("rft.tiktok-refresh-token"));
    EXPECT_EQ(stored(SocialPlatform::tiktok), account);
    ASSERT_EQ(tiktok.requests().size(), 1u);
    // The body is form-encoded, so a query parser can read it. Unlike the field map given to the
    // token request, the form also has to hold the client secret.
    const QUrlQuery form(QString::fromUtf8(tiktok.requests()[0].body));
    EXPECT_EQ(tiktok.requests()[0].path, "/v2/oauth/token/");
    EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
    EXPECT_EQ(form.queryItemValue("refresh_token"), "refresh-1");
    EXPECT_EQ(form.queryItemValue("client_key"), "tt-client");
    EXPECT_EQ(form.queryItemValue("client_secret"), "tt-secret");
}

// The token is looked up again on each call, so one reader sees every change the test makes to the
// keyring.
TEST_F(AccountsTest, TheXReadTokenPrefersTheBearerKeyAndRefreshesTheAccountsToken)
{
    const social::XReadToken readToken = accounts::keyringXReadToken(&session);
    // With nothing saved the reader gives an empty result instead of an error, and so does one
    // built without a session.
    EXPECT_EQ(await(readToken()), std::nullopt);
    EXPECT_EQ(await(accounts::keyringXReadToken(nullptr)()), std::nullopt);
    ManagedSocialAccount ownApp = managedAccount("x1", in(3600), "x-account-token");
    ownApp.ownApp = true;
    save(SocialPlatform::x, ownApp);
    EXPECT_EQ(await(readToken()), QStringLiteral("x-account-token"));

    // Thirty seconds left is close enough to expiry for the token to be refreshed before it is
    // handed out.
    ownApp.session.expiresAt = in(30);
    save(SocialPlatform::x, ownApp);
    // X's developer app may have an empty client secret; the refresh below goes through with it.
    saveRaw("developer-x", R"({"clientID": "x-client", "clientSecret": "", "linkedInPages": false})");
    session.setDeveloperTokenRequest([&](SocialPlatform, DeveloperOAuthConfiguration, QMap<QString, QString>,
                                         ManagedSocialSession old) -> QCoro::Task<ManagedSocialSession> {
        old.accessToken = QStringLiteral("x-renewed");
        old.expiresAt = nowMs() + 7'200'000;
        co_return old;
    });
    EXPECT_EQ(await(readToken()), QStringLiteral("x-renewed"));
    await(providers::saveProviderKey(keyring, ProviderKey::x, "bearer-key", false));
    // The renewed account is still saved, so getting the bearer key shows that it takes
    // precedence.
    EXPECT_EQ(await(session.xReadToken()), QStringLiteral("bearer-key"));
}

// The task may outlive the object that started it. When the answer arrives, the refresh must find
// that its session is gone, and end without using it or writing to the keyring.
TEST_F(AccountsTest, ARefreshThatOutlivesItsSessionStopsQuietly)
{
    connection.on("POST", "/api/desktop/connect/refresh",
                  lateFixture("connection-service/refresh.json", std::chrono::milliseconds(200)));
    const ManagedSocialAccount saved = managedAccount("m1", in(30));
    save(SocialPlatform::linkedin, saved);
    // A separate session is created because the fixture's own one lasts for the whole test and
    // could not be destroyed halfway.
    auto closing = std::make_unique<AccountSession>(keyring, SocialTransport(http), clock, lockFolder.path());
    auto pending = closing->authorized(SocialPlatform::linkedin);
    ASSERT_TRUE(waitUntil([&] { return connection.requests().size() == 1; }));
    // Destroyed while the request is still waiting for its delayed answer.
    closing.reset();
    EXPECT_THROW(await(std::move(pending)), accounts::ConnectionChanged);
    // The unchanged item shows that the rotated tokens in the late answer were dropped.
    EXPECT_EQ(stored(SocialPlatform::linkedin), saved);
}
