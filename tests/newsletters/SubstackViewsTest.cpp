// The Substack views as a writer meets them, in the real window over a real workspace, talking over
// HTTPS to a fake Substack on 127.0.0.1: the connection section (sign-in through a stand-in sign-in
// program run as a real child process, the check, the publication picker, disconnecting), where
// the Connections page and the settings page show it, and the newsletter editor's Substack box.
// Pictures go to the test output's "newsletters" folder.

#include "FakeSubstack.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "base/LocalTime.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioExternalLink.h"
#include "editors/ui/LongFormEditorPage.h"
#include "editors/ui/RecordRoute.h"
#include "newsletters/NewsletterRoutes.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/SubstackSignIn.h"
#include "newsletters/ui/NewsletterSubstackControls.h"
#include "newsletters/ui/SubstackConnectionSettings.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/ShownWindow.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeServices.h"
#include "workspace/Workspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QTest>
#include <QTextCursor>

#include <atomic>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::newsletters;
using namespace std::chrono_literals;

namespace {

using SpacingClock = test::SubstackSpacingClock;

// A stand-in for the sign-in program: a real child that answers over its output pipe as the real
// one does, after the sign-in page would have closed.
QString standInProgram(const QString& folder, const QByteArray& body)
{
    const QString path = folder + QStringLiteral("/quillmere-signin");
    QFile file(path);
    // A script that can't be written gives an empty path, the same value the tests pass when they
    // never press the sign-in button.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The shebang lets the file be started directly as a program, so `body` is plain shell text
    // and has to end its own lines where it needs to.
    file.write(QByteArray("#!/bin/sh\n").append(body));
    file.close();
    // The file is closed before it is made executable and run: closing flushes the buffered
    // script, and Linux refuses to execute a file that is still open for writing.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
// The single quotes keep the shell from touching the JSON, and '%s' makes printf copy it as it is,
// with no newline added. It holds one cookie, with the same name, value, domain and path that
// signIn() stores directly.
const QByteArray signsIn = R"(printf '%s' '[{"name":"substack.sid","value":"s3cret","domain":".substack.com","path":"/"}]')";

class SubstackViewsTest : public ::testing::Test {
protected:
    // A fatal failure in here makes googletest skip the test's body but still run TearDown, which
    // then resets pointers that may be null.
    void SetUp() override
    {
        // QSettings::setPath works on settings objects made after it, so it comes before the
        // workspace and the window. It keeps the tests away from the preferences of whoever runs
        // them. The path is process-wide, so every test sets it again to its own folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        // The fake's HTTPS certificate comes from its own authority, which the client has to
        // accept before the first request goes out.
        services->http().trustAlso(service.server.authority());
        ws = std::make_unique<Workspace>(folder.file(QStringLiteral("ws")));
        ASSERT_FALSE(ws->startupError().has_value());
        services->watch(*ws);
        window = std::make_unique<WorkspaceWindow>(*ws, *services);
        window->resize(1280, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // Taken down from the user inward: the section was made from the window, and the window
        // holds the workspace. The services are a member, so they are still alive while all three
        // go.
        section.reset();
        window.reset();
        ws.reset();
    }

    Substack substack() const
    {
        // A new object on every call, over shared parts. connect() connects through one of these,
        // selects through a second, and the tests read the choice through a third, so nothing that
        // has to last may live in the object itself.
        return Substack(*ws, services->newsletterStatus(), services->substackSession(), services->newsletterBodies());
    }
    void signIn() const
    {
        // Leaves the session as a finished sign-in would, without a child process or a sheet. The
        // wait ends when the cookie is stored, so a caller can go straight on to a request that
        // needs it.
        test::await(services->substackSession().signedIn({{"substack.sid", "s3cret", ".substack.com", "/", std::nullopt}}));
    }
    // Signed in and connected, with the writer's publication chosen.
    void connect() const
    {
        // The order matters: connecting reads the account with the stored cookie, and the
        // publication is chosen for the connected account. In the fake's profile, 77 is "The
        // Writer" and 78 is "other".
        signIn();
        test::await(substack().connect());
        substack().select(QStringLiteral("77"));
    }
    int profileReads() const
    {
        // Counts from the start of the fake server, so a read made by connect() is included. A
        // test that wants to count a section's own checks has to allow for that or install its own
        // handler, as the superseding test does.
        int reads = 0;
        for (const auto& request : service.server.requests())
            reads += request.path == QLatin1String("/api/v1/user/profile/self") ? 1 : 0;
        return reads;
    }

    // The connection section alone, over the window's services, signing in through `program`.
    SubstackConnectionSettings& showSection(const QString& program)
    {
        // The lambda below outlives this function, so it captures references to objects the
        // services own, which last longer than the section, and its own copy of `program`.
        ProcessRunner& processes = services->processes();
        SubstackSession& session = services->substackSession();
        section.reset(SubstackConnectionSettings::create(*window, [&processes, &session, program](CancellationToken cancelled) {
            return signInThroughWebPage(processes, session, QProcessEnvironment::systemEnvironment(), program,
                                        std::move(cancelled));
        }));
        section->resize(760, section->sizeHint().height());
        section->show();
        // This is an EXPECT because the function returns a value: googletest's ASSERT macros
        // return without one and compile only in void functions.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(section.get()));
        return *section;
    }
    template <typename W = QWidget> W* in(QWidget& root, const QString& name) const
    {
        // The name alone isn't enough, since the Connections page and the settings page each show
        // a section with the same object names. isVisible() is true when the widget and all its
        // parents are shown, even if it is scrolled out of sight. A null result therefore means
        // either missing or hidden, and `root` itself isn't considered.
        for (W* widget : root.findChildren<W*>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    void click(QWidget& root, const QString& name) const
    {
        // A failed ASSERT here leaves this function and not the test that called it, so the test
        // runs on with the click not made. The name in the message tells which control was at
        // fault.
        auto* button = in<QAbstractButton>(root, name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        ASSERT_TRUE(test::clickOn(button)) << name.toStdString();
        test::settleEvents();
    }
    QString textOf(QWidget& root, const QString& name) const
    {
        auto* label = in<QLabel>(root, name);
        // The placeholder keeps a missing or hidden label apart from a shown label with empty
        // text, and it appears in the failure message when a test compares texts.
        return label ? label->text() : QStringLiteral("<hidden>");
    }
    static void picture(QWidget& widget, const QString& name)
    {
        test::settleEvents();
        widget.grab().save(test::outputFolder(QStringLiteral("newsletters")) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // The message box open now with that name.
    static QMessageBox* question(const QString& name)
    {
        // The boxes are open without blocking the click that raised them, so they are polled for.
        // A box that was closed but not yet deleted is passed over because it is no longer
        // visible, which lets a test ask the same question twice. Null comes back when the wait
        // runs out or when the widget with that name isn't a message box.
        QMessageBox* box = nullptr;
        test::waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == name && widget->isVisible())
                    box = qobject_cast<QMessageBox*>(widget);
            }
            return box != nullptr;
        });
        return box;
    }

    test::TempFolder folder;
    test::TempFolder endpointsFolder;
    test::FakeSubstack service;
    // This initializer asks `service` for its endpoints file and writes it into `endpointsFolder`,
    // so both must stay declared above it. The file points the services at the fake in place of
    // the real addresses.
    std::unique_ptr<AppServices> services =
        test::fakeServices(std::make_shared<SpacingClock>(), ServiceEndpoints::fromFile(service.endpointsFile(endpointsFolder.path())));
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<WorkspaceWindow> window;
    // Null until showSection() runs. A second call to showSection() would destroy the section
    // before it.
    std::unique_ptr<SubstackConnectionSettings> section;
};

TEST_F(SubstackViewsTest, WithoutAnAccountTheSectionOffersOnlySignInAndChecksNothing)
{
    // The empty program path is never run here, because the test doesn't press "Sign in…".
    SubstackConnectionSettings& shown = showSection(QString());
    EXPECT_EQ(textOf(shown, "substack.connection.notConnected"), "Not connected");
    EXPECT_EQ(in(shown, "substack.connection.test"), nullptr);
    EXPECT_EQ(in(shown, "substack.connection.disconnect"), nullptr);
    EXPECT_EQ(in<QAbstractButton>(shown, "substack.connection.signIn")->text(), "Sign in…");
    EXPECT_EQ(in(shown, "substack.connection.publication"), nullptr);
    // No helper that talks to the server was called, so zero requests covers the section and also
    // the window opened in SetUp.
    EXPECT_EQ(service.server.requests().size(), 0u);
}

TEST_F(SubstackViewsTest, SigningInConnectsAndTheChosenPublicationStartsANewCheck)
{
    SubstackConnectionSettings& shown = showSection(standInProgram(folder.path(), signsIn));
    click(shown, "substack.connection.signIn");
    // The stand-in hands back the sign-in; the sheet reads the account, closes and says so.
    ASSERT_TRUE(test::waitUntil([&] { return in(shown, "substack.connection.connectedAs") != nullptr; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return shown.signInSheet() == nullptr; }));
    EXPECT_EQ(textOf(shown, "substack.connection.connectedAs"), "Connected as Ada Writer");
    EXPECT_TRUE(textOf(shown, "substack.connection.verifiedAt").startsWith("Verified at "));
    // The count is exact: 1 here, and 2 after the publication is picked below. A section that
    // checked again as soon as the sheet closed would already show 2.
    EXPECT_EQ(profileReads(), 1) << "the sheet's connect reads the profile, no further check";
    EXPECT_EQ(in<QAbstractButton>(shown, "substack.connection.signIn")->text(), "Sign in again…");
    // A new account has no publication chosen for it.
    auto* picker = in<StudioChoicePicker>(shown, "substack.connection.publication");
    ASSERT_NE(picker, nullptr);
    // "No choice" has two forms: the picker holds an empty string, while Substack reports an empty
    // optional.
    EXPECT_EQ(picker->selection().toString(), "");
    EXPECT_EQ(substack().selected(), std::nullopt);
    picture(shown, "connection-signed-in");

    ASSERT_TRUE(test::pickFromMenu([&] { EXPECT_TRUE(test::clickOn(picker->opener())); }, "The Writer"));
    ASSERT_TRUE(substack().selected().has_value());
    EXPECT_EQ(substack().selected()->name, "The Writer");
    // The change of publication checks the connection again.
    ASSERT_TRUE(test::waitUntil([&] { return profileReads() == 2 && in(shown, "substack.connection.connectedAs"); }));
    // The picker is looked up again and the pointer from above isn't reused, since the section has
    // been through another check in between and may have rebuilt its controls.
    EXPECT_EQ(in<StudioChoicePicker>(shown, "substack.connection.publication")->selection().toString(), "77");
    picture(shown, "connection-publication-chosen");
}

// A change of publication while a check is still waiting for its answer starts a new check, and
// the old check's late answer (here: another account) is never shown.
TEST_F(SubstackViewsTest, AChangeOfPublicationSupersedesTheCheckStillRunning)
{
    // Connecting comes before the handler below is installed, so its own profile read gets the
    // normal answer and isn't counted. The counter then starts with the section's first check.
    connect();
    // Shared with the server's threads, which may outlive this test's body.
    const auto reads = std::make_shared<std::atomic<int>>(0);
    const auto answerFirst = std::make_shared<std::atomic<bool>>(false);
    // The handler runs on the server's threads while the test polls the same two values, so both
    // are atomic. They are captured as shared pointers by value, not by reference to this test's
    // locals.
    service.server.on("GET", "/api/v1/user/profile/self", [reads, answerFirst](const test::RecordedRequest&) {
        QJsonObject profile = test::FakeSubstack::writerProfile();
        // The post-increment compares the old value, so exactly one request sees 0, even if two
        // arrive together. First check: 0 becomes 1, and the answer is held back with account 99.
        // Second check: 1 becomes 2, and the writer's own profile is returned at once.
        if ((*reads)++ == 0) {
            // The first check's answer waits until the test lets it go, at most ten seconds.
            for (int waited = 0; !*answerFirst && waited < 1000; ++waited)
                std::this_thread::sleep_for(10ms);
            // An id other than the connected account's is what makes a check fail with the
            // "different account" sentence, so a late answer that got through would be plain to
            // see.
            profile.insert("id", 99);
        }
        return test::answer(200, json::write(profile));
    });
    // Showing the section starts the first check by itself; nothing is pressed. The wait below
    // needs both signs, the request at the server and the "checking" state on screen, before the
    // publication is changed.
    SubstackConnectionSettings& shown = showSection(QString());
    ASSERT_TRUE(test::waitUntil([&] { return *reads == 1 && in(shown, "substack.connection.checking") != nullptr; }));
    EXPECT_FALSE(in(shown, "substack.connection.test")->isEnabled()) << "no second test while one runs";
    auto* picker = in<StudioChoicePicker>(shown, "substack.connection.publication");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(test::pickFromMenu([&] { EXPECT_TRUE(test::clickOn(picker->opener())); }, "other"));
    ASSERT_TRUE(substack().selected().has_value());
    EXPECT_EQ(substack().selected()->id, "78");

    using Kind = SubstackConnectionSettings::Connection::Kind;
    // This flag latches. A failure that appeared briefly and was replaced would be missed by a
    // single look at the end, so watch() runs on every poll of both waits below.
    bool failureShown = false;
    const auto watch = [&] {
        failureShown = failureShown || shown.connection().kind == Kind::failed || in(shown, "substack.connection.failure");
    };
    // The second check has to finish while the first is still held, which shows that the new check
    // doesn't queue behind the old one. The handler holds the first for up to 1000 × 10 ms, or ten
    // seconds.
    ASSERT_TRUE(test::waitUntil([&] { watch(); return *reads == 2 && shown.connection().kind == Kind::connected; }, 10000));
    // Only now does the first check hear back; nothing it says reaches the section.
    *answerFirst = true;
    // The condition is never true, so this runs for the full 1.5 seconds and its result is ignored
    // on purpose. It gives the released answer time to arrive while watch() keeps looking.
    test::waitUntil([&] { watch(); return false; }, 1500);
    EXPECT_FALSE(failureShown);
    EXPECT_EQ(textOf(shown, "substack.connection.connectedAs"), "Connected as Ada Writer");
    EXPECT_EQ(in<StudioChoicePicker>(shown, "substack.connection.publication")->selection().toString(), "78");
    // Still two: the late answer didn't set off a third check either.
    EXPECT_EQ(reads->load(), 2);
}

TEST_F(SubstackViewsTest, AFailedCheckNeedsAttentionAndKeepsTheButtons)
{
    // Connected first and the profile swapped afterwards, so the workspace has stored the writer's
    // account while the server now reports account 99.
    connect();
    QJsonObject other = test::FakeSubstack::writerProfile();
    other.insert("id", 99);
    service.setProfile(other);
    SubstackConnectionSettings& shown = showSection(QString());
    ASSERT_TRUE(test::waitUntil([&] { return in(shown, "substack.connection.attention") != nullptr; }));
    EXPECT_EQ(textOf(shown, "substack.connection.failure"),
              "Substack is signed into a different account. Sign in again to confirm which account to use.");
    EXPECT_TRUE(in(shown, "substack.connection.test")->isEnabled());
    EXPECT_TRUE(in(shown, "substack.connection.signIn")->isEnabled());
    EXPECT_EQ(substackAccountName(*ws), "Ada Writer") << "the stored account stays";
    picture(shown, "connection-needs-attention");

    service.setProfile(test::FakeSubstack::writerProfile());
    // The same button that led nowhere before now succeeds with no new sign-in, so the failed
    // check left the stored cookie and account usable.
    click(shown, "substack.connection.test");
    ASSERT_TRUE(test::waitUntil([&] { return in(shown, "substack.connection.connectedAs") != nullptr; }));
    EXPECT_EQ(in(shown, "substack.connection.failure"), nullptr);
}

// "Verified at" names the writer's local time of the check, the clock's UTC time read in the zone.
TEST_F(SubstackViewsTest, TheCheckIsTimedInTheWritersZone)
{
    // Half an hour off UTC, so that no UTC time reads as the local one; the zone goes back after.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Kolkata");
    // The C library keeps the zone it has already read, and tzset() makes it read TZ again.
    // Changing the variable alone might not reach code that converts to local time.
    tzset();
    // A scope guard, so that the zone goes back even when an ASSERT below returns early; otherwise
    // later tests in this process would run in the wrong zone. An empty saved value means the
    // variable is removed, not set to nothing.
    const auto restore = qScopeGuard([zone] {
        if (zone.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    });
    connect();
    // The check happens somewhere between `before` and `after`, and the minute may turn in that
    // time. If it starts at 15:40:59 and ends at 15:41:00, either text is right, so both are
    // accepted.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    SubstackConnectionSettings& shown = showSection(QString());
    ASSERT_TRUE(test::waitUntil([&] { return in(shown, "substack.connection.connectedAs") != nullptr; }));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const QString verified = textOf(shown, "substack.connection.verifiedAt");
    const auto at = [](const QDateTime& instant) -> QString {
        return QStringLiteral("Verified at ") + localtime::shortTimeText(instant.toLocalTime().time());
    };
    EXPECT_TRUE(verified == at(before) || verified == at(after)) << verified.toStdString() << " at " << at(before).toStdString();
    // This is the UTC time left unconverted. At 10:10 UTC it would read as ten past ten, while the
    // local time is 15:40; the minutes always differ by thirty, so the two can't match by chance.
    EXPECT_NE(verified, QStringLiteral("Verified at ") + localtime::shortTimeText(before.time()));
}

TEST_F(SubstackViewsTest, DisconnectingAsksFirstThenForgetsTheAccountAndTheSignIn)
{
    connect();
    SubstackConnectionSettings& shown = showSection(QString());
    ASSERT_TRUE(test::waitUntil([&] { return in(shown, "substack.connection.connectedAs") != nullptr; }));
    click(shown, "substack.connection.disconnect");
    QMessageBox* box = question("substack.connection.disconnectQuestion");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Disconnect Substack?");
    EXPECT_EQ(box->informativeText(),
              "This clears the Quillmere sign-in on this computer. Your saved newsletters and their Substack links are kept.");
    // Escape keeps the connection.
    const QPointer<QMessageBox> asked = box;
    ASSERT_TRUE(test::pressKey(box, Qt::Key_Escape));
    // Closing may hide the box or delete it, and both count. The QPointer turns null on deletion,
    // where the plain `box` pointer would dangle.
    ASSERT_TRUE(test::waitUntil([&] { return !asked || !asked->isVisible(); }));
    test::settleEvents();
    EXPECT_EQ(substackAccountName(*ws), "Ada Writer");

    click(shown, "substack.connection.disconnect");
    // `box` is assigned anew, since the first message box is closed and may be gone.
    box = question("substack.connection.disconnectQuestion");
    ASSERT_NE(box, nullptr);
    click(*box, "substack.connection.confirmDisconnect");
    ASSERT_TRUE(test::waitUntil([&] { return in(shown, "substack.connection.notConnected") != nullptr; }));
    // Three separate places have to be empty: the account in the workspace, the chosen
    // publication, and below them the cookies in the session's storage. Clearing the account alone
    // would leave the computer signed in.
    EXPECT_EQ(substackAccountName(*ws), "");
    EXPECT_EQ(substack().selected(), std::nullopt);
    EXPECT_TRUE(test::await(services->substackSession().storage().cookies()).isEmpty());
    EXPECT_EQ(in(shown, "substack.connection.publication"), nullptr);
}

TEST_F(SubstackViewsTest, TheSheetStaysOpenWithTheSentenceUntilTheConnectionWorks)
{
    SubstackConnectionSettings& shown = showSection(standInProgram(folder.path(), "exit 3\n"));
    click(shown, "substack.connection.signIn");
    SubstackSignInSheet* sheet = shown.signInSheet();
    ASSERT_NE(sheet, nullptr);
    // The sign-in page was closed without a sign-in: the sheet offers it again and waits.
    ASSERT_TRUE(test::waitUntil([&] { return in(*sheet, "substack.signIn.reopen") != nullptr; }));
    click(*sheet, "substack.signIn.check");
    ASSERT_TRUE(test::waitUntil([&] { return in(*sheet, "substack.signIn.message") != nullptr; }));
    EXPECT_EQ(textOf(*sheet, "substack.signIn.message"), "Sign in to Substack in Connections.");
    EXPECT_TRUE(sheet->isVisible());
    // The size is exact, so the sheet mustn't grow or shrink when the message and the button to
    // reopen the page appear.
    EXPECT_EQ(sheet->size(), QSize(660, 680));
    picture(*sheet, "sign-in-sheet-not-signed-in");

    // Signed in meanwhile (as the page would have left it): the check connects and the sheet closes.
    signIn();
    click(*sheet, "substack.signIn.check");
    ASSERT_TRUE(test::waitUntil([&] { return shown.signInSheet() == nullptr; }));
    EXPECT_EQ(textOf(shown, "substack.connection.connectedAs"), "Connected as Ada Writer");
}

TEST_F(SubstackViewsTest, ClosingTheSheetEndsTheSignInProgram)
{
    const QString marker = folder.file(QStringLiteral("ended"));
    const QString started = folder.file(QStringLiteral("started"));
    // The script sets its trap before it touches `started`, so once that file exists, a TERM
    // signal is sure to reach the trap and leave `marker`. The sleep runs in the background with
    // `wait` in front because a shell holds a trap back until its foreground command ends: a plain
    // "sleep 30" would delay the marker past the ten-second wait below.
    SubstackConnectionSettings& shown = showSection(standInProgram(
        folder.path(), QByteArray("trap 'touch ").append(marker.toUtf8()).append("; exit 0' TERM\ntouch ").append(started.toUtf8()).append("\nsleep 30 & wait\n")));
    click(shown, "substack.connection.signIn");
    SubstackSignInSheet* sheet = shown.signInSheet();
    ASSERT_NE(sheet, nullptr);
    // The stand-in is running and listening for the end before the sheet closes.
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(started); }, 10000));
    click(*sheet, "substack.signIn.close");
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(marker); }, 10000)) << "the program was ended";
    EXPECT_EQ(substackAccountName(*ws), "");
}

TEST_F(SubstackViewsTest, TheConnectionsPageAndTheSettingsShowTheSubstackSection)
{
    // Connected before either page is opened, so each section finds an account and runs its check
    // when it appears.
    connect();
    click(*window, "page.Connections");
    QWidget* onPage = in(*window, "substack.connection");
    ASSERT_NE(onPage, nullptr);
    EXPECT_EQ(in(*window, "connections.substack"), nullptr) << "no stand-in any more";
    ASSERT_TRUE(test::waitUntil([&] { return in(*onPage, "substack.connection.connectedAs") != nullptr; }));
    auto* cards = in<QScrollArea>(*window, "connections.scroll");
    ASSERT_NE(cards, nullptr);
    // Being visible doesn't mean being inside the scroll area's viewport, so the section is
    // scrolled into view for the picture.
    cards->ensureWidgetVisible(onPage);
    picture(*window, "connections-page");

    click(*window, "page.Settings");
    click(*window, "settings.section.Connections");
    EXPECT_EQ(textOf(*window, "settings.connections.substack"), "Ada Writer");
    // The same object name as on the Connections page. The lookup skips hidden widgets, so this
    // finds the section on the page now showing.
    QWidget* inSettings = in(*window, "substack.connection");
    ASSERT_NE(inSettings, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return in(*inSettings, "substack.connection.connectedAs") != nullptr; }));
    picture(*window, "settings-connections");
    // Every control of the section takes the keyboard, with the focus ring around it.
    const QSet<QWidget*> stops = test::tabStops(*inSettings);
    // The tab stops are collected after the check has finished, because the disconnect button and
    // the publication picker aren't there without a connected account.
    EXPECT_GE(stops.size(), 5) << "test, sign in again, disconnect, the publication and the help link";
    test::tabThroughWithRing(*window, stops);
}

// --- the newsletter editor's Substack box ----------------------------------------------------------

class NewsletterControlsTest : public SubstackViewsTest {
protected:
    WorkspaceRecord newsletter(const QString& body = QStringLiteral("Hello, readers."))
    {
        // The returned record is the one the store gives back from the save, and its id is what
        // the tests use to find it again later.
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), ws->projectID(), ws->now());
        record.fields.insert(QStringLiteral("title"), QStringLiteral("First issue"));
        record.fields.insert(QStringLiteral("body"), body);
        return ws->save(record);
    }
    // The newsletter in its editor, with the settings open; the Substack box.
    QWidget& openEditor(const WorkspaceRecord& record)
    {
        window->showRoute(editors::RecordRoute{record});
        test::settleEvents();
        // Also kept in the member, so tests that type into the body or read the editor's message
        // must call openEditor() first.
        editor = in<editors::LongFormEditorPage>(*window, "longFormEditor");
        EXPECT_NE(editor, nullptr);
        // The button toggles, so pressing it with the settings already open would close them.
        if (!in(*editor, "newsletter.settings"))
            click(*editor, "newsletter.settingsToggle");
        QWidget* box = editor->findChild<QWidget*>(QStringLiteral("newsletter.substack"));
        EXPECT_NE(box, nullptr);
        return *box;
    }
    // The names of the shown buttons of the box's action row, in order, with whether each is enabled.
    static QStringList actions(QWidget& box)
    {
        // The order of the result is the order of this array, not the position on screen. Hidden
        // buttons are left out, and a button also counts as disabled when the whole row is. A new
        // draft with no publication gives the single entry "Save to Substack (disabled)".
        QStringList shown;
        for (const char* name : {"sync", "refresh", "review", "schedule", "cancel", "acknowledge"}) {
            auto* button = box.findChild<QAbstractButton*>(QStringLiteral("newsletter.substack.") + QLatin1String(name));
            if (button && button->isVisible())
                shown << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        }
        return shown;
    }
    // The window, with the editor's settings scrolled down to the box.
    void boxPicture(QWidget& box, const QString& name)
    {
        if (auto* settings = in<QScrollArea>(*editor, "newsletter.settings"))
            settings->ensureWidgetVisible(&box, 0, 0);
        picture(*window, name);
    }
    WorkspaceRecord stored(const QString& id) const
    {
        // Reads the window's own workspace. A change saved through another Workspace object over
        // the same folder shows up here after ws->reload(). An unknown id gives an empty record.
        for (const WorkspaceRecord& record : ws->records()) {
            if (record.id() == id)
                return record;
        }
        return {};
    }

    editors::LongFormEditorPage* editor = nullptr;
};

TEST_F(NewsletterControlsTest, ADraftSavesToSubstackOnceAPublicationIsChosenAndTheEditsAreSaved)
{
    const WorkspaceRecord item = newsletter();
    // The editor is opened before there is an account, and `box` is kept throughout. What changes
    // after connect() below is therefore the box updating itself, not a newly opened page.
    QWidget& box = openEditor(item);
    EXPECT_EQ(textOf(box, "newsletter.substack.state"), "Draft");
    EXPECT_EQ(textOf(box, "newsletter.substack.publication"), "Choose a publication in Settings → Connections.");
    EXPECT_EQ(actions(box), QStringList{"Save to Substack (disabled)"});

    connect();
    test::settleEvents();
    EXPECT_EQ(textOf(box, "newsletter.substack.publication"), "The Writer");
    EXPECT_EQ(actions(box), QStringList{"Save to Substack"});
    // Unsaved words hold every action back and say why.
    auto* body = in<QPlainTextEdit>(*editor, "longform.body");
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(test::typeInto(body, " More."));
    test::settleEvents();
    EXPECT_EQ(actions(box), QStringList{"Save to Substack (disabled)"});
    EXPECT_EQ(textOf(box, "newsletter.substack.hint"), "Save your local changes before continuing.");
    boxPicture(box, "controls-unsaved-edits");
    ASSERT_TRUE(test::waitUntil([&] { return in(box, "newsletter.substack.hint") == nullptr; }, 5000)) << "autosaved";

    // Pressed after the hint has gone, which is the sign that the typed words are stored; until
    // then the button is disabled and click() would fail.
    click(box, "newsletter.substack.sync");
    ASSERT_TRUE(test::waitUntil([&] { return textOf(box, "newsletter.substack.state") == "Synced"; }, 15000));
    EXPECT_EQ(service.draftCount(), 1);
    EXPECT_EQ(actions(box), (QStringList{"Save to Substack", "Check status", "Review & publish…", "Choose a time…"}));
    auto* open = in<StudioExternalLink>(box, "newsletter.substack.open");
    ASSERT_NE(open, nullptr);
    // The fake gives its first draft the id 101. Other tests count on that number when they set
    // faults or edits for this draft.
    EXPECT_EQ(open->destination(), QUrl("https://writer.substack.com/publish/post/101"));
    // The state is read from the workspace too, so the change is stored and not merely shown in
    // the box.
    EXPECT_EQ(stored(item.id())[QStringLiteral("state")], "synced");
    boxPicture(box, "controls-synced");

    // "Choose a time…" asks for the send page in schedule mode, for this newsletter.
    click(box, "newsletter.substack.schedule");
    ASSERT_TRUE(test::waitUntil([&] { return window->route() && window->route()->as<NewsletterSendRoute>(); }));
    const auto* send = window->route()->as<NewsletterSendRoute>();
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->newsletter.id(), item.id());
    EXPECT_TRUE(send->scheduling);
}

TEST_F(NewsletterControlsTest, ReviewAndPublishAsksForTheSendPageToPublishNow)
{
    connect();
    const WorkspaceRecord item = newsletter();
    QWidget& box = openEditor(item);
    click(box, "newsletter.substack.sync");
    ASSERT_TRUE(test::waitUntil([&] { return textOf(box, "newsletter.substack.state") == "Synced"; }, 15000));
    click(box, "newsletter.substack.review");
    ASSERT_TRUE(test::waitUntil([&] { return window->route() && window->route()->as<NewsletterSendRoute>(); }));
    const auto* send = window->route()->as<NewsletterSendRoute>();
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->newsletter.id(), item.id());
    // The route carries the newsletter as it was stored after the save. `item` was taken before it
    // and doesn't have the "synced" state.
    EXPECT_EQ(send->newsletter[QStringLiteral("state")], "synced");
    EXPECT_FALSE(send->scheduling);
    EXPECT_EQ(service.issuesSent(), 0) << "nothing goes out before the review";
}

TEST_F(NewsletterControlsTest, AFailedSaveHandsOverTheUncertainRecordThenTheSentenceAndTheWriterConfirms)
{
    connect();
    const WorkspaceRecord item = newsletter();
    QWidget& box = openEditor(item);
    // The draft is created, but its read-back never answers properly.
    service.faultOn("GET", QStringLiteral("/api/v1/drafts/101"), test::Fault::serverError);
    click(box, "newsletter.substack.sync");
    ASSERT_TRUE(test::waitUntil([&] { return textOf(box, "newsletter.substack.state") == "Check the last attempt"; }, 15000));
    EXPECT_FALSE(textOf(box, "newsletter.substack.error").isEmpty());
    // Saving isn't offered in this state. The draft does exist at the server, and saving again
    // before the writer has looked could leave two of them; the count at the end of the test
    // confirms there is still one.
    EXPECT_EQ(actions(box), (QStringList{"Check status", "Confirm Substack check…"}));
    ASSERT_TRUE(editor->editor().message().has_value());
    // The editor shows the same sentence as the box, handed over by the box when the save failed.
    EXPECT_EQ(*editor->editor().message(), textOf(box, "newsletter.substack.error"));
    boxPicture(box, "controls-uncertain");

    click(box, "newsletter.substack.acknowledge");
    QMessageBox* box2 = question("newsletter.substack.acknowledgeQuestion");
    ASSERT_NE(box2, nullptr);
    EXPECT_EQ(box2->informativeText(), "Check your drafts, scheduled posts, and published posts before continuing.");
    click(*box2, "newsletter.substack.acknowledgeQuestion.confirm");
    ASSERT_TRUE(test::waitUntil([&] { return textOf(box, "newsletter.substack.state") == "Synced"; }, 15000));
    EXPECT_FALSE(editor->editor().message().has_value()) << "a new action clears the earlier sentence";
    EXPECT_EQ(service.draftCount(), 1);
}

// On a workspace whose records stay on disk, the box over it hands the editor the record its failed
// save stored, read by its id, then the sentence; nothing reads every record.
TEST_F(NewsletterControlsTest, OnAWorkspaceLeftOnDiskAFailedSaveHandsOverTheStoredRecordWithoutReadingEveryRecord)
{
    connect();
    const WorkspaceRecord item = newsletter();
    // A second newsletter, so that reading one record by its id differs from reading all of them.
    newsletter(QStringLiteral("Another issue."));
    // A second Workspace over the folder `ws` already has open. With on-demand opening its records
    // stay on disk until asked for, which the last line of the test checks.
    Workspace lazy(folder.file(QStringLiteral("ws")), nullptr, Workspace::Opening::onDemand);
    // Both lists are filled through references by the callbacks below. They are declared before
    // the box, so they outlive it.
    QList<WorkspaceRecord> handed;
    QList<std::optional<QString>> sentences;
    const NewsletterSubstackControls::Editor hands{
        .updated = [&](const WorkspaceRecord& record) { handed << record; },
        .report = [&](const std::optional<QString>& sentence) { sentences << sentence; },
        .reviewSend = {},
    };
    // The box gets a function that builds a Substack when needed, as substack() does, but over
    // `lazy`, so the save and the failed state go through the on-demand workspace.
    NewsletterSubstackControls box(
        lazy, services->newsletterStatus(),
        [&] { return Substack(lazy, services->newsletterStatus(), services->substackSession(), services->newsletterBodies()); },
        hands);
    box.setRecord(*lazy.listedRecord(item.id()), false);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The draft is created, but its read-back never answers properly.
    service.faultOn("GET", QStringLiteral("/api/v1/drafts/101"), test::Fault::serverError);
    click(box, "newsletter.substack.sync");
    // One failed save reports twice: first an empty sentence that clears any earlier one, then the
    // error. Waiting for the second makes sure the record has been handed over as well.
    ASSERT_TRUE(test::waitUntil([&] { return sentences.size() == 2; }, 15000));
    // The state was stored through `lazy`, so `ws` has to read the folder again before it can
    // serve as the expected value.
    ws->reload();
    const WorkspaceRecord expected = stored(item.id());
    EXPECT_EQ(expected[QStringLiteral("state")], "uncertain");
    EXPECT_EQ(handed, QList<WorkspaceRecord>{expected});
    EXPECT_EQ(sentences.first(), std::nullopt);
    EXPECT_EQ(sentences.last(), expected[QStringLiteral("error")]);
    // Checked at the end, after setting the record, saving, failing and handing over, so none of
    // those steps may have loaded the whole workspace.
    EXPECT_FALSE(lazy.recordsRead());
}

TEST_F(NewsletterControlsTest, WordsTheStoreRefusedSurviveTheCheckAndAreStoredAfterIt)
{
    connect();
    const WorkspaceRecord item = newsletter();
    QWidget& box = openEditor(item);
    click(box, "newsletter.substack.sync");
    ASSERT_TRUE(test::waitUntil([&] { return textOf(box, "newsletter.substack.state") == "Synced"; }, 15000));
    // The writer types; before the words are stored, a save to Substack from elsewhere ends
    // unconfirmed, and the store refuses the words of a newsletter in that state.
    auto* body = in<QPlainTextEdit>(*editor, "longform.body");
    ASSERT_TRUE(test::typeInto(body, " Kept words."));
    // The first save already made draft 101, so this one updates it with a PUT. Dropping the
    // connection leaves it unknown whether the update arrived, which is what makes the
    // newsletter's state uncertain.
    service.faultOn("PUT", QStringLiteral("/api/v1/drafts/101"), test::Fault::dropConnection);
    // Called on the service and not through the box, so the editor learns of the new state from
    // outside while it still holds unsaved words.
    EXPECT_ANY_THROW(test::await(substack().sync(item.id())));
    ASSERT_TRUE(test::waitUntil([&] { return textOf(box, "newsletter.substack.state") == "Check the last attempt"; }));
    // Forces the store attempt now without waiting for the autosave timer, so the refusal has
    // happened before the writer confirms. The check below sees that the words didn't reach the
    // store.
    editor->editor().flushAutosave();
    test::settleEvents();
    EXPECT_FALSE(stored(item.id())[QStringLiteral("body")].contains("Kept words."));

    click(box, "newsletter.substack.acknowledge");
    QMessageBox* ask = question("newsletter.substack.acknowledgeQuestion");
    ASSERT_NE(ask, nullptr);
    click(*ask, "newsletter.substack.acknowledgeQuestion.confirm");
    ASSERT_TRUE(test::waitUntil([&] { return stored(item.id())[QStringLiteral("body")].contains("Kept words."); }, 5000))
        << "the words were stored once the newsletter could be edited again";
    // The confirmation also changes the stored record, whose body lacked these words until now.
    // The editor must not have replaced its own text with that older body.
    EXPECT_TRUE(body->toPlainText().endsWith("Kept words."));
}

TEST_F(NewsletterControlsTest, WhileAnySubstackActionRunsTheRowWaitsAndComesBackByItself)
{
    connect();
    QWidget& box = openEditor(newsletter());
    NewsletterStatus& status = services->newsletterStatus();
    // Set on the shared status with no action running in this box, so the row has to follow the
    // status itself and not just its own button presses.
    status.setSubstackBusy(true);
    test::settleEvents();
    EXPECT_FALSE(box.findChild<QWidget*>(QStringLiteral("newsletter.substack.actions"))->isEnabled());
    EXPECT_NE(in(box, "newsletter.substack.progress"), nullptr);
    status.setSubstackBusy(false);
    test::settleEvents();
    EXPECT_TRUE(box.findChild<QWidget*>(QStringLiteral("newsletter.substack.actions"))->isEnabled());
    EXPECT_EQ(in(box, "newsletter.substack.progress"), nullptr);
    // The writing keeps Tab for typing: Ctrl+Shift+Tab leaves it back to the subtitle, Ctrl+Tab on
    // to the controls after it, neither typing a thing; from there Tab reaches the box's button,
    // with the focus ring around it.
    auto* body = in<QPlainTextEdit>(*editor, "longform.body");
    ASSERT_TRUE(test::clickOn(body));
    ASSERT_TRUE(test::waitForFocus(body));
    const QString words = body->toPlainText();
    // Qt reports Shift+Tab as Key_Backtab, so that key is sent together with both modifiers.
    ASSERT_TRUE(test::pressKey(body, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(test::waitForFocus(in(*editor, "longform.subtitle")));
    // Focus is now on the subtitle, so the body is clicked again to give Ctrl+Tab the same
    // starting point.
    ASSERT_TRUE(test::clickOn(body));
    ASSERT_TRUE(test::waitForFocus(body));
    ASSERT_TRUE(test::pressKey(body, Qt::Key_Tab, Qt::ControlModifier));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() != body; })) << "Ctrl+Tab stayed in the writing";
    // Leaving the body isn't enough, since focus could have gone backwards; these are the two
    // fields before it.
    for (const char* before : {"longform.title", "longform.subtitle"})
        EXPECT_NE(QApplication::focusWidget(), in(*editor, before)) << "Ctrl+Tab went back to " << before;
    EXPECT_EQ(body->toPlainText(), words);
    // One stop is expected: for a newsletter not yet saved to Substack, "Save to Substack" is the
    // one button the row shows.
    test::tabThroughWithRing(*window, {box.findChild<QWidget*>(QStringLiteral("newsletter.substack.sync"))});
}

TEST_F(NewsletterControlsTest, AScheduledNewsletterShowsItsTimeAndCancelsAfterAsking)
{
    connect();
    WorkspaceRecord item = newsletter();
    QWidget& box = openEditor(item);
    click(box, "newsletter.substack.sync");
    ASSERT_TRUE(test::waitUntil([&] { return textOf(box, "newsletter.substack.state") == "Synced"; }, 15000));
    // Scheduled in Substack's own editor; a status check finds it.
    service.edit(QStringLiteral("101"), QJsonObject{{"trigger_at", "2031-03-05T15:30:00.000Z"}});
    click(box, "newsletter.substack.refresh");
    ASSERT_TRUE(test::waitUntil([&] { return textOf(box, "newsletter.substack.state") == "Scheduled"; }, 15000))
        << textOf(box, "newsletter.substack.state").toStdString() << ": " << textOf(box, "newsletter.substack.error").toStdString();
    // Month, day, hour and minute in the writer's locale.
    const QDateTime at = QDateTime::fromString("2031-03-05T15:30:00.000Z", Qt::ISODateWithMs).toLocalTime();
    // Only the start of the text is compared, the date in local time. The scheduled instant is
    // 15:30 UTC, which can fall on another day in some zones, so it is converted first.
    EXPECT_TRUE(textOf(box, "newsletter.substack.scheduledAt").startsWith(QLocale().toString(at.date(), "MMM d")));
    // The pattern needs two colons, so "3:30 PM" passes and "3:30:00 PM" fails.
    EXPECT_FALSE(textOf(box, "newsletter.substack.scheduledAt").contains(QRegularExpression("[0-9]:[0-9]{2}:[0-9]{2}")))
        << "no seconds";
    EXPECT_EQ(actions(box), (QStringList{"Check status", "Cancel schedule…"}));
    boxPicture(box, "controls-scheduled");

    click(box, "newsletter.substack.cancel");
    QMessageBox* ask = question("newsletter.substack.cancelQuestion");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), "Cancel the send in Substack?");
    click(*ask, "newsletter.substack.cancelQuestion.confirm");
    ASSERT_TRUE(test::waitUntil([&] { return textOf(box, "newsletter.substack.state") == "Synced"; }, 15000));
    // The schedule is gone from the fake's draft itself, so the box's "Synced" reflects a cancel
    // that reached the server.
    EXPECT_FALSE(service.draft(QStringLiteral("101")).contains("trigger_at"));
    EXPECT_EQ(service.issuesSent(), 0);
}

} // namespace
