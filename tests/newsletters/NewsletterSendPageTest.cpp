// The newsletter send page and the schedule page's newsletter actions, in the main window offscreen
// at 1280×720 over a real workspace on a fake clock, driven with clicks and keys against a fake
// Substack over TLS on 127.0.0.1 that counts the issues sent; pictures under
// test-output/newsletters/.
#include "design/controls/StudioButton.h"
#include "design/controls/StudioDateTimePicker.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "editors/ui/RecordRoute.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "newsletters/WorkspaceNewsletters.h"
#include "newsletters/ui/NewsletterSendPage.h"
#include "platform/http/ServiceEndpoints.h"
#include "records/SchedulingStatus.h"
#include "scheduling/ui/ScheduleCards.h"
#include "scheduling/ui/SchedulePage.h"
#include "scheduling/ui/SchedulePageState.h"
#include "support/ErrorText.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/ShownWindow.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/RecordingBrowser.h"
#include "workspace/Workspace.h"

#include "FakeSubstack.h"
#include "NewsletterCards.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere {
namespace {
using namespace std::chrono_literals;

using newsletters::NewsletterSendPage;
using newsletters::Substack;
using newsletters::SubstackReview;
using scheduling::ScheduleListModel;
using scheduling::ScheduleSection;

const QDateTime kNow(QDate(2030, 5, 6), QTime(10, 30), QTimeZone::utc());

// A job clock whose waits end at once, so the session's one-second spacing costs the test nothing.
class InstantJobClock final : public JobClock {
public:
    std::chrono::milliseconds now() const override { return std::chrono::milliseconds(1000000); }
    QCoro::Task<void> sleep(std::chrono::milliseconds, const CancellationToken&) override { co_return; }
};

class NewsletterSendPageTest : public test::ShownWindowTest {
protected:
    test::FakeSubstack service;
    std::shared_ptr<test::FakeWallClock> clock = std::make_shared<test::FakeWallClock>(kNow);

    void prepare(WorkspaceWindow& shownWindow) override { shownWindow.resize(1280, 720); }
    void SetUp() override
    {
        wallClock = clock;
        services = test::fakeServices(std::make_shared<InstantJobClock>(),
                                      ServiceEndpoints::fromFile(service.endpointsFile(folder.path())), clock);
        services->http().trustAlso(service.server.authority());
        test::await(services->substackSession().signedIn({{"substack.sid", "s3cret", ".substack.com", "/", std::nullopt}}));
        ShownWindowTest::SetUp();
    }

    Substack substack() const
    {
        return Substack(*ws, services->newsletterStatus(), services->substackSession(), services->newsletterBodies());
    }
    // Signed in, with the writer's publication ("The Writer") chosen.
    void connectSubstack()
    {
        test::await(substack().connect());
        substack().select(QStringLiteral("77"));
    }
    WorkspaceRecord newsletter(const QString& title, QJsonObject fields = {})
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), ws->projectID(), ws->now());
        record.fields.insert(QStringLiteral("title"), title);
        record.fields.insert(QStringLiteral("body"), QStringLiteral("Hello, readers."));
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return ws->save(record);
    }
    WorkspaceRecord stored(const QString& id) const
    {
        for (const WorkspaceRecord& record : ws->records())
            if (record.id() == id)
                return record;
        ADD_FAILURE() << "no record " << id.toStdString();
        return {};
    }
    int requestsTo(const QByteArray& method, const QString& pathEnd) const
    {
        int count = 0;
        for (const auto& request : service.server.requests())
            if (request.method == method && request.path.endsWith(pathEnd))
                ++count;
        return count;
    }

    template <typename W = QWidget> W* find(const QString& name) const
    {
        W* found = shown<W>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool visible(const QString& name) const { return shown(name) != nullptr; }
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString();
        ASSERT_TRUE(test::clickOn(widget)) << widget->objectName().toStdString();
        test::settleEvents();
    }
    // A click where `widget` stands, taken or not: a person's second click on a button that went
    // off under the pointer. Fails only when something else is at that place.
    ::testing::AssertionResult clickWhereItStands(QWidget* widget)
    {
        if (!widget || !widget->isVisible())
            return ::testing::AssertionFailure() << "nothing shown to click";
        const QPoint global = widget->mapToGlobal(widget->rect().center());
        if (QWidget* there = QApplication::widgetAt(global); there != widget && !widget->isAncestorOf(there))
            return ::testing::AssertionFailure() << test::person::describe(there) << " is where "
                                                 << test::person::describe(widget) << " should be";
        QWidget* frame = widget->window();
        QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, {}, widget->mapTo(frame, widget->rect().center()));
        return ::testing::AssertionSuccess();
    }
    void click(const QString& name) { click(find(name)); }
    NewsletterSendPage* sendPage() const
    {
        auto* page = window->findChild<NewsletterSendPage*>(QStringLiteral("newsletterSend"));
        return page && page->isVisible() ? page : nullptr;
    }
    StudioButton* primary() const { return find<StudioButton>(QStringLiteral("newsletterSend.primary")); }
    QString primaryText() const
    {
        return visible(QStringLiteral("newsletterSend.primary")) ? primary()->text() : QStringLiteral("(none)");
    }
    QString hint() const
    {
        return visible(QStringLiteral("newsletterSend.hint")) ? find<QLabel>(QStringLiteral("newsletterSend.hint"))->text()
                                                              : QString();
    }
    QString message() const
    {
        return visible(QStringLiteral("newsletterSend.message"))
                   ? find<QLabel>(QStringLiteral("newsletterSend.message"))->text()
                   : QString();
    }
    // Waits until the page's action and every Substack action have ended.
    void settle()
    {
        ASSERT_TRUE(test::waitUntil([&] {
            const NewsletterSendPage* page = sendPage();
            return (!page || !page->working()) && !services->newsletterStatus().substackBusy();
        }));
        test::settleEvents();
    }
    void pressPrimary()
    {
        click(primary());
        settle();
    }
    // The send page for `record`, opened as the window opens it.
    void openSendPage(const WorkspaceRecord& record, bool scheduling)
    {
        window->showRoute(newsletters::NewsletterSendRoute{.newsletter = record, .scheduling = scheduling});
        ASSERT_TRUE(test::waitUntil([&] { return sendPage() != nullptr; }));
        test::settleEvents();
    }

    // The schedule page's card `title` on the tab `tabTitle`, clicked.
    void selectCard(const QString& tabTitle, const QString& title)
    {
        EXPECT_TRUE(test::selectScheduleCard(*window, tabTitle, title));
    }
    // The entries of the card's "Newsletter actions" menu, a disabled one followed by " (off)".
    QStringList cardActions() { return test::newsletterCardActions(*window); }
    ::testing::AssertionResult pickCardAction(const QString& entry) { return test::pickCardAction(*window, entry); }
    ScheduleSection tab() const { return window->state<scheduling::SchedulePageState>().section(); }

    void picture(const QString& name) const
    {
        test::settleEvents();
        window->grab().save(test::outputFolder(QStringLiteral("newsletters")) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

// The road from the schedule: "Review & publish…" opens the page, "Save to Substack" saves the
// draft, the review shows what goes out, and the second press sends it once, however often it is
// pressed; the banner follows, the page closes and the schedule shows the Published tab.
TEST_F(NewsletterSendPageTest, ASavedAndReviewedIssueGoesOutOnceWhateverThePresses)
{
    connectSubstack();
    const WorkspaceRecord letter = newsletter(QStringLiteral("Harbour letter"));
    selectCard(QStringLiteral("Ready to schedule"), QStringLiteral("Harbour letter"));
    ASSERT_TRUE(pickCardAction(QStringLiteral("Review & publish\u2026")));
    ASSERT_NE(sendPage(), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("newsletterSend.title"))->text(), QStringLiteral("Harbour letter"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("newsletterSend.publication"))->text(), QStringLiteral("The Writer"));
    EXPECT_FALSE(visible(QStringLiteral("newsletterSend.picker")));
    EXPECT_EQ(primaryText(), QStringLiteral("Save to Substack"));
    EXPECT_EQ(hint(), QStringLiteral("Save the draft to Substack before reviewing the send."));
    // The page opened from the keyboard starts on its next step, with the focus ring on it.
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == primary(); }));
    picture(QStringLiteral("send-01-save-first"));

    pressPrimary();
    EXPECT_EQ(stored(letter.id())[QStringLiteral("state")], QStringLiteral("synced"));
    EXPECT_EQ(primaryText(), QStringLiteral("Review newsletter"));
    EXPECT_EQ(hint(), QString());

    // Return on the focused button asks for the review.
    ASSERT_TRUE(test::waitForFocus(primary()));
    ASSERT_TRUE(test::pressKey(primary(), Qt::Key_Return));
    settle();
    ASSERT_TRUE(sendPage()->review().has_value());
    EXPECT_FALSE(visible(QStringLiteral("newsletterSend.details")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("newsletterSend.review.publication"))->text(), QStringLiteral("The Writer"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("newsletterSend.review.audience"))->text(), QStringLiteral("Everyone"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("newsletterSend.review.email"))->text(), QStringLiteral("Yes"));
    EXPECT_FALSE(visible(QStringLiteral("newsletterSend.review.schedule")));
    EXPECT_EQ(find<StudioButton>(QStringLiteral("newsletterSend.change"))->text(), QStringLiteral("Back to details"));
    EXPECT_EQ(primaryText(), QStringLiteral("Publish newsletter"));
    EXPECT_EQ(service.issuesSent(), 0);
    test::tabThroughWithRing(*window, test::tabStops(*sendPage()));
    ASSERT_TRUE(test::tabTo(primary()));
    picture(QStringLiteral("send-02-review"));

    // Return, then a click, then another, before Substack answers: one send. The banner takes the
    // place of any notice.
    ws->setNotice(QStringLiteral("An older notice"));
    service.slowOn("POST", QStringLiteral("/api/v1/drafts/101/publish"), 1500ms);
    QPointer<StudioButton> publish = primary();
    ASSERT_TRUE(test::pressKey(publish, Qt::Key_Return));
    ASSERT_TRUE(test::waitUntil([&] { return sendPage() && sendPage()->working(); }));
    ASSERT_TRUE(clickWhereItStands(publish));
    ASSERT_TRUE(clickWhereItStands(publish));
    ASSERT_TRUE(test::waitUntil([&] { return sendPage() == nullptr; }));
    settle();
    EXPECT_EQ(service.issuesSent(), 1);
    EXPECT_EQ(requestsTo("POST", QStringLiteral("/publish")), 1);
    EXPECT_EQ(stored(letter.id())[QStringLiteral("state")], QStringLiteral("published"));
    const std::optional<PostResultNotice> banner = services->schedulingStatus().postResultNotice();
    ASSERT_TRUE(banner.has_value());
    EXPECT_EQ(banner->message, QStringLiteral("Newsletter published"));
    EXPECT_FALSE(ws->notice().has_value());
    EXPECT_EQ(tab(), ScheduleSection::history);
    picture(QStringLiteral("send-03-published"));
}

// A send runs to its end when the window moves elsewhere before Substack answers: the banner says
// the issue went out, and the writer stays where they went.
TEST_F(NewsletterSendPageTest, ASendWhosePageWentAwayStillSaysItWentOut)
{
    connectSubstack();
    const WorkspaceRecord letter = newsletter(QStringLiteral("Lantern letter"));
    const WorkspaceRecord other = newsletter(QStringLiteral("Other letter"));
    test::await(substack().sync(letter.id()));
    bool completed = false;
    window->showRoute(newsletters::NewsletterSendRoute{
        .newsletter = stored(letter.id()), .completed = [&completed](const WorkspaceRecord&) { completed = true; }});
    ASSERT_TRUE(test::waitUntil([&] { return sendPage() != nullptr; }));
    pressPrimary();
    ASSERT_TRUE(sendPage()->review().has_value());
    service.slowOn("POST", QStringLiteral("/api/v1/drafts/101/publish"), 1500ms);
    click(primary());
    ASSERT_TRUE(test::waitUntil([&] { return sendPage() && sendPage()->working(); }));
    // The window shows another newsletter's editor in the send page's place.
    window->showRoute(editors::RecordRoute{other});
    // The page goes as the window's event loop deletes it.
    ASSERT_TRUE(test::waitUntil([&] {
        test::settleEvents();
        return window->findChild<NewsletterSendPage*>(QStringLiteral("newsletterSend")) == nullptr;
    }));
    ASSERT_TRUE(test::waitUntil([&] { return stored(letter.id())[QStringLiteral("state")] == QLatin1String("published"); }));
    settle();
    const std::optional<PostResultNotice> banner = services->schedulingStatus().postResultNotice();
    ASSERT_TRUE(banner.has_value());
    EXPECT_EQ(banner->message, QStringLiteral("Newsletter published"));
    EXPECT_FALSE(completed);
    EXPECT_EQ(service.issuesSent(), 1);
}

// Schedule mode from the card's "Choose a time…": the picked time is reviewed to its whole
// minute, "Change time" goes back and a new review replaces the old one, and the commit schedules.
TEST_F(NewsletterSendPageTest, ASchedulingReviewTakesTheWholeMinuteAndTheNewestReview)
{
    connectSubstack();
    const WorkspaceRecord letter = newsletter(QStringLiteral("Tide tables"));
    test::await(substack().sync(letter.id()));
    // 10:30:45: the shortcut picks a time five minutes on, in a minute with seconds cut off.
    clock->set(kNow.addSecs(45));
    selectCard(QStringLiteral("Ready to schedule"), QStringLiteral("Tide tables"));
    click(QStringLiteral("schedule.card.chooseTime"));
    ASSERT_NE(sendPage(), nullptr);
    EXPECT_EQ(sendPage()->date(), kNow.addSecs(45 + 3600));
    EXPECT_EQ(primaryText(), QStringLiteral("Review schedule"));
    auto* picker = find<StudioDateTimePicker>(QStringLiteral("newsletterSend.picker"));
    click(picker->shortcutButton());
    const QDateTime picked = sendPage()->date();
    // Every control of the page is reached with Tab, the focus ring around it.
    test::tabThroughWithRing(*window, test::tabStops(*sendPage()));
    picture(QStringLiteral("schedule-01-details"));

    pressPrimary();
    ASSERT_TRUE(sendPage()->review().has_value());
    const SubstackReview first = *sendPage()->review();
    ASSERT_TRUE(first.scheduledAt.has_value());
    EXPECT_EQ(first.scheduledAt->time().second(), 0);
    EXPECT_EQ(first.scheduledAt->toSecsSinceEpoch() / 60, picked.toSecsSinceEpoch() / 60);
    EXPECT_TRUE(visible(QStringLiteral("newsletterSend.review.schedule")));
    EXPECT_EQ(primaryText(), QStringLiteral("Schedule newsletter"));
    picture(QStringLiteral("schedule-02-review"));

    click(QStringLiteral("newsletterSend.change"));
    EXPECT_FALSE(sendPage()->review().has_value());
    EXPECT_TRUE(visible(QStringLiteral("newsletterSend.picker")));
    pressPrimary();
    ASSERT_TRUE(sendPage()->review().has_value());
    EXPECT_NE(sendPage()->review()->id, first.id);
    // The first review can no longer go out.
    EXPECT_EQ(test::errorOf([&] { test::await(substack().commit(first)); }),
              QStringLiteral("Review this newsletter again before sending."));
    test::settleEvents();

    pressPrimary();
    ASSERT_EQ(sendPage(), nullptr);
    const WorkspaceRecord scheduled = stored(letter.id());
    EXPECT_EQ(scheduled[QStringLiteral("state")], QStringLiteral("scheduled"));
    EXPECT_EQ(scheduled[QStringLiteral("requestedAction")], QStringLiteral("schedule"));
    EXPECT_EQ(scheduled[QStringLiteral("requestedAt")], workspaceTimestamp(*first.scheduledAt));
    EXPECT_EQ(services->schedulingStatus().postResultNotice()->message, QStringLiteral("Newsletter scheduled"));
    EXPECT_EQ(tab(), ScheduleSection::scheduled);
    EXPECT_EQ(service.issuesSent(), 0);
}

// A scheduled newsletter offers only cancelling its schedule; once cancelled, the page stays and
// offers a new review.
TEST_F(NewsletterSendPageTest, AScheduledReleaseIsCancelledFromThePage)
{
    connectSubstack();
    const WorkspaceRecord letter = newsletter(QStringLiteral("Lighthouse notes"));
    test::await(substack().sync(letter.id()));
    const QDateTime at = kNow.addSecs(2 * 3600);
    test::await(substack().commit(test::await(substack().prepare(letter.id(), at))));
    openSendPage(stored(letter.id()), true);
    // The stored release time is where the picker starts.
    EXPECT_EQ(sendPage()->date(), at);
    EXPECT_EQ(primaryText(), QStringLiteral("(none)"));
    EXPECT_FALSE(find(QStringLiteral("newsletterSend.picker"))->isEnabled());
    EXPECT_EQ(hint(), QStringLiteral("Cancel the current schedule before choosing a different time."));
    picture(QStringLiteral("cancel-01-scheduled"));

    QString asked;
    test::answerNextMessageBoxWithKeys(window.get(), QStringLiteral("Cancel schedule"), &asked);
    click(QStringLiteral("newsletterSend.cancelSchedule"));
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); }));
    settle();
    EXPECT_EQ(asked, QStringLiteral("Cancel the current newsletter schedule?\nThe newsletter stays saved as a draft on "
                                    "Substack. Choose and confirm a new time to reschedule it."));
    EXPECT_EQ(requestsTo("DELETE", QStringLiteral("/scheduled_release")), 1);
    ASSERT_NE(sendPage(), nullptr);
    EXPECT_EQ(stored(letter.id())[QStringLiteral("state")], QStringLiteral("synced"));
    EXPECT_FALSE(visible(QStringLiteral("newsletterSend.cancelSchedule")));
    EXPECT_TRUE(find(QStringLiteral("newsletterSend.picker"))->isEnabled());
    EXPECT_EQ(primaryText(), QStringLiteral("Review schedule"));
}

// Substack took the send but its answer was lost: the page says so, the newsletter waits as
// "uncertain" with nothing to press, and nothing goes out again.
TEST_F(NewsletterSendPageTest, AnUnconfirmedSendIsShownAndLeftToTheWriter)
{
    connectSubstack();
    const WorkspaceRecord letter = newsletter(QStringLiteral("Storm warning"));
    test::await(substack().sync(letter.id()));
    bool completed = false;
    window->showRoute(newsletters::NewsletterSendRoute{
        .newsletter = stored(letter.id()), .completed = [&completed](const WorkspaceRecord&) { completed = true; }});
    ASSERT_TRUE(test::waitUntil([&] { return sendPage() != nullptr; }));
    // A review left for more than ten minutes is refused and must be made again; nothing is sent.
    pressPrimary();
    ASSERT_TRUE(sendPage()->review().has_value());
    clock->advance(std::chrono::seconds(601));
    pressPrimary();
    EXPECT_EQ(message(), QStringLiteral("Review this newsletter again before sending."));
    EXPECT_EQ(primaryText(), QStringLiteral("Review newsletter"));
    EXPECT_EQ(requestsTo("POST", QStringLiteral("/publish")), 0);
    EXPECT_EQ(stored(letter.id())[QStringLiteral("state")], QStringLiteral("synced"));

    pressPrimary();
    ASSERT_TRUE(sendPage()->review().has_value());
    EXPECT_EQ(message(), QString());
    service.faultOn("POST", QStringLiteral("/api/v1/drafts/101/publish"), test::Fault::dropConnection);
    pressPrimary();

    ASSERT_NE(sendPage(), nullptr);
    EXPECT_FALSE(completed);
    EXPECT_EQ(service.issuesSent(), 1);
    const WorkspaceRecord after = stored(letter.id());
    EXPECT_EQ(after[QStringLiteral("state")], QStringLiteral("uncertain"));
    EXPECT_FALSE(message().isEmpty());
    EXPECT_EQ(message(), after[QStringLiteral("error")]);
    EXPECT_EQ(hint(), QStringLiteral("Check the newsletter\u2019s status in Substack before continuing."));
    EXPECT_EQ(primaryText(), QStringLiteral("(none)"));
    EXPECT_FALSE(services->schedulingStatus().postResultNotice().has_value());
    picture(QStringLiteral("uncertain-01-after-send"));
    // Back leaves; the writer settles the newsletter from its Substack controls.
    click(QStringLiteral("route.close"));
    EXPECT_EQ(sendPage(), nullptr);
    EXPECT_EQ(requestsTo("POST", QStringLiteral("/publish")), 1);
}

// What the page offers by the stored newsletter and the connection, and that nothing starts while
// another Substack action runs (Escape waits too).
TEST_F(NewsletterSendPageTest, OffersFollowTheNewsletterTheConnectionAndTheBusyFlag)
{
    const WorkspaceRecord blank = newsletter(QStringLiteral("Blank"), {{"body", " \n\t"}});
    openSendPage(blank, false);
    EXPECT_TRUE(visible(QStringLiteral("newsletterSend.noPublication")));
    EXPECT_FALSE(visible(QStringLiteral("newsletterSend.publication")));
    EXPECT_EQ(primaryText(), QStringLiteral("(none)"));
    EXPECT_EQ(hint(), QStringLiteral("Add newsletter text before sending."));
    picture(QStringLiteral("offers-01-not-connected"));

    // Connecting shows at once on the open page.
    connectSubstack();
    test::settleEvents();
    EXPECT_EQ(primaryText(), QStringLiteral("Save to Substack"));
    EXPECT_FALSE(primary()->isEnabled());
    click(QStringLiteral("route.close"));

    struct Case {
        const char* state;
        const char* hint;
    };
    for (const Case& c : {Case{"syncing", "Check the newsletter\u2019s status in Substack before continuing."},
                          Case{"releasing", "Check the newsletter\u2019s status in Substack before continuing."},
                          Case{"published", "Check the newsletter\u2019s status in Substack before continuing."}}) {
        const WorkspaceRecord letter = newsletters::patchNewsletter(*ws, newsletter(QString::fromUtf8(c.state)),
                                                                    {{"state", c.state}});
        openSendPage(letter, false);
        EXPECT_EQ(primaryText(), QStringLiteral("(none)")) << c.state;
        EXPECT_EQ(hint(), QString::fromUtf8(c.hint)) << c.state;
        click(QStringLiteral("route.close"));
    }

    // A newsletter moved to the trash while the page is open: its title stays, nothing to press.
    const WorkspaceRecord gone = newsletter(QStringLiteral("Gone letter"));
    openSendPage(gone, false);
    EXPECT_EQ(primaryText(), QStringLiteral("Save to Substack"));
    ws->trashLibraryItem(stored(gone.id()));
    test::settleEvents();
    EXPECT_EQ(find<QLabel>(QStringLiteral("newsletterSend.title"))->text(), QStringLiteral("Gone letter"));
    EXPECT_EQ(primaryText(), QStringLiteral("(none)"));
    EXPECT_EQ(hint(), QStringLiteral("Check the newsletter\u2019s status in Substack before continuing."));
    click(QStringLiteral("route.close"));

    // Another Substack action runs: Back, the primary action and the picker are off, the
    // progress shows and Escape stays.
    const WorkspaceRecord letter = newsletter(QStringLiteral("Waiting letter"));
    openSendPage(letter, true);
    services->newsletterStatus().setSubstackBusy(true);
    test::settleEvents();
    EXPECT_FALSE(find(QStringLiteral("route.close"))->isEnabled());
    EXPECT_FALSE(primary()->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("newsletterSend.picker"))->isEnabled());
    EXPECT_TRUE(visible(QStringLiteral("newsletterSend.progress")));
    picture(QStringLiteral("offers-02-busy"));
    // Every control of the page is off, so the keyboard focus is nowhere: the key goes to the
    // window in front, as the window system delivers it.
    ASSERT_TRUE(test::waitForWindowInFront(window.get(), false));
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    test::settleEvents();
    EXPECT_NE(sendPage(), nullptr);
    services->newsletterStatus().setSubstackBusy(false);
    test::settleEvents();
    EXPECT_TRUE(primary()->isEnabled());
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    EXPECT_TRUE(test::waitUntil([&] { return sendPage() == nullptr; }));
    EXPECT_EQ(service.server.requests().size(), 1u); // the one profile read of connecting
}

// The newsletter card's actions by state, each carried out through the service: saving, checking
// the status, cancelling a schedule and confirming an unconfirmed outcome, each moving the card to
// its tab; none of them while another Substack action runs.
TEST_F(NewsletterSendPageTest, TheScheduleCardRunsEachNewsletterAction)
{
    const WorkspaceRecord letter = newsletter(QStringLiteral("Card letter"));
    selectCard(QStringLiteral("Ready to schedule"), QStringLiteral("Card letter"));
    EXPECT_EQ(cardActions(), (QStringList{QStringLiteral("Save to Substack (off)"), QStringLiteral("Review & publish\u2026"),
                                          QStringLiteral("Copy text")}));
    connectSubstack();
    test::settleEvents();
    ASSERT_TRUE(pickCardAction(QStringLiteral("Save to Substack")));
    ASSERT_TRUE(test::waitUntil([&] { return stored(letter.id())[QStringLiteral("state")] == QLatin1String("synced"); }));
    test::settleEvents();
    EXPECT_EQ(cardActions(), (QStringList{QStringLiteral("Save to Substack"), QStringLiteral("Review & publish\u2026"),
                                          QStringLiteral("Check status"), QStringLiteral("Open in Substack"),
                                          QStringLiteral("Copy text")}));
    ASSERT_TRUE(pickCardAction(QStringLiteral("Open in Substack")));
    const QList<QUrl>& opened = static_cast<test::RecordingBrowser&>(services->browser()).opened;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl("https://writer.substack.com/publish/post/101"));
    // A refusal of the service reaches the window's error line.
    substack().select(QString());
    test::settleEvents();
    ASSERT_TRUE(pickCardAction(QStringLiteral("Check status")));
    EXPECT_TRUE(test::waitUntil([&] { return ws->error() == QStringLiteral("Choose a publication in Connections."); }));
    // The writer reads the alert and closes it before going on.
    auto* alert = window->findChild<QMessageBox*>(QStringLiteral("errorAlert"));
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(test::pressKey(alert, Qt::Key_Escape));
    ASSERT_TRUE(test::waitUntil([&] { return !ws->error().has_value(); }));
    substack().select(QStringLiteral("77"));
    test::settleEvents();

    // Scheduled on Substack: the card moves to the Scheduled tab; cancelling brings it back.
    test::await(substack().commit(test::await(substack().prepare(letter.id(), kNow.addSecs(3600)))));
    selectCard(QStringLiteral("Scheduled"), QStringLiteral("Card letter"));
    EXPECT_EQ(find<StudioButton>(QStringLiteral("schedule.card.edit"))->text(), QStringLiteral("View newsletter"));
    EXPECT_TRUE(visible(QStringLiteral("schedule.card.chooseTime")));
    EXPECT_EQ(cardActions(), (QStringList{QStringLiteral("Cancel schedule\u2026"), QStringLiteral("Check status"),
                                          QStringLiteral("Open in Substack"), QStringLiteral("Copy text")}));
    // While another Substack action runs, the menu and "Choose a time…" are off.
    services->newsletterStatus().setSubstackBusy(true);
    test::settleEvents();
    EXPECT_FALSE(find(QStringLiteral("schedule.card.actions"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("schedule.card.chooseTime"))->isEnabled());
    picture(QStringLiteral("card-01-busy"));
    services->newsletterStatus().setSubstackBusy(false);
    test::settleEvents();
    // The question opens with the keyboard on it. Return keeps the schedule; the two answers say
    // different things.
    const auto cancelQuestion = [&]() -> QMessageBox* {
        QMessageBox* box = nullptr;
        test::waitUntil([&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->isVisible();
        });
        return box && test::waitForFocus(box) ? box : nullptr;
    };
    ASSERT_TRUE(pickCardAction(QStringLiteral("Cancel schedule\u2026")));
    QMessageBox* box = cancelQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text() + QStringLiteral("\n") + box->informativeText(),
              QStringLiteral("Cancel the newsletter schedule?\nThe newsletter stays saved as a draft on Substack."));
    QStringList answers;
    for (QAbstractButton* button : box->buttons())
        answers << button->text();
    answers.sort();
    EXPECT_EQ(answers, (QStringList{QStringLiteral("Cancel schedule"), QStringLiteral("Keep schedule")}));
    QPointer<QMessageBox> first = box;
    ASSERT_TRUE(test::pressKey(box, Qt::Key_Return));
    ASSERT_TRUE(test::waitUntil([&] { return !first || !first->isVisible(); }));
    test::settleEvents();
    EXPECT_EQ(stored(letter.id())[QStringLiteral("state")], QStringLiteral("scheduled"));
    EXPECT_EQ(tab(), ScheduleSection::scheduled);

    ASSERT_TRUE(pickCardAction(QStringLiteral("Cancel schedule\u2026")));
    box = cancelQuestion();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(test::chooseWithKeys(box, QStringLiteral("Cancel schedule")));
    ASSERT_TRUE(test::waitUntil([&] { return stored(letter.id())[QStringLiteral("state")] == QLatin1String("synced"); }));
    EXPECT_TRUE(test::waitUntil([&] { return tab() == ScheduleSection::ready; }));
    QString asked;

    // Uncertain: Substack took a send whose answer was lost. The writer checks and confirms.
    service.faultOn("POST", QStringLiteral("/api/v1/drafts/101/publish"), test::Fault::dropConnection);
    EXPECT_FALSE(test::errorOf([&] { test::await(substack().commit(test::await(substack().prepare(letter.id(), std::nullopt)))); })
                     .isEmpty());
    ASSERT_EQ(stored(letter.id())[QStringLiteral("state")], QStringLiteral("uncertain"));
    // An outcome nobody confirmed waits on the Scheduled tab, never among the published.
    selectCard(QStringLiteral("Scheduled"), QStringLiteral("Card letter"));
    EXPECT_FALSE(visible(QStringLiteral("schedule.card.chooseTime")));
    EXPECT_EQ(cardActions(), (QStringList{QStringLiteral("Check status"), QStringLiteral("Confirm Substack check\u2026"),
                                          QStringLiteral("Open in Substack"), QStringLiteral("Copy text")}));
    picture(QStringLiteral("card-02-uncertain"));
    test::answerNextMessageBoxWithKeys(window.get(), QStringLiteral("I checked Substack"), &asked);
    ASSERT_TRUE(pickCardAction(QStringLiteral("Confirm Substack check\u2026")));
    ASSERT_TRUE(test::waitUntil([&] { return stored(letter.id())[QStringLiteral("state")] == QLatin1String("published"); }));
    EXPECT_EQ(asked, QStringLiteral("Did you check the outcome in Substack?\nCheck your drafts, scheduled posts, and "
                                    "published posts before continuing."));
    EXPECT_TRUE(test::waitUntil([&] { return tab() == ScheduleSection::history; }));
    EXPECT_EQ(service.issuesSent(), 1);
}

// A newsletter card that moves to another tab takes the keyboard with it: after "Cancel
// schedule…" and "Confirm Substack check…", each answered with the keys, the focus is on that
// card on the tab it moved to, selected and ringed, never on the window's controls outside the page.
TEST_F(NewsletterSendPageTest, TheKeyboardFollowsANewsletterCardToItsNewTab)
{
    connectSubstack();
    const WorkspaceRecord letter = newsletter(QStringLiteral("Gull letter"));
    const WorkspaceRecord other = newsletter(QStringLiteral("Kelp letter"));
    for (const WorkspaceRecord& record : {letter, other}) {
        test::await(substack().sync(record.id()));
        test::await(substack().commit(test::await(substack().prepare(record.id(), kNow.addSecs(3600)))));
    }
    ASSERT_TRUE(test::waitForWindowInFront(window.get(), false));
    const auto keyboardOn = [&](const QString& id) {
        QListView* list = shown<QListView>(QStringLiteral("schedule.list"));
        return list && QApplication::focusWidget() == list && list->currentIndex().data(ScheduleListModel::idRole).toString() == id
            && list->selectionModel()->isSelected(list->currentIndex());
    };

    struct Step {
        QString action;
        QString answer;
        QString stateAfter;
        ScheduleSection tabAfter;
    };
    const Step steps[] = {
        {QStringLiteral("Cancel schedule\u2026"), QStringLiteral("Cancel schedule"), QStringLiteral("synced"), ScheduleSection::ready},
        {QStringLiteral("Confirm Substack check\u2026"), QStringLiteral("I checked Substack"), QStringLiteral("published"),
         ScheduleSection::history},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action.toStdString());
        if (step.tabAfter == ScheduleSection::history) {
            // Substack took the send but its answer was lost; the card waits on the Scheduled tab.
            service.faultOn("POST", QStringLiteral("/api/v1/drafts/101/publish"), test::Fault::dropConnection);
            test::errorOf([&] { test::await(substack().commit(test::await(substack().prepare(letter.id(), std::nullopt)))); });
            ASSERT_EQ(stored(letter.id())[QStringLiteral("state")], QStringLiteral("uncertain"));
        }
        selectCard(QStringLiteral("Scheduled"), QStringLiteral("Gull letter"));
        QString asked;
        test::answerNextMessageBoxWithKeys(window.get(), step.answer, &asked);
        ASSERT_TRUE(pickCardAction(step.action));
        ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); })) << "it did not ask";
        settle();
        ASSERT_TRUE(test::waitUntil([&] { return stored(letter.id())[QStringLiteral("state")] == step.stateAfter; }));
        EXPECT_TRUE(test::waitUntil([&] { return tab() == step.tabAfter; }));
        EXPECT_TRUE(test::waitUntil([&] { return keyboardOn(letter.id()); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
        picture(QStringLiteral("card-keyboard-after-") + step.stateAfter);
    }
    EXPECT_EQ(stored(other.id())[QStringLiteral("state")], QStringLiteral("scheduled"));
}

// The window's banner "Newsletter scheduled" says where the newsletter stands on Substack: it stays
// while that holds (a status check finds it still scheduled) and goes, without the writer
// dismissing it, once the schedule is cancelled from the editor's Substack box.
TEST_F(NewsletterSendPageTest, TheScheduledBannerGoesOnceTheScheduleIsCancelled)
{
    connectSubstack();
    const WorkspaceRecord letter = newsletter(QStringLiteral("Buoy letter"));
    test::await(substack().sync(letter.id()));
    openSendPage(stored(letter.id()), true);
    pressPrimary();
    ASSERT_TRUE(sendPage()->review().has_value());
    pressPrimary();
    ASSERT_EQ(sendPage(), nullptr);
    ASSERT_EQ(stored(letter.id())[QStringLiteral("state")], QStringLiteral("scheduled"));
    const auto banner = [&] {
        auto* label = shown<QLabel>(QStringLiteral("banner.text"));
        return label ? label->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(banner(), QStringLiteral("Newsletter scheduled"));

    // The newsletter's editor, opened from its card, with the Substack box in its settings.
    selectCard(QStringLiteral("Scheduled"), QStringLiteral("Buoy letter"));
    click(QStringLiteral("schedule.card.edit"));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("longFormEditor")); }));
    if (!visible(QStringLiteral("newsletter.settings")))
        click(QStringLiteral("newsletter.settingsToggle"));
    click(QStringLiteral("newsletter.substack.refresh"));
    settle();
    EXPECT_EQ(stored(letter.id())[QStringLiteral("state")], QStringLiteral("scheduled"));
    EXPECT_EQ(banner(), QStringLiteral("Newsletter scheduled")) << "still so after the check";
    picture(QStringLiteral("banner-01-scheduled"));

    QString asked;
    test::answerNextMessageBoxWithKeys(window.get(), QStringLiteral("Cancel schedule"), &asked);
    click(QStringLiteral("newsletter.substack.cancel"));
    ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); })) << "it did not ask";
    settle();
    ASSERT_TRUE(test::waitUntil([&] { return stored(letter.id())[QStringLiteral("state")] == QLatin1String("synced"); }));
    EXPECT_TRUE(test::waitUntil([&] { return banner() == QStringLiteral("(none)"); })) << banner().toStdString();
    EXPECT_FALSE(services->schedulingStatus().postResultNotice().has_value());
    picture(QStringLiteral("banner-02-cancelled"));
}

} // namespace
} // namespace quillmere
