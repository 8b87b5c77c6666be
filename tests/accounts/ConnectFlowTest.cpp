// The connect flow of the connections model: what the connection service offers, saving a developer
// app, disconnecting, and a sign-in from its start to the saved account, with the browser played by
// the test (a recording browser, and a real socket for the loopback return).
#include "AccountsFixture.h"
#include "SignInWait.h"
#include "TestConnectionService.h"

#include "accounts/ManagedSocialAccounts.h"
#include "accounts/oauth/DeveloperOAuth.h"
#include "support/ErrorText.h"
#include "support/fakes/RecordingBrowser.h"
#include "workspace/WorkspaceRecord.h"

#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <functional>

using namespace quillmere;
using namespace quillmere::test;
using accounts::ManagedSocialAccounts;

namespace {

// The model rejects a configuration with this one sentence whether the version, the signing key or
// the provider list is at fault, so a test that expects it can't tell which check fired.
const QString unreadableConfiguration = QStringLiteral("The Quillmere connection service returned an unreadable configuration.");
const QString finishFirst = QStringLiteral("Finish the current sign-in first.");

// A connect run in the background: "" when it succeeded, "cancelled", or its sentence.
struct Connecting {
    // Holds no value while the attempt runs. An attempt that succeeded holds an empty string,
    // which is a value, so waiting on has_value() tells a success from an unfinished run.
    std::optional<QString> outcome;

    void start(ManagedSocialAccounts& model, SocialPlatform platform, bool developerApp)
    {
        // Cleared before the task is made, because a QCoro task runs at once up to its first
        // suspension. A connect that is refused straight away has set the outcome by the time
        // run() returns, and a later reset would erase it.
        outcome.reset();
        m_task = run(model.connect(platform, developerApp));
    }
    // Turns the event loop until run() has set the outcome. Tests assert the result before they
    // read the outcome.
    bool finished() { return waitUntil([this] { return outcome.has_value(); }); }

private:
    // Takes the task by value so that it lives in this coroutine's own frame for as long as the
    // sign-in lasts, after start() has returned.
    QCoro::Task<void> run(QCoro::Task<void> connect)
    {
        try {
            co_await std::move(connect);
            outcome = QString();
        } catch (const SignInCancelled&) {
            // A cancel is caught ahead of the general case and becomes a fixed word, so tests can
            // tell it from a failure that has a sentence to show.
            outcome = QStringLiteral("cancelled");
        } catch (const std::exception& failure) {
            outcome = errorDescription(failure);
        }
    }
    QCoro::Task<void> m_task;
};

} // namespace

// Adds the connections model, a browser that records addresses and one background attempt to the
// shared fakes. The model uses the session and the HTTP client of the base class, which are built
// before it and destroyed after it.
class ConnectFlowTest : public AccountsTest {
protected:
    // Gives every test a build key to start from. A test about the key itself calls setSignIn
    // again with another one.
    ConnectFlowTest() { model.setSignIn(browser, QStringLiteral("configured-key")); }

    void answerConfig(const QByteArray& body)
    {
        // The handler runs when the request arrives, after this function has returned, so it keeps
        // its own copy of the body.
        connection.on("GET", "/api/desktop/connect/config", [body](const RecordedRequest&) { return answer(200, body); });
    }
    void saveApp(SocialPlatform platform, const QString& id, const QString& secret, bool pages = false)
    {
        // Writes straight to the keyring, past the model's saveDeveloperApp, so none of the
        // trimming, checks or disconnects of that method take part in a test's setup.
        await(developer_app_keyring::write(keyring, platform, {id, secret, pages}));
    }
    std::optional<DeveloperOAuthConfiguration> savedApp(SocialPlatform platform)
    {
        // Reads the keyring rather than the model's developerAppIDs, so it shows what was really
        // stored.
        return await(developer_app_keyring::read(keyring, platform));
    }
    // Starts a LinkedIn own-app sign-in that waits for its quillmere:// return.
    void startLinkedIn()
    {
        saveApp(SocialPlatform::linkedin, "li-client", "li-secret");
        attempt.start(model, SocialPlatform::linkedin, true);
        // Past this point the sign-in address is in browser.opened and a return can be delivered.
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return model.isWaitingForBrowser(); }));
    }

    RecordingBrowser browser;
    ManagedSocialAccounts model{session, SocialTransport(http)};
    // Declared after the model so that it is destroyed first, as its task runs on that model.
    Connecting attempt;
};

TEST_F(ConnectFlowTest, TheConfigurationSaysWhichPlatformsOfferManagedSignIn)
{
    // In the first row LinkedIn alone is offered: Reddit's "yes" is not a boolean, TikTok has no
    // flag, Instagram's is false, and X is left out even though its flag is true. The version must
    // be exactly 1, so 2 and 1.5 both fail.
    const struct {
        const char* body;
        QString error;
        QList<SocialPlatform> available;
    } cases[] = {
        {R"({"version": 1, "signingKey": "k", "providers": {"linkedin": {"available": true}, "x": {"available": true},
            "reddit": {"available": "yes"}, "tiktok": {}, "instagram": {"available": false}}})",
         "", {SocialPlatform::linkedin}},
        {R"({"version": 1, "signingKey": "", "providers": {"linkedin": {"available": true}}})", "", {}},
        {R"({"version": 2, "signingKey": "k", "providers": {}})", unreadableConfiguration, {}},
        {R"({"version": 1.5, "signingKey": "k", "providers": {}})", unreadableConfiguration, {}},
        {R"({"version": 1, "providers": {}})", unreadableConfiguration, {}},
        {R"({"version": 1, "signingKey": "k", "providers": []})", unreadableConfiguration, {}},
        {"[1]", "The service returned an unreadable response.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Starts each row from a list that no row produces. If the load fails, Reddit must still
        // be there, which tells a list left alone from one that was emptied.
        model.setAvailability({SocialPlatform::reddit});
        answerConfig(c.body);
        EXPECT_EQ(errorOf([&] { await(model.load()); }), c.error);
        EXPECT_EQ(model.availability(), c.error.isEmpty() ? c.available : QList<SocialPlatform>{SocialPlatform::reddit});
    }
    // A signing key of 101 characters is refused just like a missing one.
    const QByteArray longKey = R"({"version": 1, "signingKey": ")" + QByteArray(101, 'k') + R"(", "providers": {}})";
    answerConfig(longKey);
    EXPECT_EQ(errorOf([&] { await(model.load()); }), unreadableConfiguration);

    // Without a key of the build's own, nothing is offered and the service is not asked.
    model.setSignIn(browser, QString());
    // This answer would offer LinkedIn, so the empty list below has to come from the missing build
    // key and not from what the service said.
    answerConfig(R"({"version": 1, "signingKey": "k", "providers": {"linkedin": {"available": true}}})");
    // Counted before the load: an equal count afterwards proves that no request went out.
    const size_t asked = connection.requests().size();
    await(model.load());
    EXPECT_TRUE(model.availability().isEmpty());
    EXPECT_EQ(connection.requests().size(), asked);
    EXPECT_EQ(errorOf([&] { await(model.connect(SocialPlatform::linkedin, false)); }),
              QStringLiteral("Shared sign-in is unavailable for LinkedIn."));
    EXPECT_FALSE(model.connecting());
    // The last recorded request is still the configuration request of the long-key load, since
    // nothing after it reached the service. Asking for the configuration carries no credentials.
    EXPECT_FALSE(connection.requests().back().hasHeader("authorization"));
    EXPECT_EQ(connection.requests().back().path, "/api/desktop/connect/config");
}

// Any page can open a quillmere: address: only a return to the waiting sign-in's own path ends it,
// and nothing logged about the others holds their query.
TEST_F(ConnectFlowTest, OnlyAReturnToTheSignInsOwnPathEndsIt)
{
    // A Qt message handler is a plain function pointer, so the lambda can't capture a local list.
    // The list is static instead, and cleared in case the test runs more than once in a process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) {
            // Case is ignored because one of the addresses below spells the scheme in capitals.
            if (message.contains("quillmere:", Qt::CaseInsensitive))
                logged << message;
        });
    // Puts the previous handler back even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

    startLinkedIn();
    // This state belongs to the sign-in that keeps waiting through the first four rows. The ones
    // that carry it are therefore ignored for their address and not for a wrong state.
    const QString state = QUrlQuery(browser.opened.last()).queryItemValue("state");
    // The order matters: the ignored rows come first and share one sign-in, and each later row
    // ends its own. A state key without a value counts as another session's, while a return with
    // no state in its query, or with a byte that is not valid UTF-8 such as %FF, can't be
    // completed.
    const struct {
        QString address;
        std::optional<QString> outcome; // none: ignored, the sign-in still waits
    } cases[] = {
        {"quillmere://oauth/reddit?code=secret-1&state=" + state, std::nullopt},
        {"quillmere://oauth/linkedin/more?code=secret-2&state=" + state, std::nullopt},
        {"quillmere://settings?token=secret-3", std::nullopt},
        {"quillmere:oauth/linkedin?code=secret-4&state=" + state, std::nullopt},
        {"QUILLMERE://oauth/linkedin?code=secret-5&state=linkedin.other", "The sign-in return belongs to another session."},
        {"quillmere://oauth/linkedin?code=secret-6&state", "The sign-in return belongs to another session."},
        {"quillmere://oauth/linkedin?code=secret-7", "Couldn’t complete browser sign-in."},
        {"quillmere://oauth/linkedin#code=secret-8", "Couldn’t complete browser sign-in."},
        {"quillmere://oauth/linkedin?code=%FFsecret-9&state=" + state, "Couldn’t complete browser sign-in."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // True after a row that ended its attempt. An ignored row leaves the sign-in waiting for
        // the next one.
        if (!model.isWaitingForBrowser())
            startLinkedIn();
        // False for every row, including those that end the attempt, so the result doesn't tell
        // whether the sign-in is over.
        EXPECT_FALSE(model.deliverReturn(c.address));
        if (!c.outcome) {
            // Lets queued work run first, so an attempt that was wrongly ended would show up in
            // the two checks that follow.
            QCoreApplication::processEvents();
            EXPECT_TRUE(model.isWaitingForBrowser());
            EXPECT_FALSE(attempt.outcome.has_value());
            continue;
        }
        ASSERT_TRUE(attempt.finished());
        EXPECT_EQ(attempt.outcome, *c.outcome);
        EXPECT_FALSE(stored(SocialPlatform::linkedin));
    }
    // The last row has already ended its attempt, so this finds nothing waiting. It would be
    // needed if an ignored row came last.
    model.cancelSignIn();
    ASSERT_TRUE(attempt.finished());
    // One line for each address, nine in all, which also shows that starting the sign-ins logged
    // no such address.
    ASSERT_EQ(logged.size(), qsizetype(std::size(cases)));
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains("secret") || line.contains("state=")) << line.toStdString();
    // The address is logged up to its path, with the query cut off.
    EXPECT_TRUE(logged.first().endsWith("quillmere://oauth/reddit")) << logged.first().toStdString();
}

// Covers which refusal wins when several apply, what a running sign-in blocks, and the ways it
// ends without an account.
TEST_F(ConnectFlowTest, OneSignInAtATimeAndNoneForXWithoutItsApp)
{
    EXPECT_EQ(errorOf([&] { await(model.connect(SocialPlatform::x, false)); }),
              QStringLiteral("Set up your own X developer app in Connections to use X."));
    // The refused attempt left no revision behind for X.
    EXPECT_EQ(session.revision(SocialPlatform::x), std::nullopt);
    EXPECT_EQ(errorOf([&] { await(model.connect(SocialPlatform::reddit, true)); }),
              QStringLiteral("Save the developer app before connecting."));
    EXPECT_FALSE(model.connecting());

    startLinkedIn();
    EXPECT_EQ(model.connecting(), SocialPlatform::linkedin);
    // Compared again below: neither the refused calls nor saving another platform's app may change
    // the revision of the sign-in under way.
    const std::optional<QUuid> linkedInRevision = session.revision(SocialPlatform::linkedin);
    // The missing X app is reported even while another sign-in runs, so this check comes before
    // the one for a busy model.
    EXPECT_EQ(errorOf([&] { await(model.connect(SocialPlatform::x, false)); }),
              QStringLiteral("Set up your own X developer app in Connections to use X."));
    // Reddit has no saved app here either, yet the busy model is what gets reported. For Reddit
    // that check comes before the one for a missing app.
    EXPECT_EQ(errorOf([&] { await(model.connect(SocialPlatform::reddit, true)); }), finishFirst);
    EXPECT_EQ(errorOf([&] { await(model.saveDeveloperApp(SocialPlatform::linkedin, {"other", "s", false})); }), finishFirst);
    EXPECT_EQ(savedApp(SocialPlatform::linkedin)->clientID, "li-client");
    // Saving is blocked for the platform that is signing in, not for the others.
    await(model.saveDeveloperApp(SocialPlatform::reddit, {"r-client", "", false}));
    EXPECT_EQ(model.developerAppIDs().value(SocialPlatform::reddit), "r-client");
    EXPECT_EQ(session.revision(SocialPlatform::linkedin), linkedInRevision);

    // The sign-in address is the developer app's, and the browser is not asked twice.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(QUrlQuery(browser.opened[0]).queryItemValue("client_id"), "li-client");

    // The browser came back from another sign-in: the attempt ends with the developer road's sentence.
    EXPECT_FALSE(model.deliverReturn("quillmere://oauth/linkedin?state=linkedin.other&code=c"));
    ASSERT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.outcome, "The sign-in return belongs to another session.");
    EXPECT_FALSE(model.connecting());
    EXPECT_FALSE(stored(SocialPlatform::linkedin));

    // The writer's cancel ends the attempt; with none waiting a return is only ignored.
    startLinkedIn();
    model.cancelSignIn();
    ASSERT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.outcome, "cancelled");
    EXPECT_FALSE(model.connecting());
    EXPECT_FALSE(model.deliverReturn("quillmere://oauth/linkedin?state=linkedin.other&code=c"));

    // A desktop without a browser: the sign-in waits for its return, with its address offered to
    // open by hand, and the writer's cancel ends it as before.
    browser.opens = false;
    startLinkedIn();
    EXPECT_EQ(model.connecting(), SocialPlatform::linkedin);
    // Set because the browser reported that it could not open the address. It is cleared again
    // once the attempt ends.
    ASSERT_TRUE(model.unopenedSignIn().has_value());
    EXPECT_EQ(*model.unopenedSignIn(), browser.opened.last());
    EXPECT_FALSE(attempt.outcome.has_value());
    model.cancelSignIn();
    ASSERT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.outcome, "cancelled");
    EXPECT_FALSE(model.connecting());
    EXPECT_FALSE(model.unopenedSignIn().has_value());
}

// The two endings treat the earlier connection differently: a disconnect removes it along with the
// attempt, while the time limit leaves it stored.
TEST_F(ConnectFlowTest, ADisconnectOrTheTimeLimitEndsASignInAndSavesNothing)
{
    ManagedSocialAccount earlier = managedAccount("earlier", in(3600));
    earlier.ownApp = false;
    save(SocialPlatform::linkedin, earlier);
    // Makes the model show the earlier connection, so the empty profile and destination lists
    // below prove that the disconnect removed it.
    await(model.loadSavedConnections());

    startLinkedIn();
    await(model.disconnect(SocialPlatform::linkedin));
    ASSERT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.outcome, "cancelled");
    EXPECT_FALSE(stored(SocialPlatform::linkedin));
    EXPECT_FALSE(model.profiles().contains(SocialPlatform::linkedin));
    EXPECT_TRUE(model.linkedInDestinations().isEmpty());
    // Disconnecting drops the account but keeps the developer app for the next sign-in.
    EXPECT_TRUE(savedApp(SocialPlatform::linkedin));

    // Long enough for startLinkedIn to see the sign-in waiting, and short enough for the test to
    // wait it out.
    model.setSignInTimeLimit(std::chrono::milliseconds(200));
    // Stored again because the disconnect above deleted it.
    save(SocialPlatform::linkedin, earlier);
    startLinkedIn();
    ASSERT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.outcome, "cancelled");
    EXPECT_FALSE(model.connecting());
    // A failed attempt leaves the earlier connection as it was.
    EXPECT_EQ(stored(SocialPlatform::linkedin), earlier);
}

// Runs the whole own-app road: the address opens, the loopback listener receives the code, the
// code is exchanged for tokens, the account is identified, and the result is saved.
TEST_F(ConnectFlowTest, AnXAppSignsInThroughTheLoopbackAndIsSaved)
{
    x.answerToken("token-200.json");
    x.answer("GET", "/2/users/me", "users-me.json");
    saveApp(SocialPlatform::x, "x-client", "");
    // The test is the browser: it follows the sign-in address back to the listener.
    browser.onOpen = [](const QUrl& address) { returnToLoopback(address, "the-code"); };
    attempt.start(model, SocialPlatform::x, true);
    ASSERT_TRUE(attempt.finished());
    ASSERT_EQ(attempt.outcome, "");

    const std::optional<ManagedSocialAccount> account = stored(SocialPlatform::x);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->id, "2244994945");
    EXPECT_EQ(account->ownApp, true);
    // The fake clock stands still unless a test moves it, so the stored time can be compared
    // exactly.
    EXPECT_EQ(account->connectedAt, workspaceTimestamp(clock->now()));
    EXPECT_EQ(model.profiles().value(SocialPlatform::x),
              (accounts::SocialProfile{"2244994945", "Ada Quill", "adaquill", true}));
    // The first request to X is the token exchange. Its form body carries the code that the test's
    // browser sent, which shows the code came through the listener.
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(x.requests()[0].body)).queryItemValue("code"), "the-code");
    EXPECT_FALSE(model.connecting());
}

// The platform's identity answer and the keyring write both take a while; a disconnect during
// either leaves no connection stored and none shown, and the attempt ends as cancelled.
TEST_F(ConnectFlowTest, ADisconnectWhileTheAccountIsIdentifiedOrWrittenLeavesNoConnection)
{
    x.answerToken("token-200.json");
    x.on("GET", "/2/users/me", [](const RecordedRequest&) {
        FakeResponse response = answer(200, R"({"data": {"id": "2244994945", "name": "Ada Quill", "username": "adaquill"}})");
        // The delay leaves time for the disconnect to land between the identity request and its
        // answer.
        response.delay = std::chrono::milliseconds(300);
        return response;
    });
    saveApp(SocialPlatform::x, "x-client", "");
    browser.onOpen = [](const QUrl& address) { returnToLoopback(address, "the-code"); };
    const auto identityAsked = [&] {
        // One list is kept so that begin and end belong to the same container.
        const auto requests = x.requests();
        return std::any_of(requests.begin(), requests.end(), [](const RecordedRequest& r) { return r.path == "/2/users/me"; });
    };

    attempt.start(model, SocialPlatform::x, true);
    ASSERT_TRUE(waitUntil(identityAsked));
    await(model.disconnect(SocialPlatform::x));
    ASSERT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.outcome, "cancelled");
    EXPECT_FALSE(stored(SocialPlatform::x));
    EXPECT_FALSE(model.profiles().contains(SocialPlatform::x));

    keyring.answerWritesAfter(std::chrono::milliseconds(300));
    // The identity request of the first round is still in the fake's list, so identityAsked would
    // be true at once. The second round watches for a new keyring write instead.
    const int writes = keyring.writes();
    attempt.start(model, SocialPlatform::x, true);
    ASSERT_TRUE(waitUntil([&] { return keyring.writes() > writes; }));
    // The account may already be on its way into the keyring, so the disconnect has to leave
    // nothing stored even then.
    await(model.disconnect(SocialPlatform::x));
    ASSERT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.outcome, "cancelled");
    EXPECT_FALSE(stored(SocialPlatform::x));
    EXPECT_FALSE(model.profiles().contains(SocialPlatform::x));
    EXPECT_FALSE(model.connecting());
}

// Follows one TikTok app through trimming, a kept secret, a refused change and a changed secret,
// then checks which kinds of connection a changed app ends.
TEST_F(ConnectFlowTest, SavingADeveloperApp)
{
    ManagedSocialAccount ownApp = managedAccount("own", in(3600));
    ownApp.ownApp = true;
    ManagedSocialAccount managed = managedAccount("managed", in(3600));
    managed.ownApp = false;

    // Trimmed; an empty secret keeps the saved one only while the client ID stays.
    await(model.saveDeveloperApp(SocialPlatform::tiktok, {"  tt-1\n", " secret-1 ", false}));
    EXPECT_EQ(savedApp(SocialPlatform::tiktok), (DeveloperOAuthConfiguration{"tt-1", "secret-1", false}));
    await(model.saveDeveloperApp(SocialPlatform::tiktok, {"tt-1", "", false}));
    EXPECT_EQ(savedApp(SocialPlatform::tiktok)->clientSecret, "secret-1");
    EXPECT_EQ(errorOf([&] { await(model.saveDeveloperApp(SocialPlatform::tiktok, {"tt-2", "", false})); }),
              QStringLiteral("Enter the developer app’s client ID and required secret."));
    // The refused save left the stored app as it was.
    EXPECT_EQ(savedApp(SocialPlatform::tiktok)->clientID, "tt-1");

    // Unchanged settings disconnect nothing; changed ones end an own-app connection, not a managed one.
    save(SocialPlatform::tiktok, ownApp);
    await(model.saveDeveloperApp(SocialPlatform::tiktok, {"tt-1", "", false}));
    EXPECT_TRUE(stored(SocialPlatform::tiktok));
    // The client ID is the same, so a new secret alone counts as a change and ends the own-app
    // connection.
    await(model.saveDeveloperApp(SocialPlatform::tiktok, {"tt-1", "secret-2", false}));
    EXPECT_FALSE(stored(SocialPlatform::tiktok));
    save(SocialPlatform::linkedin, managed);
    // This app is new for LinkedIn, yet the managed connection stays, because it was not made with
    // a developer app. The last field asks for pages, which developerPages() then reports.
    await(model.saveDeveloperApp(SocialPlatform::linkedin, {"li-1", "s", true}));
    EXPECT_EQ(stored(SocialPlatform::linkedin), managed);
    EXPECT_EQ(model.developerAppIDs().value(SocialPlatform::linkedin), "li-1");
    EXPECT_TRUE(model.developerPages());

    // Disconnecting what was never saved succeeds.
    await(model.disconnect(SocialPlatform::reddit));
}

TEST_F(ConnectFlowTest, AManagedSignInOpensTheSealedResultWithTheBuildsKeyAndIsSavedAsManaged)
{
    TestConnectionService service;
    // A second signer with a key of its own. The configuration names this key, while the build
    // holds the key of the other service.
    TestConnectionService impostor;
    model.setSignIn(browser, service.signingKey());
    // The service names another key: it is read, never used.
    answerConfig("{\"version\": 1, \"signingKey\": \"" + impostor.signingKey().toUtf8()
                 + "\", \"providers\": {\"linkedin\": {\"available\": true}}}");
    linkedin.answer("GET", "/v2/userinfo", "userinfo.json");
    // Builds the return that the service would send for the newest sign-in, sealed by the given
    // signer. It reads the last opened address when called, so the attempt must already be
    // waiting.
    const auto resultFor = [&](const TestConnectionService& signer) -> QString {
        const QUrl start = browser.opened.last();
        const QString state = QUrlQuery(start).queryItemValue("state");
        // The sealed result repeats the state and has its own expiry, 300 seconds ahead, apart
        // from the session's 7200. Millisecond times fit a double exactly, as it holds whole
        // numbers up to 2 to the power of 53.
        const QJsonObject result{{"provider", "linkedin"}, {"state", state},
                                 {"expiresAt", double(in(300))},
                                 {"session", QJsonObject{{"accessToken", "managed-access"}, {"refreshToken", "managed-refresh"},
                                                         {"managedTicket", "ticket-9"}, {"expiresAt", double(in(7200))}}}};
        // The state travels in the query and the sealed result in the fragment.
        return "quillmere://oauth/linkedin?state=" + state + "#result=" + TestConnectionService::text(signer.seal(start, result));
    };

    // A return of another sign-in (another state, an upper-case host) ends the attempt with the
    // managed road's sentence and stores nothing.
    const std::function<QString()> foreigns[] = {
        [] { return QStringLiteral("quillmere://oauth/linkedin?state=linkedin.earlier#result=r"); },
        [&] { return resultFor(service).replace("//oauth/", "//OAUTH/"); },
    };
    for (const auto& foreign : foreigns) {
        attempt.start(model, SocialPlatform::linkedin, false);
        ASSERT_TRUE(waitUntil([&] { return model.isWaitingForBrowser(); }));
        // The return is built here, after the wait, so that the second case carries this attempt's
        // own state and a valid seal. The capitals in its host are then the one thing wrong with
        // it.
        EXPECT_FALSE(model.deliverReturn(foreign()));
        ASSERT_TRUE(attempt.finished());
        EXPECT_EQ(attempt.outcome, "This sign-in belongs to another session. Connect again.");
        EXPECT_FALSE(stored(SocialPlatform::linkedin));
    }

    // Signed with the key the service named: refused.
    attempt.start(model, SocialPlatform::linkedin, false);
    ASSERT_TRUE(waitUntil([&] { return model.isWaitingForBrowser(); }));
    // The test has not called load(), so the list shows that a managed connect reads the
    // configuration itself.
    EXPECT_EQ(model.availability(), QList<SocialPlatform>{SocialPlatform::linkedin});
    // True because the address belongs to this sign-in. The signature is judged afterwards and
    // shows in the outcome.
    EXPECT_TRUE(model.deliverReturn(resultFor(impostor)));
    ASSERT_TRUE(attempt.finished());
    EXPECT_EQ(attempt.outcome, "Invalid sign-in signature.");
    EXPECT_FALSE(stored(SocialPlatform::linkedin));

    attempt.start(model, SocialPlatform::linkedin, false);
    ASSERT_TRUE(waitUntil([&] { return model.isWaitingForBrowser(); }));
    EXPECT_TRUE(model.deliverReturn(resultFor(service)));
    ASSERT_TRUE(attempt.finished());
    ASSERT_EQ(attempt.outcome, "");
    const std::optional<ManagedSocialAccount> account = stored(SocialPlatform::linkedin);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->ownApp, false);
    // The tokens come from the sealed result, not from a token request to LinkedIn.
    EXPECT_EQ(account->session.accessToken, "managed-access");
    EXPECT_EQ(account->session.managedTicket, "ticket-9");
    EXPECT_FALSE(model.profiles().value(SocialPlatform::linkedin).usesDeveloperApp);
    EXPECT_EQ(model.linkedInDestinations().size(), 1);
}

// A save still at the keyring holds back a sign-in with that platform's app: it would sign in with
// the app being replaced, and store tokens the new app cannot refresh.
TEST_F(ConnectFlowTest, ASaveUnderWayHoldsBackASignInWithThatApp)
{
    await(model.saveDeveloperApp(SocialPlatform::reddit, {"r-1", "", false}));
    // The save reads the stored app before it replaces it, so slow reads keep it under way while
    // the test tries to connect.
    keyring.answerReadsAfter(std::chrono::milliseconds(300));
    // Not awaited yet: the task runs to its first suspension as soon as it is made, so the save
    // has begun before the connect below.
    auto saving = model.saveDeveloperApp(SocialPlatform::reddit, {"r-2", "", false});
    EXPECT_EQ(errorOf([&] { await(model.connect(SocialPlatform::reddit, true)); }), finishFirst);
    EXPECT_FALSE(model.connecting());
    EXPECT_TRUE(browser.opened.isEmpty());
    // A QCoro task can be moved but not copied. Waiting here lets the save finish, and the refused
    // connect must not have disturbed it.
    await(std::move(saving));
    EXPECT_EQ(savedApp(SocialPlatform::reddit)->clientID, "r-2");
}
