/*
 * Tests the pass that settles queued posts whose slot has come, and the reminders that follow from
 * it. A test stores drafts relative to a fake wall clock, sets the hooks `reviewing` and
 * `publishing`, runs a pass and reads back statuses, calls and reminders. A draft goes through its
 * platform's checks, then review, then publish; what a step throws decides whether it fails or
 * stays queued. The fake publisher itself leaves the workspace alone, so a post becomes posted
 * only where a hook writes it. The wall clock says what is due, the job clock when passes run.
 */
#include "scheduling/DuePosts.h"
#include "records/SchedulingStatus.h"
#include "scheduling/SchedulingJobs.h"

#include "model/CompanionSchedule.h"
#include "platform/jobs/JobRegistry.h"
#include "publishing/PublishingQueue.h"
#include "publishing/tiktok/TikTokReview.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/MemoryNotifications.h"
#include "workspace/PublicationLease.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>

using namespace quillmere;
using namespace quillmere::scheduling;
using namespace std::chrono_literals;
using quillmere::publishing::PublishingLaneHeld;
using quillmere::publishing::PublishingTurnCancelled;

namespace {

class DuePostsTest : public test::WorkspaceFixture {
protected:
    // The base sets up a workspace first; it is replaced by one on the same folder that takes its
    // time from the fake clock, and both switches are set on the new object.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        workspace = std::make_unique<Workspace>(folder.path(), clock);
        workspace->set(QStringLiteral("autoPost"), true);
        workspace->set(scheduleNotificationsKey, true);
    }

    QDateTime now() const { return clock->now(); }

    // A queued draft whose slot lies `late` seconds before now.
    WorkspaceRecord queued(const QString& id, const QString& platform, qint64 late, QJsonObject extra = {})
    {
        QJsonObject fields{{"id", id}, {"platform", platform}, {"content", "Harbour news at dawn."},
                           {"schedule", QJsonObject{{"status", "queued"},
                                                    {"slotAt", workspaceTimestamp(now().addSecs(-late))}}}};
        // Extras go in last and replace the defaults, so a test can give its own schedule or
        // content.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return put(QStringLiteral("draft"), fields, projectID);
    }

    QString statusOf(const QString& id) const { return stored(id).schedule().value("status").toString(); }
    QString errorOf(const QString& id) const { return stored(id).schedule().value("error").toString(); }

    // A publisher that records what it is asked and answers as `reviewing` and `publishing` say.
    DuePostPublisher publisher()
    {
        // The hooks are read when a step runs, so a test may change them between passes, or throw
        // from them to make that step fail. Arguments are taken by value because a coroutine must
        // own what it uses after a suspension.
        DuePostPublisher operations;
        operations.review = [this](WorkspaceRecord draft, SocialPublishOptions options) -> QCoro::Task<SocialPublishPlan> {
            // Noted before the hook runs, so a review that throws is still counted; publish does
            // the same.
            reviewed << draft.id();
            lastOptions = options;
            if (reviewing)
                reviewing(draft);
            SocialPublishPlan plan;
            plan.draftID = draft.id();
            plan.accountID = planAccount;
            co_return plan;
        };
        operations.publish = [this](SocialPublishPlan plan) -> QCoro::Task<WorkspaceRecord> {
            published << plan.draftID;
            if (publishing)
                publishing(plan.draftID);
            // The stored draft is left as it was, so after a successful publish its status is
            // still queued unless the hook changed it.
            co_return WorkspaceRecord();
        };
        return operations;
    }

    DuePostPass pass(std::optional<KeyedRuns> backoff = std::nullopt)
    {
        return DuePostPass{*workspace, status, [this] { return publisher(); },
                           [this](ScheduleReminder reminder) -> QCoro::Task<void> {
                               reminders << reminder;
                               co_return;
                           },
                           std::move(backoff), {}};
    }

    void run(std::optional<KeyedRuns> backoff = std::nullopt) { test::await(runDuePosts(pass(std::move(backoff)), now())); }

    std::shared_ptr<test::FakeWallClock> clock =
        std::make_shared<test::FakeWallClock>(QDateTime(QDate(2030, 5, 6), QTime(12, 0), QTimeZone::utc()));
    SchedulingStatus status;
    QStringList reviewed;
    QStringList published;
    QList<ScheduleReminder> reminders;
    std::function<void(const WorkspaceRecord&)> reviewing;
    std::function<void(const QString&)> publishing;
    QString planAccount;
    SocialPublishOptions lastOptions;
};

TEST_F(DuePostsTest, SettlesDuePostsInSlotOrderByTheirRules)
{
    // The limit is three hours and includes its last moment: 10800 s late still goes out, 10801 s
    // fails.
    queued("late-x", "x", 10801);
    queued("edge-x", "x", 10800);
    // Half a second past the limit is late too.
    put("draft", {{"id", "half-x"}, {"platform", "x"}, {"content", "Harbour news at dawn."},
                  {"schedule", QJsonObject{{"status", "queued"}, {"slotAt", workspaceTimestamp(now().addMSecs(-10800500))}}}},
        projectID);
    queued("insta", "instagram", 5 * 3600);
    queued("b-same", "x", 60);
    queued("a-same", "x", 60);
    queued("future", "x", -600);
    put("draft", {{"id", "unparsed"}, {"platform", "x"}, {"schedule", QJsonObject{{"status", "queued"}, {"slotAt", "soon"}}}});
    put("draft", {{"id", "due"}, {"platform", "x"}, {"schedule", QJsonObject{{"status", "due"}, {"slotAt", workspaceTimestamp(now().addSecs(-60))}}}});
    put("draft", {{"id", "unsure"}, {"platform", "x"}, {"schedule", QJsonObject{{"status", "uncertain"}, {"slotAt", workspaceTimestamp(now().addSecs(-60))}}}});

    bool sawRunning = false;
    // The flag has to be up while the pass works, so it is sampled inside the review and compared
    // with its state afterwards.
    reviewing = [&](const WorkspaceRecord&) { sawRunning = status.runningDuePosts(); };
    run();

    // Earliest slot first; equal slots in the workspace's record order (newest stored first).
    EXPECT_EQ(published, (QStringList{"edge-x", "a-same", "b-same"}));
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(status.runningDuePosts());
    EXPECT_EQ(statusOf("late-x"), "failed");
    EXPECT_EQ(errorOf("late-x"), due_posts::missedSentence);
    EXPECT_EQ(statusOf("insta"), "due");
    EXPECT_EQ(errorOf("insta"), due_posts::reviewSentence);
    for (const char* untouched : {"future", "unparsed"})
        EXPECT_EQ(statusOf(untouched), "queued") << untouched;
    EXPECT_EQ(statusOf("due"), "due");
    EXPECT_EQ(statusOf("unsure"), "uncertain") << "an uncertain draft is never taken again";

    // The Instagram slot is the earliest, so its reminder comes first.
    ASSERT_EQ(reminders.size(), 3);
    EXPECT_EQ(reminders[0].identifier(), "schedule:insta:" + stored("insta").schedule().value("slotAt").toString() + ":review");
    EXPECT_EQ(reminders[0].title(), QStringLiteral("Review your Instagram post"));
    // By slot, late-x at 10801 s comes before half-x at 10800.5 s, though both are failed for the
    // same reason.
    EXPECT_EQ(reminders[1].draftID, "late-x");
    EXPECT_EQ(reminders[1].reason, ScheduleReminder::Reason::check);
    EXPECT_EQ(reminders[2].draftID, "half-x");
    EXPECT_EQ(statusOf("half-x"), "failed");
}

TEST_F(DuePostsTest, RunsOnlyWithAutomaticPostingAndNeverTwiceAtOnce)
{
    queued("x1", "x", 60);
    // Only the JSON value true switches posting on: null, the text "true" and false each leave the
    // post untouched.
    for (const QJsonValue& setting : {QJsonValue(), QJsonValue("true"), QJsonValue(false)}) {
        workspace->set(QStringLiteral("autoPost"), setting);
        run();
        EXPECT_TRUE(published.isEmpty());
        EXPECT_FALSE(status.runningDuePosts());
    }
    workspace->set(QStringLiteral("autoPost"), true);
    // Stands for a pass already at work. The second one has to return before it touches the
    // drafts, and must not clear a flag it did not set.
    status.setRunningDuePosts(true);
    run();
    EXPECT_TRUE(reviewed.isEmpty());
    EXPECT_TRUE(status.runningDuePosts()) << "the running pass keeps its flag";
}

TEST_F(DuePostsTest, RemindersOnlyWhenSwitchedOn)
{
    // Null counts as off. The drafts still become due or failed; just the reminders are left out.
    workspace->set(scheduleNotificationsKey, QJsonValue());
    queued("insta", "reddit", 60);
    queued("late", "linkedin", 20000);
    run();
    EXPECT_EQ(statusOf("insta"), "due");
    EXPECT_EQ(statusOf("late"), "failed");
    EXPECT_TRUE(reminders.isEmpty());
}

TEST_F(DuePostsTest, FailuresFollowTheFailureRule)
{
    // Each case installs its hooks in `prepare` and then runs one pass over a single overdue X
    // post. A refusal fails the draft, stores the message and sends one reminder; a busy lease, a
    // companion's refusal or a draft changed meanwhile leaves it queued without an error, for a
    // later pass.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString status;
        QString error;
        int reminders;
    };
    const QString refused = QStringLiteral("Direct publishing for this platform is still being ported.");
    const Case cases[] = {
        {"review refuses", [&, this] { reviewing = [&](const WorkspaceRecord&) { throw WorkspaceError(refused); }; },
         "failed", refused, 1},
        {"lease busy", [this] { publishing = [](const QString&) { throw PublicationLeaseBusy(); }; },
         "queued", "", 0},
        {"companion refuses",
         [this] { publishing = [](const QString&) { throw CompanionScheduleError(CompanionScheduleError::Code::sending); }; },
         "queued", "", 0},
        {"draft changed meanwhile",
         [this] {
             // The pass holds the draft as it was before this change. With a newer revision in the
             // workspace, it must not put a failure on a draft it no longer knows.
             reviewing = [this](const WorkspaceRecord& draft) {
                 // A change that keeps the slot, so only its revision tells it apart.
                 WorkspaceRecord changed = stored(draft.id());
                 changed.setText("notes", "Checked the harbour photo.");
                 changed.setText("updatedAt", workspaceTimestamp(now().addSecs(1)));
                 putRecord(changed);
                 throw WorkspaceError(QStringLiteral("The draft changed. Open the review again."));
             };
         },
         "queued", "", 0},
        {"engine already failed it",
         [this] {
             // The engine has already written the failure when it throws. The draft stays failed
             // with that message, and the reminder still goes out once.
             publishing = [this](const QString& id) {
                 WorkspaceRecord failed = stored(id);
                 QJsonObject schedule = failed.schedule();
                 schedule.insert("status", "failed");
                 schedule.insert("error", "The platform said no.");
                 failed.fields.insert("schedule", schedule);
                 putRecord(failed);
                 throw WorkspaceError(QStringLiteral("The platform said no."));
             };
         },
         "failed", "The platform said no.", 1},
        {"automatic posting turned off during the review",
         [this] { reviewing = [this](const WorkspaceRecord&) { workspace->set("autoPost", false); }; },
         "queued", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hooks and settings outlive a case, so they are reset before the next one prepares its
        // own; the last case switches posting off.
        reviewing = {};
        publishing = {};
        reminders.clear();
        workspace->set(QStringLiteral("autoPost"), true);
        const QString id = QStringLiteral("d-") + QString::number(qHash(QString::fromLatin1(c.name)));
        queued(id, "x", 60);
        c.prepare();
        run();
        EXPECT_EQ(statusOf(id), c.status);
        EXPECT_EQ(errorOf(id), c.error);
        EXPECT_EQ(reminders.size(), c.reminders);
        // Take it off the schedule for the next case.
        WorkspaceRecord done = stored(id);
        // A case that ends queued leaves its draft overdue, and the next pass would take it along
        // and could add to the reminders counted there.
        done.fields.insert("schedule", QJsonObject{{"status", "ready"}});
        workspace->save(done);
    }
}

TEST_F(DuePostsTest, PlatformChecksBeforeTheReview)
{
    // This destination has a name and nothing else, so the post fails before the review.
    queued("li", "linkedin", 60, {{"linkedinDestination", QJsonObject{{"name", "Ada"}}}});
    const WorkspaceRecord tiktokNoConsent = queued("tt-none", "tiktok", 120);
    const WorkspaceRecord tiktok = queued("tt", "tiktok", 180);
    // The choices as scheduling stores them.
    TikTokReviewOptions chosen;
    chosen.privacy = QStringLiteral("PUBLIC_TO_EVERYONE");
    chosen.caption = QStringLiteral("Dawn");
    chosen.consent = true;
    chosen.coverTimestampMS = 1500;
    const QJsonObject options = chosen.toJson();
    // The consent is tied to one state of the draft: it carries the draft's id, its revision taken
    // from updatedAt, and the slot it was given for, next to the account and the choices.
    put("tiktok-consent", {{"draftId", "tt"}, {"draftRevision", tiktok["updatedAt"]}, {"accountId", "creator-1"},
                           {"slotAt", tiktok.schedule().value("slotAt")}, {"imageURL", "https://img.example/a.jpg"},
                           {"options", options}});
    // The plan answers with creator-2 while the consent names creator-1. The account is known only
    // from the plan, so this draft is reviewed first and then fails, whereas the other two fail
    // without a review.
    planAccount = QStringLiteral("creator-2");
    run();
    EXPECT_EQ(errorOf("li"), due_posts::linkedInSentence);
    EXPECT_EQ(errorOf("tt-none"), due_posts::tikTokConsentSentence);
    EXPECT_EQ(errorOf("tt"), due_posts::tikTokAccountSentence);
    EXPECT_EQ(reviewed, QStringList{"tt"});
    ASSERT_TRUE(lastOptions.tiktok);
    EXPECT_EQ(lastOptions.tiktok->caption, "Dawn");
    EXPECT_EQ(lastOptions.tiktok->coverTimestampMS, 1500);
    EXPECT_EQ(lastOptions.imageURL, "https://img.example/a.jpg");
    EXPECT_EQ(reminders.size(), 3);
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(DuePostsTest, StoredTikTokChoicesThatDoNotDecodeFailTheDraftBeforeTheReview)
{
    const WorkspaceRecord tiktok = queued("tt", "tiktok", 60);
    // A switch stored as text, as an older or hand-edited consent might hold it.
    QJsonObject options{{"privacy", "SELF_ONLY"}, {"title", ""}, {"caption", "Dawn"}, {"comment", false},
                        {"duet", false}, {"stitch", false}, {"aiGenerated", false}, {"yourBrand", false},
                        {"branded", false}, {"consent", "yes"}};
    put("tiktok-consent", {{"draftId", "tt"}, {"draftRevision", tiktok["updatedAt"]}, {"accountId", "creator-1"},
                           {"slotAt", tiktok.schedule().value("slotAt")}, {"options", options}});
    // Text is not read as a yes: the draft fails with an error that mentions consent, and neither
    // step of the publisher is reached.
    run();
    EXPECT_EQ(statusOf("tt"), "failed");
    EXPECT_TRUE(errorOf("tt").contains("consent")) << errorOf("tt").toStdString();
    EXPECT_TRUE(reviewed.isEmpty());
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(DuePostsTest, AnXPostLinkingAnUnpublishedArticleGoesOutThroughTheArticlePath)
{
    // The essay has no published state, so it has to go out before a post that links it; the other
    // article is already out and has its URL.
    put("article", {{"id", "essay"}, {"referenceId", "PRA-001"}, {"title", "Essay"}}, projectID);
    put("article", {{"id", "old"}, {"referenceId", "PRA-002"}, {"title", "Old essay"}, {"state", "published"},
                    {"articleURL", "https://x.com/i/web/status/5/"}},
        projectID);
    queued("with-article", "x", 120, {{"xArticleID", "essay"}});
    queued("with-published", "x", 60, {{"xArticleID", "old"}});
    queued("none-to-go", "x", 30, {{"xArticleID", "essay"}});

    QStringList throughArticles;
    // An answer with a record means the article and the post are both dealt with, so publish is
    // not called; nullopt sends the post on to publish.
    const auto withArticles = [&](WorkspaceRecord draft) -> QCoro::Task<std::optional<WorkspaceRecord>> {
        throughArticles << draft.id();
        // The engine finds nothing to publish first for this one: the plain path follows.
        if (draft.id() == QLatin1String("none-to-go"))
            co_return std::nullopt;
        co_return draft;
    };
    DuePostPass made = pass();
    // publisher() leaves publishWithArticles empty, so the factory is replaced by one that adds
    // it.
    made.publisher = [&] {
        DuePostPublisher operations = publisher();
        operations.publishWithArticles = withArticles;
        return operations;
    };
    test::await(runDuePosts(std::move(made), now()));

    // with-published is not offered to the article path, because its article is out. none-to-go is
    // offered and declined, so it appears in both lists.
    EXPECT_EQ(throughArticles, (QStringList{"with-article", "none-to-go"}));
    EXPECT_EQ(published, (QStringList{"with-published", "none-to-go"}))
        << "an article already out, or none to publish first, takes the plain path";
}

TEST_F(DuePostsTest, BusyLockBacksTheDraftOffInsteadOfReviewingEveryPass)
{
    auto jobClock = std::make_shared<test::FakeJobClock>();
    // Copies of KeyedRuns share their state: the pass works on a copy, and the test reads the same
    // backoff through its own object.
    const KeyedRuns backoff(jobClock, duePostBackoff);
    queued("x1", "x", 60);
    publishing = [](const QString&) { throw PublicationLeaseBusy(); };
    run(backoff);
    run(backoff);
    EXPECT_EQ(reviewed.size(), 1) << "the second pass waits for the draft's backoff";
    ASSERT_TRUE(backoff.state("x1"));
    // The first refusal holds the draft for 30 s. After the second, 60 s are enough, so the three
    // attempts fall at 0, 30 and 90 s of the job clock; `published` counts the two refused ones as
    // well.
    jobClock->advance(30s);
    run(backoff);
    EXPECT_EQ(reviewed.size(), 2);
    publishing = {};
    jobClock->advance(60s);
    run(backoff);
    EXPECT_EQ(published.size(), 3);
    EXPECT_FALSE(backoff.state("x1")) << "a run that went through clears the draft's backoff";
    EXPECT_EQ(statusOf("x1"), "queued") << "the fake engine does not record";
}

TEST_F(DuePostsTest, PostsThatCameDueDuringSleepAreSettledOnceOnWake)
{
    auto jobClock = std::make_shared<test::FakeJobClock>();
    JobRegistry jobs(jobClock);
    std::optional<ProcessActivity> held;
    // After the sleep, soon is 4 h 50 min late and fails; insta is 4 h 45 min late, but a post
    // that waits for a review is not held to the three hours and becomes due.
    queued("soon", "x", -600);
    queued("insta", "instagram", -900);
    DuePostPass made = pass();
    registerJobs(jobs, *workspace, held, DuePostServices{status, made.publisher, made.notify});
    jobs.start();
    test::FakeJobClock::settle();
    EXPECT_TRUE(reminders.isEmpty());

    // The computer sleeps five hours; the job clock counts through it, and the pass after the wake
    // settles each post that came due meanwhile, once.
    clock->advance(5h);
    // The wall clock was moved first, since advancing the job clock starts the pass, which must
    // already see the new time.
    jobClock->advance(5h);
    test::FakeJobClock::settle();
    EXPECT_EQ(statusOf("soon"), "failed");
    EXPECT_EQ(errorOf("soon"), due_posts::missedSentence);
    EXPECT_EQ(statusOf("insta"), "due");
    EXPECT_EQ(reminders.size(), 2);
    jobClock->advance(10s);
    test::FakeJobClock::settle();
    EXPECT_EQ(reminders.size(), 2) << "nothing is settled twice";
    EXPECT_TRUE(published.isEmpty());
    // Ends the jobs while the workspace and the held activity they were registered with are still
    // alive.
    jobs.cancelAll();
}

TEST_F(DuePostsTest, TheRunnerIsAKeyedJobWhoseDraftsBackOffInTheRegistry)
{
    auto jobClock = std::make_shared<test::FakeJobClock>();
    JobRegistry jobs(jobClock);
    std::optional<ProcessActivity> held;
    queued("x1", "x", 60);
    queued("x2", "x", 30);
    publishing = [](const QString&) { throw PublishingLaneHeld(); };
    DuePostPass made = pass();
    registerJobs(jobs, *workspace, held, DuePostServices{status, made.publisher, made.notify});
    jobs.startInTestWorkspace();
    test::FakeJobClock::settle();
    const std::optional<KeyedRuns> runs = jobs.keyedRuns(duePostsJob);
    ASSERT_TRUE(runs.has_value());
    ASSERT_TRUE(runs->state("x1").has_value());
    // The first pass runs at 0 on the job clock, so the next attempt is at 30 s.
    EXPECT_EQ(runs->state("x1")->nextAttemptAt, 30s) << "the due-post backoff";
    jobClock->advance(20s);
    EXPECT_EQ(reviewed, (QStringList{"x1", "x2"})) << "the passes at 10 and 20 s leave both drafts alone";

    // Quitting while a publish waits for its lane ends the pass and leaves the posts queued.
    publishing = [&](const QString&) {
        // The jobs are cancelled from inside the publish of x1. x2 is overdue too, yet the pass
        // ends without trying it, which leaves one new review.
        jobs.cancelAll();
        throw PublishingTurnCancelled();
    };
    jobClock->advance(10s);
    EXPECT_EQ(reviewed, (QStringList{"x1", "x2", "x1"}));
    // Sixty periods go by without a pass, so cancelAll has ended the job and not just the current
    // run.
    jobClock->advance(10min);
    EXPECT_EQ(reviewed.size(), 3);
    EXPECT_EQ(statusOf("x1"), "queued");
    EXPECT_EQ(errorOf("x1"), "");
    EXPECT_TRUE(reminders.isEmpty());
}

// Opened on demand, the workspace answers the due-post job from its queued drafts alone: the
// activity rule and a pass with nothing due find what the lists find and leave them unread, and a
// post that comes due still goes out, once.
TEST_F(DuePostsTest, BeforeTheListsAreReadOnlyTheQueuedDraftsAreReadAndADuePostGoesOutOnce)
{
    queued("soon", "x", -600);
    queued("insta", "instagram", -300);
    // Stored queued with a past slot, yet not due: one is shown ready, the other is in the trash.
    queued("tied", "x", 60, {{"linkedinArticleID", "urn:li:article:1"}});
    queued("binned", "x", 60, {{"trashedAt", workspaceTimestamp(now())}});
    put("draft", {{"id", "posted"}, {"platform", "x"}, {"schedule", QJsonObject{{"status", "posted"}, {"slotAt", workspaceTimestamp(now().addSecs(-60))}}}},
        projectID);
    idea();

    // The workspace with its lists read is kept beside the new one, as the measure for the
    // activity rule.
    const std::unique_ptr<Workspace> listed = std::move(workspace);
    workspace = std::make_unique<Workspace>(folder.path(), clock, Workspace::Opening::onDemand);
    std::optional<ProcessActivity> heldByLists;
    std::optional<ProcessActivity> held;
    updateScheduledActivity(heldByLists, *listed);
    updateScheduledActivity(held, *workspace);
    // The two posts still to come keep an activity held. Testing this first makes the comparison
    // below mean held on both sides, not absent on both.
    EXPECT_TRUE(heldByLists.has_value());
    EXPECT_EQ(held.has_value(), heldByLists.has_value());
    run();
    EXPECT_TRUE(reviewed.isEmpty());
    EXPECT_TRUE(reminders.isEmpty());
    // Checked before the hooks and statusOf() look records up, so it covers the activity rule and
    // the empty pass alone.
    EXPECT_FALSE(workspace->recordsRead());

    // Fifteen minutes on, the job's passes ten seconds apart: the engine records the post it sends.
    publishing = [this](const QString& id) {
        // Without this write the post would still be queued and overdue at the next pass.
        WorkspaceRecord sent = stored(id);
        QJsonObject schedule = sent.schedule();
        schedule.insert("status", "posted");
        sent.fields.insert("schedule", schedule);
        putRecord(sent);
    };
    // soon is now 5 minutes late and insta 10, both well within the three hours.
    clock->advance(15min);
    auto jobClock = std::make_shared<test::FakeJobClock>();
    JobRegistry jobs(jobClock);
    DuePostPass made = pass();
    registerJobs(jobs, *workspace, held, DuePostServices{status, made.publisher, made.notify});
    jobs.start();
    test::FakeJobClock::settle();
    // Two more periods give three passes in all; the first settles both posts, and the others must
    // find nothing.
    for (int i = 0; i < 2; ++i) {
        jobClock->advance(10s);
        test::FakeJobClock::settle();
    }
    EXPECT_EQ(reviewed, QStringList{"soon"});
    EXPECT_EQ(published, QStringList{"soon"});
    EXPECT_EQ(statusOf("soon"), "posted");
    EXPECT_EQ(statusOf("insta"), "due");
    ASSERT_EQ(reminders.size(), 1);
    EXPECT_EQ(reminders[0].draftID, "insta");
    EXPECT_EQ(statusOf("tied"), "ready");
    EXPECT_EQ(statusOf("binned"), "queued");
    jobs.cancelAll();
}

// A pass with posts due on a workspace whose records stay on disk, as the window keeps it: each
// state the pass saves follows a read of its one draft, a TikTok post's consent is found among
// the records naming the draft, a post the engine marked failed is reminded of after a read by its
// id, and nothing reads every record.
TEST_F(DuePostsTest, AWorkspaceLeftOnDiskSettlesDuePostsWithoutReadingEveryRecord)
{
    queued("late-x", "x", 10801);
    queued("insta", "instagram", 300);
    queued("refused", "x", 120);
    const WorkspaceRecord tiktok = queued("tt", "tiktok", 60);
    TikTokReviewOptions chosen;
    chosen.privacy = QStringLiteral("PUBLIC_TO_EVERYONE");
    chosen.caption = QStringLiteral("Dawn");
    chosen.consent = true;
    put("tiktok-consent", {{"draftId", "tt"}, {"draftRevision", tiktok["updatedAt"]}, {"accountId", "creator-1"},
                           {"slotAt", tiktok.schedule().value("slotAt")}, {"options", chosen.toJson()}});
    for (int i = 0; i < 20; ++i)
        put("draft", {{"title", "Filler"}, {"content", "Text"}, {"platform", "x"}}, projectID);
    workspace = std::make_unique<Workspace>(folder.path(), clock, Workspace::Opening::onDemand);
    // Looks up one record by its id, so the test's own reads do not load the lists and spoil the
    // last check. An id that is not found gives an empty record.
    const auto listed = [this](const QString& id) { return workspace->listedRecord(id).value_or(WorkspaceRecord()); };
    const auto state = [&](const QString& id) {
        const WorkspaceRecord draft = listed(id);
        return std::pair(draft.scheduleStatus(), draft.schedule().value("error").toString());
    };
    // The engine records the refused post as failed on its slot before it throws.
    const QString refusal = QStringLiteral("The platform refused the post.");
    publishing = [&](const QString& id) {
        if (id != "refused")
            return;
        WorkspaceRecord failed = listed(id);
        // The slot is carried over into the new schedule, as it ties the failure to the attempt
        // the pass is making.
        failed.fields.insert("schedule", QJsonObject{{"status", "failed"}, {"error", refusal},
                                                     {"slotAt", failed.schedule().value("slotAt")}});
        putRecord(failed);
        throw WorkspaceError(refusal);
    };
    // Matches the consent's account, so the TikTok post passes the account check and is published.
    planAccount = QStringLiteral("creator-1");
    run();

    EXPECT_EQ(state("late-x"), std::pair(QString("failed"), due_posts::missedSentence));
    EXPECT_EQ(state("insta"), std::pair(QString("due"), due_posts::reviewSentence));
    EXPECT_EQ(state("refused"), std::pair(QString("failed"), refusal));
    EXPECT_EQ(reviewed, (QStringList{"refused", "tt"}));
    EXPECT_EQ(published, (QStringList{"refused", "tt"}));
    ASSERT_TRUE(lastOptions.tiktok);
    EXPECT_EQ(lastOptions.tiktok->caption, "Dawn");
    QStringList reminded;
    for (const ScheduleReminder& reminder : reminders)
        reminded << reminder.draftID;
    // tt went through, so it has no reminder; the rest come in slot order.
    EXPECT_EQ(reminded, (QStringList{"late-x", "insta", "refused"}));
    EXPECT_FALSE(workspace->recordsRead());
}

} // namespace

namespace {

// A notification service that refuses everything, as a desktop with notifications denied does.
class RefusingNotifications final : public Notifications {
public:
    QCoro::Task<void> deliver(NotificationRequest) override
    {
        throw Error(QStringLiteral("Notifications are turned off."));
        // Not reached, but it makes deliver a coroutine: the error is then kept in the task and
        // thrown where it is awaited, not at the call.
        co_return;
    }
    QCoro::Task<bool> canShow() override { co_return true; }
};

TEST_F(DuePostsTest, RemindersReachTheNotificationServiceAndTheSwitchNeedsOne)
{
    const WorkspaceRecord draft = queued("d1", "linkedin", 60);
    const ScheduleReminder check = ScheduleReminder::forDraft(draft, ScheduleReminder::Reason::check);
    EXPECT_EQ(check.identifier(), "schedule:d1:" + draft.schedule().value("slotAt").toString() + ":check");
    EXPECT_EQ(check.title(), QStringLiteral("Check your LinkedIn post"));
    // A draft without a slot gives an identifier with an empty middle part, and the platform name
    // mastodon is shown with a capital letter.
    WorkspaceRecord noSlot = draft;
    noSlot.fields.insert("schedule", QJsonObject{{"status", "queued"}});
    noSlot.fields.insert("platform", "mastodon");
    const ScheduleReminder odd = ScheduleReminder::forDraft(noSlot, ScheduleReminder::Reason::review);
    EXPECT_EQ(odd.identifier(), "schedule:d1::review");
    EXPECT_EQ(odd.title(), QStringLiteral("Review your Mastodon post"));

    MemoryNotifications shown;
    test::await(deliverReminder(&shown, check));
    ASSERT_EQ(shown.delivered.size(), 1);
    EXPECT_EQ(shown.delivered[0].title, check.title());
    EXPECT_EQ(shown.delivered[0].body, QStringLiteral("Open Quillmere to check the result before trying again."));
    EXPECT_EQ(shown.delivered[0].draftID, "d1");
    RefusingNotifications refusing;
    // A refusal or a missing service has to end quietly inside deliverReminder; an error that came
    // out of it would end the test here.
    test::await(deliverReminder(&refusing, check));
    test::await(deliverReminder(nullptr, check));

    workspace->set(scheduleNotificationsKey, QJsonValue());
    const QJsonValue before = workspace->settings().value(scheduleNotificationsKey);
    // No service object, or one on a desktop where no notification service answers.
    MemoryNotifications silent;
    silent.answering = false;
    // Switching on needs a service that answers. Both kinds of absence give the same message and
    // leave the stored setting as it was.
    for (Notifications* none : {static_cast<Notifications*>(nullptr), static_cast<Notifications*>(&silent)}) {
        try {
            test::await(setScheduleNotifications(*workspace, none, true));
            ADD_FAILURE() << "switched on without a notification service";
        } catch (const WorkspaceError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Allow notifications for Quillmere in System Settings → Notifications."));
        }
        EXPECT_EQ(workspace->settings().value(scheduleNotificationsKey), before);
    }
    test::await(setScheduleNotifications(*workspace, &shown, true));
    EXPECT_TRUE(scheduleNotificationsEnabled(*workspace));
    // Switching off needs no service, and stores false instead of removing the setting.
    test::await(setScheduleNotifications(*workspace, nullptr, false));
    EXPECT_EQ(workspace->settings().value(scheduleNotificationsKey), QJsonValue(false));
}

} // namespace
