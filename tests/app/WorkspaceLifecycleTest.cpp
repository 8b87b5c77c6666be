// The application object: its jobs for a normal and a test workspace, notification clicks and the
// process-activity rule, over a real workspace and a fake clock.
#include "records/SchedulingStatus.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeServices.h"
#include "support/fakes/FakeWallClock.h"
#include "scheduling/SchedulingJobs.h"
#include "app/WorkspaceLifecycle.h"
#include "platform/notifications/Notifications.h"
#include "support/fakes/MemoryNotifications.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace quillmere {
namespace {

// Both the fake wall clock and the slot times of the drafts start from this instant, so the
// distances between them are exact.
const QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC);

// Builds a draft in memory without storing it. The slot is taken as text and not as a date, so
// that a case can pass one that cannot be read.
WorkspaceRecord queuedDraft(const QString& platform, const QString& slotAt, const QString& status = QStringLiteral("queued"))
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), QStringLiteral("p1"), QDateTime::currentDateTimeUtc());
    draft.setText(QStringLiteral("platform"), platform);
    draft.setText(QStringLiteral("content"), QStringLiteral("Soon"));
    draft.fields.insert(QStringLiteral("schedule"),
                        QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("slotAt"), slotAt}});
    return draft;
}

// A slot relative to the fixed time, written as the workspace writes timestamps. Negative seconds
// lie in the past: at(-86400) is noon on 3 May.
QString at(qint64 secondsFromNow) { return workspaceTimestamp(now.addSecs(secondsFromNow)); }

// Calls the rule directly, without a lifecycle or a clock. The test further down checks when the
// running application applies it.
TEST(ScheduledActivity, HeldOnlyWhileAnAutomaticPostIsDueWithinThreeHours)
{
    const QJsonObject on{{QStringLiteral("autoPost"), true}};
    struct Case {
        const char* name;
        QList<WorkspaceRecord> records;
        QJsonObject settings;
        bool expected;
    };
    // The limit is 10800 s and belongs to the window: 10740 s and 10800 s hold the activity, 10860
    // s does not. There is no lower limit, so a post a day overdue still counts. The setting has
    // to be the JSON value true; the text "true" is refused. One matching record is enough,
    // whatever stands beside it.
    const std::vector<Case> cases = {
        {"X due in 2 h 59 min", {queuedDraft(QStringLiteral("x"), at(2 * 3600 + 59 * 60))}, on, true},
        {"X due in 3 h 1 min", {queuedDraft(QStringLiteral("x"), at(3 * 3600 + 60))}, on, false},
        {"exactly at the limit", {queuedDraft(QStringLiteral("linkedin"), at(10800))}, on, true},
        {"overdue", {queuedDraft(QStringLiteral("x"), at(-86400))}, on, true},
        {"Instagram", {queuedDraft(QStringLiteral("instagram"), at(60))}, on, false},
        {"Reddit", {queuedDraft(QStringLiteral("reddit"), at(60))}, on, false},
        {"unreadable slot", {queuedDraft(QStringLiteral("x"), QStringLiteral("tomorrow"))}, on, false},
        {"already posted", {queuedDraft(QStringLiteral("x"), at(60), QStringLiteral("posted"))}, on, false},
        {"automatic posting off", {queuedDraft(QStringLiteral("x"), at(60))}, {{QStringLiteral("autoPost"), false}}, false},
        {"automatic posting as text", {queuedDraft(QStringLiteral("x"), at(60))}, {{QStringLiteral("autoPost"), QStringLiteral("true")}}, false},
        {"no setting", {queuedDraft(QStringLiteral("x"), at(60))}, {}, false},
        {"one of many", {queuedDraft(QStringLiteral("reddit"), at(60)), queuedDraft(QStringLiteral("tiktok"), at(600))}, on, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scheduledPostsComingUp(c.records, c.settings, now), c.expected) << c.name;
}

// Makes lifecycles over one temporary folder. The tests keep the job clock, so time for the jobs
// passes when they advance it and stands still otherwise.
class Lifecycle : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::shared_ptr<test::FakeJobClock> clock = std::make_shared<test::FakeJobClock>();
    std::shared_ptr<test::FakeWallClock> wallClock = std::make_shared<test::FakeWallClock>(now);

    // The environment belongs to the whole process; a value left behind would turn the next test's
    // workspace into a test workspace.
    void TearDown() override { qunsetenv("QUILLMERE_NATIVE_WORKSPACE"); }

    // The variable is set or cleared before the lifecycle is constructed, since it decides between
    // a test and a normal workspace. Both kinds use the same folder.
    std::unique_ptr<WorkspaceLifecycle> make(bool testWorkspace)
    {
        if (testWorkspace)
            qputenv("QUILLMERE_NATIVE_WORKSPACE", folder.file(QStringLiteral("ws")).toUtf8());
        else
            qunsetenv("QUILLMERE_NATIVE_WORKSPACE");
        WorkspaceLifecycle::Options options;
        options.directory = folder.file(QStringLiteral("ws"));
        options.services = test::fakeServices(clock, {}, wallClock);
        options.updates = std::make_unique<QuillmereUpdates>(std::nullopt);
        return std::make_unique<WorkspaceLifecycle>(std::move(options));
    }
};

TEST_F(Lifecycle, ATestWorkspaceRunsOnlyTheAlwaysJobsAndTakesNoClicks)
{
    auto lifecycle = make(true);
    MemoryNotifications notifications;
    lifecycle->applicationDidFinishLaunching(&notifications);
    // The workspace refresh and the due-post runner, which end-to-end tests drive.
    EXPECT_EQ(lifecycle->jobCount(), 2);
    EXPECT_FALSE(lifecycle->handlesNotifications());
    // Delivered straight to the fake, so there is something to click although the lifecycle did
    // not take on the notifications. The click must then leave no reminder behind.
    test::await(notifications.deliver({QStringLiteral("Due"), QString(), QStringLiteral("d1")}));
    notifications.click(0);
    EXPECT_FALSE(lifecycle->services().schedulingStatus().scheduleReminderDraftID().has_value());
    EXPECT_FALSE(lifecycle->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(Lifecycle, ReloadsAfterAnotherProcessWroteWithoutWaitingForThePoll)
{
    auto lifecycle = make(true);
    Workspace& workspace = lifecycle->workspace();
    lifecycle->applicationDidFinishLaunching();
    // Taken after launch, so that records the workspace made for itself on opening are part of the
    // starting count.
    const qsizetype before = workspace.records().size();
    {
        // Another connection on the same file, as the agent server would be.
        Workspace other(folder.file(QStringLiteral("ws")));
        WorkspaceRecord idea = WorkspaceRecord::newRecord(QStringLiteral("idea"), other.projectID(), other.now());
        idea.setText(QStringLiteral("topic"), QStringLiteral("From an agent"));
        idea.setText(QStringLiteral("text"), QStringLiteral("Body"));
        // Nothing tells the lifecycle of this save, and the second connection closes with the
        // block. The larger count awaited below can come only from the lifecycle noticing the
        // file.
        other.save(idea);
    }
    // The job clock stands still: the poll, every 30 s, does not run again; the file watch takes
    // the write in.
    EXPECT_TRUE(test::waitUntil([&] { return workspace.records().size() == before + 1; }, 15000));
}

TEST_F(Lifecycle, ClicksOnRemindersOpenTheDraftAndActivityFollowsTheQueue)
{
    auto lifecycle = make(false);
    int shown = 0;
    lifecycle->showWorkspace = [&] { ++shown; };
    MemoryNotifications notifications;
    lifecycle->applicationDidFinishLaunching(&notifications);
    EXPECT_EQ(lifecycle->jobCount(), 10);
    EXPECT_TRUE(lifecycle->handlesNotifications());

    // The third field is the draft's id. The click indexes below follow the order of delivery: 0
    // is the notification without a draft, 1 the one for draft-9.
    test::await(notifications.deliver({QStringLiteral("Due"), QString(), QString()}));
    test::await(notifications.deliver({QStringLiteral("Due"), QString(), QStringLiteral("draft-9")}));
    notifications.click(0);
    EXPECT_EQ(shown, 0) << "a notification without a draft is ignored";
    notifications.click(1);
    EXPECT_EQ(lifecycle->services().schedulingStatus().scheduleReminderDraftID(), QStringLiteral("draft-9"));
    EXPECT_EQ(shown, 1);

    Workspace& workspace = lifecycle->workspace();
    workspace.set(QStringLiteral("autoPost"), true);
    // Written to the database directly, past the workspace's own lists, which is why the reload
    // has to follow.
    workspace.database()->writeRecord(queuedDraft(QStringLiteral("x"), at(3600)));
    workspace.reload();
    // A due post alone does not start the activity. The rule is applied when its job runs, every
    // 10 s of the job clock.
    EXPECT_FALSE(lifecycle->scheduledActivity().has_value());
    clock->advance(10s);
    ASSERT_TRUE(lifecycle->scheduledActivity().has_value());
    EXPECT_EQ(lifecycle->scheduledActivity()->reason(), QStringLiteral("Check upcoming Quillmere posts"));

    workspace.set(QStringLiteral("autoPost"), false);
    // 9 s and then 1 s pin the interval: the activity outlives the changed setting until the full
    // 10 s have passed.
    clock->advance(9s);
    EXPECT_TRUE(lifecycle->scheduledActivity().has_value());
    clock->advance(1s);
    EXPECT_FALSE(lifecycle->scheduledActivity().has_value()) << "ends at the next 10 s run";

    // Started again so that termination has an activity to end.
    workspace.set(QStringLiteral("autoPost"), true);
    clock->advance(10s);
    ASSERT_TRUE(lifecycle->scheduledActivity().has_value());
    lifecycle->applicationWillTerminate();
    EXPECT_EQ(lifecycle->jobCount(), 0);
    EXPECT_FALSE(lifecycle->scheduledActivity().has_value());
    // No job may still be waiting on the clock after termination.
    EXPECT_EQ(clock->sleeping(), 0);
}

TEST_F(Lifecycle, LaunchMarksAnInterruptedPublicationUncertainBeforeAnyJob)
{
    auto lifecycle = make(true);
    Workspace& workspace = lifecycle->workspace();
    // A receipt as an application leaves it when it stops in the middle of posting. It has to be
    // stored before launch, which is when such receipts are looked for.
    WorkspaceRecord receipt = WorkspaceRecord::newRecord(QStringLiteral("publication"), workspace.projectID(), workspace.now());
    receipt.setText(QStringLiteral("status"), QStringLiteral("publishing"));
    receipt.setText(QStringLiteral("platform"), QStringLiteral("x"));
    workspace.database()->writeRecord(receipt);
    workspace.reload();

    // Neither an advance of the clock nor a wait follows, so the receipt must be marked within
    // this call.
    lifecycle->applicationDidFinishLaunching();
    const auto stored = std::find_if(workspace.records().cbegin(), workspace.records().cend(),
                                     [&](const WorkspaceRecord& r) { return r.id() == receipt.id(); });
    ASSERT_NE(stored, workspace.records().cend());
    EXPECT_EQ((*stored)[QStringLiteral("status")], QStringLiteral("uncertain"));
}

TEST_F(Lifecycle, AnEmptyOrRelativeWorkspaceVariableIsAStartupError)
{
    // A variable that is set but empty is an error like a relative path; it does not count as
    // unset. The lifecycle is built here by hand because make() would overwrite the value.
    for (const QByteArray& value : {QByteArray(), QByteArray("relative/ws")}) {
        qputenv("QUILLMERE_NATIVE_WORKSPACE", value);
        WorkspaceLifecycle::Options options;
        options.services = test::fakeServices(clock);
        options.updates = std::make_unique<QuillmereUpdates>(std::nullopt);
        WorkspaceLifecycle lifecycle(std::move(options));
        EXPECT_EQ(lifecycle.workspace().startupError(), QStringLiteral("Set QUILLMERE_NATIVE_WORKSPACE to an absolute folder."));
        // A relative path would be resolved against the current folder, so a created "relative"
        // would show that the value had been used.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative"))) << "nothing is created in the current folder";
        lifecycle.applicationDidFinishLaunching();
        EXPECT_EQ(lifecycle.jobCount(), 2) << "still a test workspace";
    }
}

} // namespace
} // namespace quillmere
