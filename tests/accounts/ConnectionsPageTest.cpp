// The Connections page and the developer-app form, driven offscreen with clicks and keys against
// the fake platforms: what each card offers, saving an app, a loopback sign-in played by the test
// as the browser, a sign-in return handed over by a real second launch, and disconnecting.
#include "AccountsFixture.h"

#include "accounts/ManagedSocialAccounts.h"
#include "accounts/oauth/DeveloperOAuth.h"
#include "accounts/ui/WorkspaceConnections.h"
#include "design/theme/StudioAppearance.h"
#include "platform/instance/SingleInstance.h"
#include "publishing/tiktok/TikTokPublishing.h"
#include "support/fakes/FakeServices.h"
#include "support/fakes/RecordingBrowser.h"
#include "support/PersonInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using namespace quillmere;
using namespace quillmere::test;
using accounts::ManagedSocialAccounts;
using accounts::WorkspaceConnections;

namespace {

class PageNavigator final : public Navigator {
public:
    PageNavigator(Workspace& workspace, AppServices& services) : m_workspace(workspace), m_services(services) {}
    Workspace& workspace() const override { return m_workspace; }
    AppServices& services() const override { return m_services; }
    WorkspacePage page() const override { return WorkspacePage::connections; }
    // Runs the action at once, in the caller's stack, with no step in between that could hold it
    // back. The check matters because the default argument is an empty std::function, and calling
    // one throws std::bad_function_call.
    void navigate(std::function<void()> action = {}) override
    {
        if (action)
            action();
    }
    void open(const WorkspaceRecord&) override {}
    void showRoute(const Route&) override {}
    void closeRoute() override {}
    void markDirty(bool) override {}

protected:
    // Throws rather than returning a dummy, so a page that starts to ask for kept state fails
    // loudly in these tests. Such a page needs real state storage here first.
    PageState& pageState(std::type_index) const override { throw std::logic_error("no page state"); }
    const FeatureStatuses& statuses() const override { return m_services.statuses(); }

private:
    Workspace& m_workspace;
    AppServices& m_services;
};

// With an empty list of providers no platform can be connected through the shared sign-in. X and
// LinkedIn then depend on a saved developer app, and Instagram has nothing to connect with. Tests
// that need another answer replace the handler.
const QByteArray noSharedSignIn = R"({"version": 1, "signingKey": "", "providers": {}})";

} // namespace

// Each test prepares the fakes and the keyring first, then calls show(), which builds the page and
// lets its first load finish. After that it acts through named controls and checks three places
// separately: the labels, the model and the keyring. What the load should find has to be stored
// before show().
class ConnectionsPageTest : public ::testing::Test {
protected:
    // The config answer has to be in place before a page is shown, because showing it sends that
    // request. The workspace comes before the navigator, which keeps a reference to it.
    // Registration gives the registry the sign-in return route and the settings groups that some
    // tests use without the page.
    void SetUp() override
    {
        connection.on("GET", "/api/desktop/connect/config", [](const RecordedRequest&) { return answer(200, noSharedSignIn); });
        workspace = std::make_unique<Workspace>(folder.file(QStringLiteral("ws")));
        navigator = std::make_unique<PageNavigator>(*workspace, *services);
        WorkspaceConnections::registerIn(registry, withFrames({}));
    }
    // The history and Substack groups come from features above this one; plain frames here.
    static accounts::ConnectionsHosted withFrames(accounts::ConnectionsHosted hosted)
    {
        // Only these three entries are overwritten. Whatever else the caller put in stays, which
        // is how the TikTok test gets its publishing check through show() to the page.
        hosted.history = [](Navigator&) { return new QWidget; };
        hosted.substack = [](Navigator&) { return new QWidget; };
        hosted.substackAccount = [](const Workspace&) { return QString(); };
        return hosted;
    }
    // Refresh is disabled while a load runs, so waiting for it to be enabled means the first load
    // is over and the labels can be read. A failed ASSERT leaves only this helper, as GoogleTest
    // does in any void function, and the test body carries on.
    void show(accounts::ConnectionsHosted hosted = {})
    {
        page = new WorkspaceConnections(*navigator, withFrames(std::move(hosted)));
        page->resize(1280, 720);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
        ASSERT_TRUE(waitUntil([&] { return button("connections.refresh")->isEnabled(); }));
    }
    // The page goes first, while the navigator, workspace and services it refers to still exist,
    // since members are destroyed only after TearDown. Deleting null is harmless, which covers a
    // test that never calls show().
    void TearDown() override { delete page; }

    // Searches the whole tree below the page by object name and gives null when no child has both
    // that name and type. Tests use the null to prove a control is absent. text() dereferences the
    // result directly, so its name must exist.
    template <typename T = QWidget> T* find(const QString& name) const { return page->findChild<T*>(name); }
    QAbstractButton* button(const QString& name) const { return find<QAbstractButton>(name); }
    QString text(const QString& name) const { return find<QLabel>(name)->text(); }
    // A press on a hidden or disabled button would do nothing and leave a later wait to time out.
    // Checking first makes the failure name the button instead.
    void click(const QString& name)
    {
        QAbstractButton* target = button(name);
        ASSERT_TRUE(target) << name.toStdString();
        ASSERT_TRUE(target->isVisible() && target->isEnabled()) << name.toStdString();
        ASSERT_TRUE(test::clickOn(target));
    }
    // Saves a picture of the page as drawn now. The result of save() is not checked, so a picture
    // that can't be written does not fail the test.
    void picture(const QString& name) { page->grab().save(outputFolder("accounts") + "/" + name + ".png"); }
    ManagedSocialAccounts& model() const { return services->socialAccounts(); }
    // The cast is unchecked and holds only as long as fakeServices() installs a RecordingBrowser.
    RecordingBrowser& browser() const { return static_cast<RecordingBrowser&>(services->browser()); }
    std::optional<ManagedSocialAccount> stored(SocialPlatform platform)
    {
        // Reads the keyring itself and not the model, so a test can tell what was saved from what
        // is merely shown.
        return await(social_account_keychain::readAccount(services->secrets(), platform));
    }
    // Fills in what a usable connection needs and overwrites the caller's values for it: a token
    // named after the platform, an expiry 3,600,000 ms (one hour) ahead, and no own app. For
    // TikTok the token becomes "access-tiktok", which a test later looks for in the request
    // header. The id, name, scopes and pages stay as given.
    void store(SocialPlatform platform, ManagedSocialAccount account)
    {
        account.session.accessToken = QStringLiteral("access-") + rawValue(platform);
        account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
        account.ownApp = false;
        account.connectedAt = QStringLiteral("2026-12-01T09:00:00.000Z");
        await(social_account_keychain::writeItem(services->secrets(), rawValue(platform), account.toJson()));
    }

    TempFolder folder;
    FakeConnectionService connection;
    FakeXService x;
    FakeLinkedInService linkedin;
    FakeLinkedInWebsite linkedInSite;
    FakeTikTokService tiktok;
    // Declared after the fakes because its initializer takes their addresses, and members are
    // initialized in order of declaration. Destruction runs the other way, so the services are
    // gone before the servers they talk to. Moving this line above the fakes would break both.
    std::unique_ptr<AppServices> services =
        fakeServices(std::make_shared<FakeJobClock>(), endpointsOf({&connection, &x, &linkedin, &linkedInSite, &tiktok}));
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<PageNavigator> navigator;
    PageRegistry registry;
    WorkspaceConnections* page = nullptr;
};

TEST_F(ConnectionsPageTest, CardsWithoutAccountsSayHowToConnect)
{
    show();
    EXPECT_EQ(page->size(), QSize(1280, 720)) << "the cards scroll in a small window";
    picture("connections-empty");
    EXPECT_EQ(text("connections.x.status"), "Set up X posting");
    EXPECT_FALSE(button("connections.x.connect")->isVisible());
    EXPECT_TRUE(find("developerApp.x.clientID")->isVisible()) << "X's developer app starts open";
    EXPECT_EQ(find<QLineEdit>("developerApp.x.clientSecret")->placeholderText(), "Client secret (optional)");
    EXPECT_EQ(text("connections.linkedin.status"), "Set up LinkedIn posting");
    EXPECT_FALSE(button("connections.linkedin.connect")->isVisible());
    EXPECT_FALSE(button("developerApp.linkedin.connect")->isVisible());
    // Unlike X and LinkedIn above, the check here is that the button is disabled, with the reason
    // given in the detail line.
    EXPECT_EQ(text("connections.instagram.detail"), "Shared sign-in unavailable");
    EXPECT_FALSE(button("connections.instagram.connect")->isEnabled());
    EXPECT_FALSE(find("developerApp.reddit.clientSecret")) << "Reddit has no secret";
    EXPECT_EQ(find<QLineEdit>("developerApp.tiktok.clientID")->placeholderText(), "Client key");

    // The form opens with the keyboard and Copy puts the redirect address on the clipboard.
    button("developerApp.reddit.disclosure")->setFocus();
    // Space activates a button in Qt only while it has the focus, hence setFocus() before it. The
    // click on Copy below also proves that the form opened, because click() refuses a hidden
    // button.
    ASSERT_TRUE(test::pressKey(button("developerApp.reddit.disclosure"), Qt::Key_Space));
    ASSERT_TRUE(find("developerApp.reddit.clientID")->isVisible());
    click("developerApp.reddit.copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://127.0.0.1:43821/oauth/reddit");
    picture("connections-reddit-open");
}

TEST_F(ConnectionsPageTest, AnXAppIsSavedConnectedThroughTheLoopbackTestedAndDisconnected)
{
    // Both answers are needed by the one sign-in further down: the token for the returned code,
    // then the profile that gives the account its name.
    x.answerToken("token-200.json");
    x.answer("GET", "/2/users/me", "users-me.json");
    show();
    EXPECT_FALSE(button("developerApp.x.save")->isEnabled());
    EXPECT_FALSE(button("developerApp.x.connect")->isEnabled());
    auto* id = find<QLineEdit>("developerApp.x.clientID");
    // The spaces are typed on purpose. "  x-client " has to reach the keyring as "x-client", which
    // the read after the save checks.
    ASSERT_TRUE(test::typeInto(id, "  x-client "));
    ASSERT_TRUE(test::typeInto(find<QLineEdit>("developerApp.x.clientSecret"), "x-secret"));
    click("developerApp.x.save");
    ASSERT_TRUE(waitUntil([&] { return workspace->notice() == "Developer app saved"; }));
    EXPECT_TRUE(find<QLineEdit>("developerApp.x.clientSecret")->text().isEmpty());
    EXPECT_EQ(await(developer_app_keyring::read(services->secrets(), SocialPlatform::x)),
              (DeveloperOAuthConfiguration{"x-client", "x-secret", false}));

    // While a save is still at the keyring, the app it replaces cannot be signed in with.
    auto& keyring = static_cast<MemorySecretStore&>(services->secrets());
    // Slow reads keep the second save unfinished for about 300 ms, so the check right after the
    // click falls inside that time. The delay is set back to zero afterwards so that it doesn't
    // slow the sign-in.
    keyring.answerReadsAfter(std::chrono::milliseconds(300));
    // The first save left the same notice behind. Without clearing it, the wait for the second
    // save would be met at once by the old text.
    workspace->setNotice(std::nullopt);
    // The first save emptied this field, so the secret is typed again, while the client ID is not.
    ASSERT_TRUE(test::typeInto(find<QLineEdit>("developerApp.x.clientSecret"), "x-secret"));
    click("developerApp.x.save");
    EXPECT_FALSE(button("developerApp.x.connect")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return workspace->notice() == "Developer app saved"; }));
    EXPECT_TRUE(button("developerApp.x.connect")->isEnabled());
    keyring.answerReadsAfter(std::chrono::milliseconds(0));

    // The test is the browser: it follows the sign-in address back to the listener. X's setup row
    // shows no progress while the sign-in runs.
    QUrl signInAddress;
    // The handler only notes the address, and the return is sent later from the test body. It
    // captures a local by reference, so it must not be called after this test ends.
    browser().onOpen = [&](const QUrl& address) { signInAddress = address; };
    click("developerApp.x.connect");
    ASSERT_TRUE(waitUntil([&] { return !signInAddress.isEmpty(); }));
    EXPECT_EQ(model().connecting(), SocialPlatform::x);
    EXPECT_FALSE(find("connections.x.progress")->isVisible());
    returnToLoopback(signInAddress, "c1");
    // The profile appearing and the attempt ending are waited for separately, so the checks below
    // don't depend on which comes first.
    ASSERT_TRUE(waitUntil([&] { return model().profiles().contains(SocialPlatform::x); }));
    ASSERT_TRUE(waitUntil([&] { return !model().connecting(); }));
    EXPECT_FALSE(workspace->error().has_value()) << workspace->error().value_or("").toStdString();
    EXPECT_EQ(text("connections.x.account"), "adaquill");
    EXPECT_EQ(stored(SocialPlatform::x)->ownApp, true);

    // Pressed from the keyboard, "Test connection" is off while the check runs and has the keys
    // again once it is done.
    QAbstractButton* test = button("connections.x.test");
    // Qt reports a focus widget only in the active window, so hasFocus() would stay false if the
    // page were not activated first.
    page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page; }));
    test->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return test->hasFocus(); }));
    ASSERT_TRUE(test::pressKey(test, Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return find("connections.x.check")->isVisible(); }));
    EXPECT_EQ(text("connections.x.check"), "Verified account adaquill");
    // Qt moves the focus away from a button when it is disabled, as this one is during the check.
    // The page has to give it back by itself, and gets two seconds to do so.
    EXPECT_TRUE(waitUntil([&] { return test->hasFocus(); }, 2000)) << "the keys went to another control";
    picture("connections-x-connected");

    click("connections.x.disconnect");
    QMessageBox* confirmation = nullptr;
    // The box appears only after the click, so each round looks it up again and tests the pointer
    // before using it. The click also has to return while the box is open: a handler that blocked
    // in exec() would never let the test get here.
    ASSERT_TRUE(waitUntil([&] { return (confirmation = find<QMessageBox>("connections.confirmation")) && confirmation->isVisible(); }));
    picture("connections-disconnect-confirmation");
    ASSERT_TRUE(test::clickOn(confirmation->findChild<QAbstractButton*>("connections.confirmDisconnect")));
    ASSERT_TRUE(waitUntil([&] { return !model().profiles().contains(SocialPlatform::x); }));
    EXPECT_FALSE(stored(SocialPlatform::x));
    EXPECT_EQ(text("connections.x.status"), "Set up X posting");
    EXPECT_FALSE(find("connections.x.check")->isVisible());
}

TEST_F(ConnectionsPageTest, ASignInReturnHandedOverByASecondLaunchReachesTheWaitingSignIn)
{
    linkedInSite.answerToken("access-token-200.json");
    linkedin.answer("GET", "/v2/userinfo", "userinfo.json");
    // Written before show() so that the first load finds it. That is why the card asks to connect
    // the profile and not to set up posting.
    await(developer_app_keyring::write(services->secrets(), SocialPlatform::linkedin, {"li-client", "li-secret", false}));
    show();
    ASSERT_EQ(text("connections.linkedin.status"), "Connect your LinkedIn profile");
    click("connections.linkedin.connect");
    ASSERT_TRUE(waitUntil([&] { return button("connections.linkedin.cancel")->isVisible(); }));
    EXPECT_TRUE(find("developerApp.linkedin.finishing")->isVisible());
    picture("connections-linkedin-waiting");
    // The state ties a return to one attempt. It is read from the address the browser was given,
    // just as the platform would send it back.
    QString state = QUrlQuery(browser().opened.last()).queryItemValue("state");

    // This process plays the running program; the return comes as a launch of the built program.
    const QString key = folder.file("instance");
    // The key is passed on to the second launch through its environment, and both must use the
    // same one for the launch to find this listener. The address received goes through the
    // registry as a route, to the handler registered in SetUp.
    SingleInstance running(key);
    ASSERT_TRUE(running.listen());
    QObject::connect(&running, &SingleInstance::addressReceived, [&](const QString& address) {
        registry.handle(Route(accounts::SignInReturn{address}), *navigator);
    });
    const auto launch = [&](const QString& address) {
        // Data and config folders point into the temporary folder, so the launched program doesn't
        // use those of the person running the tests. Endpoint overrides are removed, since this
        // launch only has to hand over an address.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", folder.file("data"));
        env.insert("XDG_CONFIG_HOME", folder.file("config"));
        env.remove("QUILLMERE_ENDPOINTS");
        env.insert("QUILLMERE_NATIVE_WORKSPACE", key);
        QProcess second;
        second.setProcessEnvironment(env);
        // start() leaves the NotRunning state at once, so the wait below is for the end of the
        // process and not its beginning. This process has to receive the address in the meantime,
        // which a blocking waitForFinished() would prevent.
        second.start(programPath(), {address});
        // A launch of the program built with the sanitizers takes a good part of a minute on a
        // loaded machine before it hands the address over.
        EXPECT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 120000));
        EXPECT_EQ(second.exitCode(), 0);
    };
    // The browser came back from another sign-in, or to an address only a lenient reader would
    // take as this one's (an upper-case host): the attempt ends with that sentence, nothing saved.
    const auto signIn = [&] {
        // Clears the error of the attempt before, so that an error seen later belongs to the new
        // one. The checks in this lambda are EXPECTs because ASSERT needs a void function and this
        // one returns the new state.
        workspace->setError(std::nullopt);
        click("connections.linkedin.connect");
        EXPECT_TRUE(waitUntil([&] { return button("connections.linkedin.cancel")->isVisible(); }));
        return QUrlQuery(browser().opened.last()).queryItemValue("state");
    };
    // The first round has the right address with someone else's state, the second the right state
    // with the host in upper case. Either one ends the attempt, so each round finishes by starting
    // a new sign-in and taking its state. The second round uses the second attempt's state, and
    // the good return after the loop uses the third's.
    for (const bool upperCaseHost : {false, true}) {
        const QString foreign = upperCaseHost ? QStringLiteral("quillmere://OAUTH/linkedin?code=c0&state=") + state
                                              : QStringLiteral("quillmere://oauth/linkedin?code=c0&state=linkedin.someone-else");
        SCOPED_TRACE(foreign.toStdString());
        launch(foreign);
        ASSERT_TRUE(waitUntil([&] { return !model().connecting(); }));
        EXPECT_EQ(workspace->error(), "The sign-in return belongs to another session.");
        EXPECT_FALSE(stored(SocialPlatform::linkedin));
        state = signIn();
    }
    launch("quillmere://oauth/linkedin?code=c1&state=" + state);
    ASSERT_TRUE(waitUntil([&] { return !model().connecting(); }));
    EXPECT_FALSE(workspace->error().has_value()) << workspace->error().value_or("").toStdString();
    ASSERT_TRUE(model().profiles().contains(SocialPlatform::linkedin));
    EXPECT_EQ(stored(SocialPlatform::linkedin)->ownApp, true);
    // The foreign returns carried "c0". Seeing "c1" in the last token request shows that the code
    // exchanged came from the accepted return.
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(linkedInSite.requests().back().body)).queryItemValue("code"), "c1");
    EXPECT_TRUE(button("connections.linkedin.refreshPages")->isVisible());
}

// A passed TikTok test says whether a Direct Post may go to everyone, asked of TikTok as publishing asks.
TEST_F(ConnectionsPageTest, ATikTokTestSaysWhatADirectPostMayDo)
{
    ManagedSocialAccount account;
    account.id = QStringLiteral("-000Q1u2i3l4l5m6e7r8e9");
    account.name = QStringLiteral("Ada Quill");
    store(SocialPlatform::tiktok, account);
    tiktok.answer("GET", "/v2/user/info/", "user-info.json");
    // The second entry is publishing's own check, so the page asks TikTok the same question that
    // posting would. withFrames() leaves it in place.
    show({{}, publishing::tikTokOffersEveryone});
    ASSERT_TRUE(button("connections.tiktok.test")->isVisible());
    const struct {
        const char* creator;
        QString shown;
    } cases[] = {
        {"creator-info-200.json", "Verified account Ada Quill · Direct Post allows Everyone"},
        {"creator-info-no-everyone.json", "Verified account Ada Quill · Direct Post has no Everyone option"},
        {"creator-info-no-known-levels.json", "TikTok did not return publishing options for this account."},
    };
    // All cases run on one page, so each also checks that a new test replaces the last result. The
    // text is read as soon as the result line is visible, so the page has to hide the old line
    // when a check starts, or the second case would read the first one's sentence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.creator);
        tiktok.answerCreator(c.creator);
        // Counted before the click, so that each round proves exactly one more question: if 0 were
        // asked before the first round, 1 is expected after it and 2 after the second.
        const std::size_t asked = tiktok.calls("creator_info/query/").size();
        click("connections.tiktok.test");
        ASSERT_TRUE(waitUntil([&] { return find("connections.tiktok.check")->isVisible(); }));
        EXPECT_EQ(text("connections.tiktok.check"), c.shown);
        ASSERT_EQ(tiktok.calls("creator_info/query/").size(), asked + 1);
        EXPECT_EQ(tiktok.calls("creator_info/query/").back().header("authorization"), "Bearer access-tiktok");
        // The next round's click() requires an enabled button, and the result can be visible
        // before the button is back.
        ASSERT_TRUE(waitUntil([&] { return button("connections.tiktok.test")->isEnabled(); }));
    }
    // Holds for the third case too: a test that could not get the options reports it on the card,
    // not as an error of the workspace.
    EXPECT_FALSE(workspace->error().has_value());
}

// Names come from the platforms: shown as the text they are, never as markup.
TEST_F(ConnectionsPageTest, LinkedInNamesAreShownAsPlainText)
{
    ManagedSocialAccount account;
    account.id = QStringLiteral("li-1");
    account.name = QStringLiteral("<b>Ada</b> &amp; Co");
    // The two organization scopes are what lets the stored page be offered. With w_member_social
    // alone the list would hold just the personal profile, and the page's name would never be
    // drawn.
    account.session.scopes = QStringLiteral("w_member_social w_organization_social r_organization_admin");
    account.linkedInPages = QList<LinkedInDestination>{
        {QStringLiteral("organization"), QStringLiteral("urn:li:organization:7"), QStringLiteral("li-1"),
         QStringLiteral("<a href=\"https://example.com\">Quill <i>Press</i></a>")}};
    store(SocialPlatform::linkedin, account);
    show();
    ASSERT_TRUE(waitUntil([&] { return find("connections.linkedin.account")->isVisible(); }));
    auto* name = find<QLabel>("connections.linkedin.account");
    EXPECT_EQ(name->text(), account.name);
    // text() returns the same string whether or not it is drawn as markup, so the format has to be
    // checked too. QLabel's default, AutoText, would take this name for rich text.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    QStringList destinations;
    // The destination labels share one object name, so they are collected together. The personal
    // profile is expected first, then the company page.
    for (QLabel* line : page->findChildren<QLabel*>("connections.linkedin.destination")) {
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        destinations << line->text();
    }
    EXPECT_EQ(destinations, (QStringList{account.name, account.linkedInPages->first().name}));
    picture("connections-linkedin-markup-names");
}

// Each visit of the page loads the connections once, however often the window refreshes it, and
// leaving the page calls a load still running off without a word.
TEST_F(ConnectionsPageTest, EachVisitLoadsOnceAndLeavingCallsTheLoadOff)
{
    model().setSignIn(browser(), QStringLiteral("configured-key"));
    // Works on one copy of the recorded requests, so both iterators belong to the same list while
    // the server may still be adding to its own.
    const auto configAsked = [&] {
        const auto requests = connection.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const RecordedRequest& r) { return r.path == "/api/desktop/connect/config"; });
    };
    show();
    EXPECT_EQ(configAsked(), 1);
    QEvent windowRefresh(pageRefreshEvent());
    // sendEvent() delivers before it returns. A load started by the refresh would already have
    // disabled the button, so its being enabled here means none began.
    QCoreApplication::sendEvent(page, &windowRefresh);
    EXPECT_TRUE(button("connections.refresh")->isEnabled());
    EXPECT_EQ(configAsked(), 1);

    // Hiding and showing counts as leaving and coming back, so the number of config requests goes
    // from 1 to 2.
    page->hide();
    page->show();
    ASSERT_TRUE(waitUntil([&] { return button("connections.refresh")->isEnabled(); }));
    EXPECT_EQ(configAsked(), 2);

    connection.on("GET", "/api/desktop/connect/config", [](const RecordedRequest&) {
        FakeResponse late = answer(200, noSharedSignIn);
        late.delay = std::chrono::seconds(4);
        return late;
    });
    page->hide();
    page->show();
    // Waits until the third request has reached the server, so that the page is left in the middle
    // of a load and not before it.
    ASSERT_TRUE(waitUntil([&] { return configAsked() == 3; }));
    EXPECT_FALSE(button("connections.refresh")->isEnabled());
    page->hide();
    // The answer is held for 4 seconds but the button must be back within 1.5. Only a load that
    // was called off can meet that, since one that waited for its answer would be too late.
    EXPECT_TRUE(waitUntil([&] { return button("connections.refresh")->isEnabled(); }, 1500));
    EXPECT_FALSE(workspace->error().has_value()) << workspace->error().value_or("").toStdString();
}

TEST_F(ConnectionsPageTest, CancellingASignInShowsNothingAndSavesNothing)
{
    await(developer_app_keyring::write(services->secrets(), SocialPlatform::linkedin, {"li-client", "li-secret", false}));
    show();
    click("connections.linkedin.connect");
    ASSERT_TRUE(waitUntil([&] { return button("connections.linkedin.cancel")->isVisible(); }));
    // While one sign-in waits, neither a reload nor a change of the developer app may start, as
    // both could alter what the sign-in relies on.
    EXPECT_FALSE(button("connections.refresh")->isEnabled());
    EXPECT_FALSE(button("developerApp.linkedin.save")->isEnabled());
    click("connections.linkedin.cancel");
    ASSERT_TRUE(waitUntil([&] { return !model().connecting(); }));
    // A cancelled sign-in ends like a finished one, with connecting() empty, but must leave
    // neither an error message nor an account in the keyring.
    EXPECT_FALSE(workspace->error().has_value());
    EXPECT_FALSE(stored(SocialPlatform::linkedin));
    EXPECT_FALSE(button("connections.linkedin.cancel")->isVisible());
}

TEST_F(ConnectionsPageTest, TheSettingsWindowShowsTheLinkedInAppOpenWithItsConnectButton)
{
    // No page is shown here. The groups come from the registration in SetUp, and the built widget
    // belongs to the test, which destroys it before the fixture's services go.
    const std::vector<SettingsGroup> groups = registry.settingsSections().groups(QStringLiteral("Connections"));
    const auto linkedIn = std::find_if(groups.begin(), groups.end(), [](const SettingsGroup& group) { return group.name == "LinkedIn"; });
    ASSERT_NE(linkedIn, groups.end());
    std::unique_ptr<QWidget> group(linkedIn->build(*navigator));
    group->resize(800, 600);
    group->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(group.get()));
    EXPECT_TRUE(group->findChild<QWidget*>("developerApp.linkedin.clientID")->isVisible());
    // On the Connections page this same button is hidden when no app is saved. The settings window
    // has no card around the form to offer one, so the form must show its own.
    EXPECT_TRUE(group->findChild<QWidget*>("developerApp.linkedin.connect")->isVisible());
    group->grab().save(outputFolder("accounts") + "/settings-linkedin.png");
}

// A desktop where no browser opens: the card offers the sign-in address to copy and says where to
// open it, the sign-in waits for it, Cancel is in reach of the keyboard, and the address opened by
// hand (here, fetched over HTTP as a browser on this computer would follow the platform back)
// finishes the sign-in.
TEST_F(ConnectionsPageTest, WithoutABrowserTheSignInAddressIsOfferedAndTheSignInFinishesWhenItComesBack)
{
    x.answerToken("token-200.json");
    x.answer("GET", "/2/users/me", "users-me.json");
    await(developer_app_keyring::write(services->secrets(), SocialPlatform::x, {"x-client", "x-secret", false}));
    // The browser now reports that it could not open the address but still records it, which lets
    // the test compare the offered address with the one attempted.
    browser().opens = false;
    installStudioStyle(); // the window's style, which draws the focus ring
    show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    const auto offered = [&] { return find<QLineEdit>("connections.x.signInAddress"); };
    ASSERT_NE(offered(), nullptr);
    EXPECT_FALSE(offered()->isVisible());

    // The writer starts the sign-in with the keyboard and leaves it with the keyboard.
    button("developerApp.x.connect")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::pressKey(button("developerApp.x.connect"), Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return offered()->isVisible(); }));
    // A browser that doesn't open is not a failed sign-in: the attempt stays active and no error
    // is set, because the address can still be used by hand.
    EXPECT_EQ(model().connecting(), SocialPlatform::x);
    EXPECT_FALSE(workspace->error().has_value()) << workspace->error().value_or("").toStdString();
    EXPECT_TRUE(offered()->isReadOnly());
    EXPECT_EQ(QUrl(offered()->text()), browser().opened.last());
    EXPECT_FALSE(button("connections.x.cancel")->isVisible()) << "one Cancel, beside the address";
    const QList<QLabel*> lines = find("connections.x.signInOffer")->findChildren<QLabel*>();
    const auto says = [&](const QString& sentence) {
        return std::any_of(lines.begin(), lines.end(), [&](QLabel* line) { return line->text() == sentence; });
    };
    EXPECT_TRUE(says("Couldn’t open the browser."));
    EXPECT_TRUE(says("Open this address in a browser on this computer; the sign-in finishes here when the browser "
                     "comes back to this computer."));
    EXPECT_EQ(QApplication::focusWidget(), offered()) << "the keyboard goes on at the address";
    QTest::qWait(50); // the layout and the focus ring follow with the next events
    // A height below the size hint would mean that the layout squeezed these fields to make room
    // for the address.
    for (QWidget* part : {find("developerApp.x.clientID"), find("developerApp.x.clientSecret"), static_cast<QWidget*>(button("developerApp.x.save"))})
        EXPECT_GE(part->height(), part->sizeHint().height()) << "the card grows around the address: " << part->objectName().toStdString();
    picture("connections-x-no-browser");
    // Each key goes to whatever has the focus at that moment, so the checks between them fix the
    // tab order: address, Copy, Cancel. A control put between them would break this walk.
    ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Tab));
    EXPECT_EQ(QApplication::focusWidget(), button("connections.x.copyAddress"));
    ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Tab));
    ASSERT_EQ(QApplication::focusWidget(), button("connections.x.cancelSignIn"));
    QTest::qWait(50);
    picture("connections-x-no-browser-cancel-focused");
    ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return !model().connecting(); }));
    EXPECT_FALSE(offered()->isVisible());
    EXPECT_FALSE(workspace->error().has_value()) << workspace->error().value_or("").toStdString();
    EXPECT_FALSE(model().profiles().contains(SocialPlatform::x));

    // Again, and this time the address is copied and opened by hand.
    click("developerApp.x.connect");
    ASSERT_TRUE(waitUntil([&] { return offered()->isVisible(); }));
    click("connections.x.copyAddress");
    const QUrl copied(QGuiApplication::clipboard()->text());
    // Every attempt has its own address. Comparing with the last one opened shows that the second
    // attempt's address was copied and not the cancelled one's.
    ASSERT_EQ(copied, browser().opened.last());
    const QString state = QUrlQuery(copied).queryItemValue("state");
    ASSERT_FALSE(state.isEmpty());
    // The redirect address is itself a URL inside a query. FullyDecoded is asked for because the
    // default form may leave some characters percent-encoded, and the comparison would then fail.
    EXPECT_EQ(QUrlQuery(copied).queryItemValue("redirect_uri", QUrl::FullyDecoded), "http://127.0.0.1:43821/oauth/x");

    // The platform sends the browser back to the redirect address with the code.
    QNetworkAccessManager browserOnThisComputer;
    QNetworkReply* back = browserOnThisComputer.get(
        QNetworkRequest(QUrl("http://127.0.0.1:43821/oauth/x?state=" + state + "&code=c1")));
    // The listener that answers lives in this same process, so the request can finish only if
    // events are handled during the wait.
    ASSERT_TRUE(waitUntil([&] { return back->isFinished(); }));
    EXPECT_EQ(back->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_TRUE(back->readAll().contains("Return to Quillmere to finish connecting."));
    back->deleteLater();
    ASSERT_TRUE(waitUntil([&] { return model().profiles().contains(SocialPlatform::x); }));
    ASSERT_TRUE(waitUntil([&] { return !model().connecting(); }));
    EXPECT_FALSE(workspace->error().has_value()) << workspace->error().value_or("").toStdString();
    EXPECT_EQ(text("connections.x.account"), "adaquill");
    EXPECT_FALSE(offered()->isVisible());
    EXPECT_EQ(stored(SocialPlatform::x)->ownApp, true);
    // Kept in a local because the iterator found below points into it and is used afterwards for
    // the body. The code "c1" in that body shows that what came back over HTTP is what was
    // exchanged for the token.
    const auto requests = x.requests();
    const auto exchange = std::find_if(requests.begin(), requests.end(), [](const RecordedRequest& r) { return r.path == "/2/oauth2/token"; });
    ASSERT_NE(exchange, requests.end());
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(exchange->body)).queryItemValue("code"), "c1");
}
