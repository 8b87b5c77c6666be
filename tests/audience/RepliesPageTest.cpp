// The replies page in the real window, driven as a writer drives it: the sidebar entry, clicks,
// Tab and keys, the confirmation of "Ignore all", a refresh against the X API played on 127.0.0.1
// and a reply draft opened from a mention. Pictures under test-output/audience/.

#include "accounts/ManagedSocialAccount.h"
#include "app/ui/WorkspaceWindow.h"
#include "audience/WorkspaceAudience.h"
#include "audience/ui/RepliesPage.h"
#include "audience/ui/ReplyListModel.h"
#include "base/Json.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "support/ShownWindow.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeServices.h"
#include "support/fakes/FakeXService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace quillmere;

namespace {

// The X API's host sent to the fake, the research services to a closed port.
ServiceEndpoints endpointsWith(const test::FakeXService& x)
{
    using Service = ServiceEndpoints::Service;
    // The map goes from a service's real host name to a local address. A research request that a
    // page might start therefore stays on this machine.
    QJsonObject hosts;
    for (const Service service : {Service::hackerNewsSearch, Service::githubApi, Service::apifyApi, Service::localModel, Service::newsSearch})
        hosts.insert(ServiceEndpoints::base(service).host(), "http://127.0.0.1:1");
    hosts.insert(x.host(), x.endpoints().targetFor(x.host())->toString());
    return ServiceEndpoints::fromJson(QJsonDocument(QJsonObject{{"hosts", hosts}}).toJson());
}

class RepliesPageTest : public test::ShownWindowTest {
protected:
    // The member x is constructed before this body runs, so its address can already be read here.
    // The services are put together with it before a test starts.
    RepliesPageTest() { services = test::fakeServices(std::make_shared<test::FakeJobClock>(), endpointsWith(x)); }

    // The fixed size gives expectFits and the pictures the same space to work with on each run.
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    void connectX(const QString& scopes = "tweet.read users.read")
    {
        ManagedSocialAccount account = test::fakeXAccount();
        account.session.scopes = scopes;
        // The session ends 86,400,000 ms, one day, after the real current time, so it does not
        // expire during a test. The write is awaited, so the account is in the store when this
        // returns.
        account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
        test::await(services->secrets().write(QString::fromLatin1(social_account_keychain::service), "x",
                                              json::write(account.toJson())));
    }
    // The post id doubles as the day of the month, so a higher id is a newer mention. It must be a
    // single digit: "4" gives 2026-03-04, while "12" would give no valid date.
    void mention(const QString& post, const QString& status, const QJsonObject& extra = {})
    {
        WorkspaceRecord reply = WorkspaceRecord::newRecord("reply-inbox", QString(), ws->now());
        QJsonObject fields{{"id", QString("reply-x-9-" + post)}, {"accountId", "9"}, {"postId", post}, {"platform", "x"},
                           {"author", QString("reader" + post)}, {"text", "Thanks for writing this"},
                           {"url", QString("https://x.com/i/web/status/" + post)}, {"kind", "mention"},
                           {"createdAt", QString("2026-03-0%1T10:00:00.000Z").arg(post)}, {"status", status},
                           {"draftId", ""}};
        // Inserted last, so extra values replace the defaults, as with the url and text of the
        // mentions below.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        // Replaces the whole field set of the new record, its id included. That makes the id
        // predictable, such as reply-x-9-1, which is what the tests look up.
        reply.fields = fields;
        ws->put(reply);
    }
    // An unknown id gives an empty record, so a missing one fails in the comparison of a field and
    // does not crash.
    WorkspaceRecord stored(const QString& id) const { return ws->storedRecord(id).value_or(WorkspaceRecord()); }

    // Several widgets may carry the same name, so hidden ones are skipped. A null result is also
    // how the tests check that a control is not offered.
    template <typename W = QWidget> W* shown(const QString& name) const
    {
        for (W* widget : window->findChildren<W*>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    // A failed assertion leaves only this function, not the test that called it, so the test's
    // later checks still run.
    void click(const QString& name)
    {
        auto* button = shown<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        ASSERT_TRUE(test::clickOn(button)) << name.toStdString();
        settle();
    }
    static void settle()
    {
        // Handling one event can post another, so a single pass may not be enough. This does not
        // wait for timers or network answers; those need qWaitFor.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    audience::RepliesPage* openPage()
    {
        click("page." + rawValue(WorkspacePage::replies));
        audience::RepliesPage* page = nullptr;
        // Expectations are used here because the fatal assertions cannot return from a function
        // with a result. On a timeout the page is null, which the callers check.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            page = shown<audience::RepliesPage>("pageFrame." + rawValue(WorkspacePage::replies));
            return page != nullptr;
        }));
        QTest::qWait(50);
        settle();
        return page;
    }
    void picture(const QString& name)
    {
        settle();
        EXPECT_TRUE(window->grab().save(QDir(test::outputFolder("audience")).filePath(name + ".png")));
    }
    // Every shown control of the page lies inside the window.
    void expectFits(QWidget* page)
    {
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            // Only named controls of this page are checked. Unnamed widgets and the inner parts
            // that Qt creates under its own names are passed over.
            if (!widget->isVisible() || widget->objectName().isEmpty() || !widget->objectName().startsWith("replies."))
                continue;
            const QRect at(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
            EXPECT_TRUE(window->rect().contains(at)) << widget->objectName().toStdString();
        }
    }
    // Reads the model and not the painted list, in row order, so rows scrolled out of view are
    // included.
    QStringList listed(audience::RepliesPage* page) const
    {
        QStringList ids;
        for (const audience::ReplyRow& row : page->model().rows())
            ids << row.record["postId"];
        return ids;
    }
    void chooseTab(const QString& title)
    {
        for (StudioTabButton* tab : shown<StudioTabs>("replies.tabs")->buttons()) {
            if (tab->text() == title) {
                ASSERT_TRUE(test::clickOn(tab)) << title.toStdString();
                settle();
                // Returning at once keeps the loop off the buttons after the click, and it means
                // the failure below is reached only when no title matched.
                return;
            }
        }
        FAIL() << "no tab " << title.toStdString();
    }

    test::FakeXService x;
};

} // namespace

TEST_F(RepliesPageTest, AWriterReadsMarksIgnoresAndMovesRepliesBack)
{
    connectX();
    mention("1", "unread", {{"parent", QJsonObject{{"text", "My post about <i>tea</i>"}, {"url", "https://x.com/i/web/status/5"}}},
                            {"text", "<b>Loved</b> it & more"}});
    // The host begins with x.com but is a different one, so a check of the prefix alone would let
    // this link through. The draft id goes with the drafted status.
    mention("2", "drafted", {{"url", "https://x.com.evil.example/i/web/status/2"}, {"draftId", "d-1"}});
    mention("3", "archived");
    mention("4", "read", {{"url", "http://x.com/i/web/status/4"}});

    audience::RepliesPage* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->model().rowCount() == 3; }));
    // Newest first by the dates that mention derives from the ids: 4, 2 and 1 March. The archived
    // 3 is not in the inbox.
    EXPECT_EQ(listed(page), (QStringList{"4", "2", "1"}));
    expectFits(page);
    // "Refresh X" stands at the right edge of the page's content, over "Ignore all".
    const auto rightEdge = [&](const QString& name) {
        QWidget* widget = shown<QWidget>(name);
        // Mapped into window coordinates, because x positions inside different parents cannot be
        // compared.
        return widget ? widget->mapTo(window.get(), QPoint(widget->width(), 0)).x() : -1;
    };
    EXPECT_EQ(rightEdge("replies.refresh"), rightEdge("replies.ignoreAll"));
    picture("replies-inbox");

    // The keyboard: the list takes the focus, Down moves to the newest-but-one, then the first.
    auto* list = shown<QListView>("replies.list");
    ASSERT_TRUE(test::tabTo(list));
    // From the first row, post 4, two presses pass post 2 and reach post 1, the only unread one
    // and the only one with a parent.
    ASSERT_TRUE(test::pressKey(list, Qt::Key_Down));
    ASSERT_TRUE(test::pressKey(list, Qt::Key_Down));
    settle();
    EXPECT_EQ(shown<QLabel>("replies.author")->text(), "reader1");
    // Outside text stays plain text.
    EXPECT_EQ(shown<QLabel>("replies.text")->text(), "<b>Loved</b> it & more");
    EXPECT_EQ(shown<QLabel>("replies.text")->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown<QLabel>("replies.status")->text(), "Unread");
    ASSERT_NE(shown<QWidget>("replies.viewOnX"), nullptr);
    // The conversation starts closed, so its label must not be visible until the toggle is
    // clicked.
    EXPECT_EQ(shown<QLabel>("replies.context"), nullptr);
    click("replies.contextToggle");
    EXPECT_EQ(shown<QLabel>("replies.context")->text(), "My post about <i>tea</i>");
    picture("replies-context");

    // Tab walks from the list through the reply's controls; the focus is where the keys go.
    QWidget* focused = QApplication::focusWidget();
    QStringList reached;
    // The limit of twelve ends the walk if the focus goes round without meeting the button. The
    // names collected on the way are printed if the check after the loop fails.
    for (int i = 0; i < 12 && reached.size() < 12; ++i) {
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Tab));
        settle();
        focused = QApplication::focusWidget();
        if (focused)
            reached << focused->objectName();
        if (focused && focused->objectName() == "replies.markRead")
            break;
    }
    ASSERT_EQ(focused->objectName(), "replies.markRead") << reached.join(", ").toStdString();
    picture("replies-focus-mark-read");
    ASSERT_TRUE(test::pressKey(focused, Qt::Key_Space));
    settle();
    // Checks the stored record, so a change that reached only the screen would not pass.
    EXPECT_EQ(stored("reply-x-9-1")["status"], "read");

    // A link of another host or over plain HTTP is not offered.
    list->setFocus();
    // The row is looked up by id, so the test does not depend on where the reply stands in the
    // list.
    list->setCurrentIndex(page->model().index(page->model().indexOf("reply-x-9-2")));
    settle();
    EXPECT_EQ(shown<QWidget>("replies.viewOnX"), nullptr);
    // A drafted reply already has its answer, so the button opens that draft. It is not unread
    // either, so there is nothing to mark as read.
    EXPECT_EQ(shown<QAbstractButton>("replies.draft")->text(), "Open draft");
    EXPECT_EQ(shown<QAbstractButton>("replies.markRead"), nullptr);
    list->setCurrentIndex(page->model().index(page->model().indexOf("reply-x-9-4")));
    settle();
    EXPECT_EQ(shown<QWidget>("replies.viewOnX"), nullptr);

    // Ignored: only the archived one, no "Ignore all", no older pages; moving it back makes it read.
    chooseTab("Ignored");
    EXPECT_EQ(listed(page), (QStringList{"3"}));
    EXPECT_EQ(shown<QWidget>("replies.ignoreAll"), nullptr);
    EXPECT_EQ(shown<QAbstractButton>("replies.ignore")->text(), "Move to inbox");
    EXPECT_EQ(shown<QLabel>("replies.status")->text(), "Ignored");
    picture("replies-ignored");
    click("replies.ignore");
    // The reply does not return as unread, so moving it back does not present it as new.
    EXPECT_EQ(stored("reply-x-9-3")["status"], "read");

    // Ignore all counts the rows shown when it was pressed; a later mention stays in the inbox.
    chooseTab("Inbox");
    // The inbox now holds four rows, since 3 was moved back. The confirmation text below takes its
    // number from these.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->model().rowCount() == 4; }));
    click("replies.ignoreAll");
    // The click has already returned while the question is open, so the dialog does not block the
    // test. It is a child of the window and may exist before it is visible, hence the wait.
    auto* confirmation = window->findChild<QMessageBox*>("replies.ignoreAllConfirmation");
    ASSERT_NE(confirmation, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation->isVisible(); }));
    EXPECT_EQ(confirmation->text(), "Ignore 4 replies?");
    picture("replies-ignore-all");
    EXPECT_TRUE(confirmation->grab().save(QDir(test::outputFolder("audience")).filePath("replies-ignore-all-confirmation.png")));
    // Added while the question is open, so the inbox has a fifth reply when the answer comes. If
    // confirming took whatever was listed by then, this one would be archived too.
    mention("6", "unread");
    settle();
    auto* confirm = confirmation->findChild<QPushButton*>("replies.confirmIgnoreAll");
    ASSERT_TRUE(test::clickOn(confirm));
    settle();
    // Only 6 remains: the four counted replies have left the inbox, and the late one keeps its
    // unread status.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->model().rowCount() == 1; }));
    EXPECT_EQ(stored("reply-x-9-1")["status"], "archived");
    EXPECT_EQ(stored("reply-x-9-6")["status"], "unread");
    EXPECT_TRUE(page->ignoring().isEmpty());
}

TEST_F(RepliesPageTest, RefreshMonitoringAndADraftFromTheKeyboard)
{
    // Without a connection that may read, the toggle stays off and says why.
    audience::RepliesPage* page = openPage();
    ASSERT_NE(page, nullptr);
    EXPECT_NE(shown<QLabel>("replies.empty"), nullptr);
    click("replies.monitoring");
    // No account has been stored yet, so the click must end in an error and leave the box
    // unchecked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws->error().has_value(); }));
    EXPECT_EQ(ws->error(), "Connect X with read permission before enabling monitoring.");
    EXPECT_FALSE(shown<QCheckBox>("replies.monitoring")->isChecked());
    picture("replies-empty");
    // The alert has to go before the page can be used again. Keyboard focus needs an active
    // window, so the test waits for that before it later tabs to the list.
    click("errorAlert.ok");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    connectX();
    // Registered before the refresh is clicked, since the click sends the request. The 9 in the
    // path is the account id, and author 77 becomes "ada" through the included users. The
    // next_token says that older pages exist, which is what brings up the button for them.
    x.on("GET", "/2/users/9/mentions", [](const test::RecordedRequest&) {
        return test::answer(200, R"({"data":[{"id":"300","author_id":"77","text":"Hello there","created_at":"2026-03-05T09:00:00.000Z"}],
            "includes":{"users":[{"id":"77","username":"ada"}]},"meta":{"result_count":1,"next_token":"older"}})");
    });
    click("replies.refresh");
    // The notice, the new row and the button for older replies need not appear at the same moment,
    // so each gets its own wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws->notice() == "1 new replies"; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->model().rowCount() == 1; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown<QWidget>("replies.older") != nullptr; }));
    click("replies.monitoring");
    // The same click that failed before now succeeds, because the stored account has the read
    // scopes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown<QCheckBox>("replies.monitoring")->isChecked(); }));
    EXPECT_TRUE(shown<QLabel>("replies.lastChecked")->text().startsWith("Last checked "));
    picture("replies-refreshed");

    // Enter on the reply drafts the answer in the selected project and opens it.
    auto* list = shown<QListView>("replies.list");
    ASSERT_TRUE(test::tabTo(list));
    ASSERT_TRUE(test::pressKey(list, Qt::Key_Return));
    // Here the id comes from the service, not from mention: account 9 and post 300 give
    // reply-x-9-300.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored("reply-x-9-300")["status"] == "drafted"; }));
    // Two lookups: the reply names its draft, and the draft is then read by that id. If either is
    // missing, the result is an empty record and the format check fails.
    const WorkspaceRecord draft = stored(stored("reply-x-9-300")["draftId"]);
    EXPECT_EQ(draft["format"], "reply");
    EXPECT_EQ(draft["title"], "Reply to ada");
    picture("replies-draft-opened");
}

// The tab and the open conversation last one visit: after another page, the page is back on the
// Inbox with the conversation closed.
TEST_F(RepliesPageTest, ComingBackToThePageStartsOnTheInbox)
{
    connectX();
    mention("1", "unread", {{"parent", QJsonObject{{"text", "My post"}, {"url", "https://x.com/i/web/status/5"}}}});
    mention("3", "archived");
    audience::RepliesPage* page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->model().rowCount() == 1; }));
    // Opens the conversation and then changes the tab, so that both have something to lose when
    // the page is left.
    click("replies.contextToggle");
    ASSERT_NE(shown<QLabel>("replies.context"), nullptr);
    chooseTab("Ignored");
    ASSERT_EQ(listed(page), (QStringList{"3"}));

    click("page." + rawValue(WorkspacePage::analytics));
    // Waits until the old page is hidden as well. Otherwise openPage could find it still visible
    // and return before the visit had really ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->page() == WorkspacePage::analytics && !page->isVisible(); }));
    // The same page object comes back, so the fresh start cannot come from building a new page;
    // its state has to be reset.
    ASSERT_EQ(openPage(), page);
    EXPECT_EQ(listed(page), (QStringList{"1"}));
    EXPECT_EQ(shown<StudioTabs>("replies.tabs")->selection(), "Inbox");
    EXPECT_NE(shown<QWidget>("replies.ignoreAll"), nullptr);
    // The toggle shows that the reply with a conversation is selected again, so the missing label
    // means closed and not that there is nothing to show.
    EXPECT_NE(shown<QWidget>("replies.contextToggle"), nullptr);
    EXPECT_EQ(shown<QLabel>("replies.context"), nullptr);
    picture("replies-after-coming-back");
}
