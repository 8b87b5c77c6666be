// The schedule time page in the window, offscreen: opened through its route, driven with real keys
// and clicks, the slot it stores read back from the workspace, and a picture of each shape under
// build/test-output/scheduling/.
#include "support/QtWaits.h"
#include "app/WorkspaceWindowFixture.h"

#include "base/LocalTime.h"
#include "design/controls/StudioDateTimePicker.h"
#include "design/controls/StudioLabeledChoice.h"
#include "model/ScheduleDate.h"
#include "publishing/PublicationRoutes.h"
#include "records/SchedulingStatus.h"
#include "scheduling/ScheduleRoutes.h"
#include "scheduling/ui/ScheduleTimePage.h"
#include "scheduling/ui/XPostingHours.h"
#include "support/RecordingNavigator.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/MemorySecretStore.h"

#include <QJsonDocument>

using namespace quillmere;
using scheduling::ScheduleTimePage;

namespace {

// Each test stores a draft, opens the page on it through the window's route, presses the page's
// own button and reads the outcome back from the workspace, so the page, the routing and the
// storage are exercised together. The helpers look widgets up by object name, so renaming one of
// those widgets breaks the tests here.
class ScheduleTimePageTest : public WindowTest {
protected:
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    // With an empty `schedule` the field is left out altogether, so the draft starts with no slot
    // and storedSlot() gives nullopt until something schedules it.
    WorkspaceRecord draft(const QString& platform, const QJsonObject& schedule = {})
    {
        QJsonObject fields{{"title", "Harbour at dawn"}, {"content", "The fog lifts off the water."}, {"platform", platform}};
        if (!schedule.isEmpty())
            fields.insert("schedule", schedule);
        return add(QStringLiteral("draft"), fields);
    }
    // Returns null when the window holds no such page, so callers assert on the result before
    // using it. The pointer is good until the page closes, which a successful press of the primary
    // button brings about.
    ScheduleTimePage* open(const WorkspaceRecord& record)
    {
        // Reset on each opening, so the count covers the callbacks since the latest open() and not
        // those of an earlier page in the same test.
        scheduledCalls = 0;
        window->showRoute(scheduling::ScheduleTimeRoute{.draft = record, .scheduled = [this] { ++scheduledCalls; }});
        test::settleEvents();
        return window->findChild<ScheduleTimePage*>();
    }
    // Events are settled first so that pending layout and painting are in the picture. A failed
    // save is reported as a test failure but lets the test go on.
    void picture(const QString& name)
    {
        test::settleEvents();
        EXPECT_TRUE(window->grab().save(test::outputFolder(QStringLiteral("scheduling")) + QLatin1Char('/') + name));
    }
    // Reaches the button by tabbing, so it also proves that the keyboard gets there. An ASSERT in
    // here ends this helper, not the calling test, which then carries on with its own checks.
    void pressReturn(ScheduleTimePage* page)
    {
        auto* primary = page->findChild<QAbstractButton*>(QStringLiteral("scheduleTime.primary"));
        ASSERT_TRUE(test::tabTo(primary));
        ASSERT_TRUE(test::pressKey(primary, Qt::Key_Return));
        test::settleEvents();
    }
    // Gives an empty string while the label is hidden, so a leftover text that the writer cannot
    // see does not count as an error. The page must still be open.
    QString errorText(ScheduleTimePage* page) const
    {
        auto* label = page->findChild<QLabel*>(QStringLiteral("scheduleTime.error"));
        return label->isVisible() ? label->text() : QString();
    }
    // Looks the record up afresh, so it sees what was stored and not the copy the test holds. An
    // unknown id and a record without a readable slot both come back as nullopt.
    std::optional<QDateTime> storedSlot(const QString& id) const
    {
        for (const WorkspaceRecord& record : ws->records()) {
            if (record.id() == id)
                return scheduleDate(record.schedule().value("slotAt").toString());
        }
        return std::nullopt;
    }
    // Tomorrow at the local time, as an instant.
    QDateTime tomorrowAt(int hour, int minute) const
    {
        // Steps the calendar date and then applies the clock time. Adding 24 hours instead would
        // land an hour off across a daylight saving change.
        return *localtime::instant(localtime::parts(ws->now()).date.addDays(1), QTime(hour, minute));
    }
    int scheduledCalls = 0;
};

TEST_F(ScheduleTimePageTest, AnXDraftKeepsItsSlotAndSchedulesTheCustomTime)
{
    // The 45 seconds make the rounding visible: the page takes up 9:23:45 as it stands, and
    // scheduling stores 9:23:00.
    const WorkspaceRecord record = draft("x", {{"status", "queued"}, {"slotAt", workspaceTimestamp(tomorrowAt(9, 23).addSecs(45))}});
    ScheduleTimePage* page = open(record);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->customMode());
    EXPECT_EQ(page->postingTime(), tomorrowAt(9, 23).addSecs(45));
    // In custom mode the preferred hour is the full posting time, minutes and seconds included,
    // not the start of the hour.
    EXPECT_EQ(page->preferredHour(), page->postingTime());
    EXPECT_EQ(page->chosenMinute(), -1) << "the platform's minute, not the slot's";
    EXPECT_TRUE(visible("scheduleTime.mode"));
    EXPECT_TRUE(visible("scheduleTime.help"));
    EXPECT_TRUE(visible("scheduleTime.autoPostNotice"));
    EXPECT_FALSE(visible("scheduleTime.minute"));
    picture("schedule-time-x-custom.png");

    // The page closes on success, so from here on the checks go through the window and the
    // workspace and leave `page` alone.
    pressReturn(page);
    EXPECT_EQ(storedSlot(record.id()), tomorrowAt(9, 23)) << "cut down to the whole minute";
    EXPECT_EQ(scheduledCalls, 1);
    EXPECT_EQ(window->findChild<ScheduleTimePage*>(), nullptr) << "the page closed";
    ASSERT_TRUE(services->schedulingStatus().postResultNotice());
    EXPECT_EQ(services->schedulingStatus().postResultNotice()->message, QStringLiteral("Post scheduled"));

    // The banner offers the scheduled post in the schedule, not a post that is not out yet, and
    // the schedule it leads to keeps its X posting hours out from under the banner.
    test::settleEvents();
    auto* banner = window->findChild<QWidget*>(QStringLiteral("banner"));
    auto* view = window->findChild<QAbstractButton*>(QStringLiteral("post-result.view"));
    ASSERT_TRUE(banner && view && banner->isVisible());
    EXPECT_EQ(view->text(), QStringLiteral("View in Schedule"));
    auto* schedule = window->findChild<QWidget*>(QStringLiteral("page.Schedule"));
    ASSERT_NE(schedule, nullptr);
    // A click in the middle of the schedule is an ordinary action away from the banner, and must
    // not dismiss it.
    ASSERT_TRUE(test::clickOn(schedule, Qt::LeftButton, {}, schedule->rect().center()));
    test::settleEvents();
    ASSERT_TRUE(banner->isVisible()) << "the banner stays until the writer acts on it";
    auto* hours = window->findChild<scheduling::XPostingHoursView*>();
    ASSERT_NE(hours, nullptr);
    // The hours may appear some time after the page does, so this polls for up to five seconds
    // before the geometry is measured.
    QTRY_VERIFY_WITH_TIMEOUT(hours->isVisible(), 5000);
    // Widget positions are relative to their parents, so the banner and each control are mapped to
    // window coordinates before they are compared.
    const QRect bannerBox(banner->mapTo(window.get(), QPoint(0, 0)), banner->size());
    for (QWidget* control : hours->findChildren<QWidget*>()) {
        // Hidden widgets and those that take no focus, such as plain containers, may reach under
        // the banner without putting a control out of the writer's reach.
        if (!control->isVisible() || control->focusPolicy() == Qt::NoFocus)
            continue;
        const QRect box(control->mapTo(window.get(), QPoint(0, 0)), control->size());
        EXPECT_FALSE(box.intersects(bannerBox)) << control->objectName().toStdString() << " lies under the banner";
    }
    picture("schedule-after-scheduling.png");
}

TEST_F(ScheduleTimePageTest, PreferredHoursUseTheWindowAndTheMinute)
{
    // Set before the page opens, so that the page starts out with this window and minute.
    ws->set(QStringLiteral("postingWindows"),
            QJsonObject{{"instagram", QJsonObject{{"firstHour", 9}, {"lastHour", 17}, {"minute", 30}}}});
    const WorkspaceRecord insta = draft("instagram");
    ScheduleTimePage* page = open(insta);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->customMode());
    EXPECT_FALSE(visible("scheduleTime.mode"));
    EXPECT_FALSE(visible("scheduleTime.help"));
    EXPECT_FALSE(visible("scheduleTime.autoPostNotice"));
    EXPECT_TRUE(visible("scheduleTime.openHours"));
    EXPECT_TRUE(visible("scheduleTime.minute"));
    EXPECT_EQ(page->chosenMinute(), 30);
    ASSERT_FALSE(page->openHours().isEmpty());
    // A draft with no slot of its own starts on the first open hour.
    EXPECT_EQ(page->preferredHour(), page->openHours().first());
    picture("schedule-time-instagram.png");
    // Read before the press, because the page closes once the post is scheduled. The preferred
    // hour is a whole hour here, so the stored slot is that hour plus the window's 30 minutes:
    // 10:00 would be stored as 10:30.
    const QDateTime hour = page->preferredHour();
    pressReturn(page);
    EXPECT_EQ(storedSlot(insta.id()), hour.addSecs(30 * 60));

    // An hour outside the window is refused and nothing is stored.
    const WorkspaceRecord late = draft("instagram", {{"status", "queued"}, {"slotAt", workspaceTimestamp(tomorrowAt(18, 0))}});
    // The draft already holds 18:00, past the window's last hour of 17, and the page keeps that
    // hour as its choice. Pressing the button without touching anything is therefore enough to be
    // refused, and the page stays open to show why.
    page = open(late);
    ASSERT_NE(page, nullptr);
    pressReturn(page);
    EXPECT_EQ(errorText(page), QStringLiteral("Choose an hour within this platform’s preferred posting hours in Quillmere Settings."));
    EXPECT_EQ(storedSlot(late.id()), tomorrowAt(18, 0));
    picture("schedule-time-refused.png");
}

TEST_F(ScheduleTimePageTest, LinkedInWithoutAConnectionAndTikTokGoingToTheReview)
{
    // No account has been put in the keyring in this test, so the page shows its notice and the
    // button stays disabled.
    ScheduleTimePage* page = open(draft("linkedin"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(visible("scheduleTime.noLinkedIn"));
    EXPECT_FALSE(page->findChild<QAbstractButton*>(QStringLiteral("scheduleTime.primary"))->isEnabled());
    picture("schedule-time-linkedin-unconnected.png");

    const WorkspaceRecord tiktok = draft("tiktok");
    page = open(tiktok);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChild<QAbstractButton*>(QStringLiteral("scheduleTime.primary"))->text(),
              QStringLiteral("Review TikTok post…"));
    EXPECT_FALSE(visible("scheduleTime.mode"));
    picture("schedule-time-tiktok.png");
    const QDateTime hour = page->preferredHour();
    pressReturn(page);
    // For TikTok the button leads on to another route, which carries the draft and the chosen time
    // along.
    const auto& review = routed<publishing::PublicationRoute>();
    EXPECT_EQ(review.draft.id(), tiktok.id());
    ASSERT_TRUE(review.scheduleAt);
    // Both sides are cut to the start of the hour, so a minute added to the chosen hour does not
    // matter to the comparison.
    EXPECT_EQ(localtime::hourStart(*review.scheduleAt), localtime::hourStart(hour));
    EXPECT_FALSE(storedSlot(tiktok.id())) << "the review stores the schedule";
}

TEST_F(ScheduleTimePageTest, ALinkedInScheduleFinishingAfterThePageClosedLeavesTheNextPageOpen)
{
    auto& keyring = static_cast<MemorySecretStore&>(services->secrets());
    const QJsonObject account{
        {"session", QJsonObject{{"accessToken", "token"}, {"expiresAt", 4102444800000.0}, {"scopes", "w_member_social"}}},
        {"id", "member7"},
        {"name", "Writer"},
        {"username", "writer"}};
    // The account has to be in the keyring before the page opens, and the wait below covers the
    // time the page needs to find it and enable its button.
    test::await(keyring.write("com.dunmarrow.quillmere.native.social", "linkedin", QJsonDocument(account).toJson()));
    const WorkspaceRecord linkedin = draft("linkedin");
    ScheduleTimePage* page = open(linkedin);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page->findChild<QAbstractButton*>("scheduleTime.primary")->isEnabled(); }));

    // The schedule waits on the keyring while the writer leaves with Escape and opens another draft's time.
    keyring.answerReadsAfter(std::chrono::milliseconds(300));
    // With reads held back for 300 ms, the schedule is still pending when Escape closes its page
    // and the next one opens.
    pressReturn(page);
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    test::settleEvents();
    const WorkspaceRecord x = draft("x");
    ASSERT_NE(open(x), nullptr);
    keyring.answerReadsAfter(std::chrono::milliseconds(0));
    // The slot turning up shows that the schedule ran to its end although its page was gone.
    // Events are then settled once more, so that a late attempt to close a page would happen
    // before the checks.
    ASSERT_TRUE(test::waitUntil([&] { return storedSlot(linkedin.id()).has_value(); }));
    test::settleEvents();
    ASSERT_NE(window->findChild<ScheduleTimePage*>(), nullptr) << "the other draft's page stays open";
    // Finding a page is not enough, so the route is checked too: it must still be the X draft's.
    EXPECT_EQ(routed<scheduling::ScheduleTimeRoute>().draft.id(), x.id());
}

// On a workspace whose records stay on disk, as the window keeps it, the page offers the hours the
// window's page offers: the X hours a queued or posted X draft takes are left out, those of a draft
// tied to a LinkedIn article (shown as ready) and of one in the trash are offered, and nothing
// reads every record.
TEST_F(ScheduleTimePageTest, OnAWorkspaceLeftOnDiskTheOpenHoursLeaveTheTakenOnesOutWithoutReadingEveryRecord)
{
    // An X draft stored as given, holding the schedule at `hour`:23 tomorrow.
    const auto stored = [this](const char* status, int hour, const QJsonObject& extra = {}) {
        // The same time goes into both `slotAt` and `postedAt`, so a queued and a posted draft
        // each take the hour whichever of the two is read. `extra` is inserted last and can
        // override any field.
        const QString time = workspaceTimestamp(tomorrowAt(hour, 23));
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), ws->projectID(), ws->now());
        record.fields.insert("platform", "x");
        record.fields.insert("content", "Taken");
        record.fields.insert("schedule", QJsonObject{{"status", status}, {"slotAt", time}, {"postedAt", time}});
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record.fields.insert(it.key(), it.value());
        ws->put(record);
    };
    stored("queued", 9);
    stored("posted", 11);
    stored("queued", 13, {{"linkedinArticleID", "urn:li:article:1"}});
    stored("queued", 15, {{"trashedAt", workspaceTimestamp(ws->now())}});
    // Ideas have no bearing on the open hours. They are there as records the page has no need to
    // read.
    for (int i = 0; i < 20; ++i)
        add(QStringLiteral("idea"), {{"topic", "Topic"}, {"text", QStringLiteral("Filler %1").arg(i)}});
    const WorkspaceRecord record = draft("x");
    // Both pages look at this evening, when today's hours are past and the proposals start
    // tomorrow (in the morning, today's hours alone would fill them).
    const auto evening =
        std::make_shared<test::FakeWallClock>(*localtime::instant(localtime::parts(ws->now()).date, QTime(20, 0)));
    test::RecordingNavigator listedNavigator(*ws, PageRegistry(), evening);
    const ScheduleTimePage listed(scheduling::ScheduleTimeRoute{.draft = record, .scheduled = {}}, listedNavigator);
    const QList<QDateTime> offered = listed.openHours();

    // A second workspace over the same folder, opened on demand, so it works from what `ws` has
    // written to disk.
    Workspace lazy(folder.file(QStringLiteral("ws")), nullptr, Workspace::Opening::onDemand);
    test::RecordingNavigator navigator(lazy, PageRegistry(), evening);
    ScheduleTimePage page(scheduling::ScheduleTimeRoute{.draft = record, .scheduled = {}}, navigator);
    const QList<QDateTime> hours = page.openHours();
    // Equality alone would also hold if both pages were wrong in the same way, so the four hours
    // are checked one by one as well: 9 and 11 are taken, 13 and 15 are free.
    EXPECT_EQ(hours, offered);
    EXPECT_FALSE(hours.contains(tomorrowAt(9, 0)));
    EXPECT_FALSE(hours.contains(tomorrowAt(11, 0)));
    EXPECT_TRUE(hours.contains(tomorrowAt(13, 0)));
    EXPECT_TRUE(hours.contains(tomorrowAt(15, 0)));
    EXPECT_EQ(page.openHours(), hours);

    // A draft that takes an offered hour while the page is open leaves it out from the next look.
    WorkspaceRecord taking = WorkspaceRecord::newRecord(QStringLiteral("draft"), lazy.projectID(), lazy.now());
    // Written through `lazy`, the workspace this page looks at. A slot at 15:23 takes the whole
    // 15:00 hour, which was on offer until now.
    taking.fields.insert("platform", "x");
    taking.fields.insert("content", "Taken meanwhile");
    const QString time = workspaceTimestamp(tomorrowAt(15, 23));
    taking.fields.insert("schedule", QJsonObject{{"status", "queued"}, {"slotAt", time}});
    lazy.put(taking);
    EXPECT_FALSE(page.openHours().contains(tomorrowAt(15, 0)));
    // Checked last, so it covers the repeated looks at the hours and the write in between.
    EXPECT_FALSE(lazy.recordsRead());
}

} // namespace
