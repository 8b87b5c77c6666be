// The job registry on the fake job clock: startup steps and jobs in their order, jobs that wait for
// the window's first paint, keyed jobs (one run per key at a time, a per-key backoff that a success
// clears, a pass of the job's own through the registry's runs), the jobs a test workspace runs and
// cancelling everything.
#include "platform/jobs/JobRegistry.h"
#include "support/fakes/FakeJobClock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace std::chrono_literals;

namespace quillmere {
namespace {

using test::FakeJobClock;

// What ran, in order, as "name@seconds".
struct Log {
    // Shared with the registry under test, so the times in the entries are the ones its jobs are
    // scheduled by.
    std::shared_ptr<FakeJobClock> clock;
    QStringList entries;

    // Integer division drops the milliseconds: a run at 5000 ms is noted as "@5", and one at 5900
    // ms would be "@5" too. The tests use whole seconds, so nothing is lost.
    void note(const QString& what) { entries << what + QLatin1Char('@') + QString::number(clock->now().count() / 1000); }

    // The returned job keeps a pointer to this Log, so the Log must stay where it is and outlive
    // the registry that runs the job. The tests get this by declaring the Log before the registry,
    // since locals are destroyed in reverse order.
    JobRegistry::Job job(const QString& name, std::chrono::milliseconds interval, bool afterFirstPaint = false)
    {
        return {name, interval,
                [this, name]() -> QCoro::Task<void> {
                    note(name);
                    co_return;
                },
                afterFirstPaint};
    }
};

TEST(JobRegistry, StartupStepsRunFirstThenJobsInTheirOrder)
{
    auto clock = std::make_shared<FakeJobClock>();
    Log ran{clock};
    JobRegistry jobs(clock);
    jobs.add(ran.job(QStringLiteral("a"), 10s));
    // Added between two jobs on purpose: the step still has to come out ahead of "a", which was
    // registered earlier.
    jobs.addStartupStep(QStringLiteral("recover"), [&] { ran.note(QStringLiteral("recover")); });
    jobs.add(ran.job(QStringLiteral("b"), 5s));
    jobs.add(ran.job(QStringLiteral("c"), 10s));
    EXPECT_TRUE(ran.entries.isEmpty()) << "nothing runs before the start";
    // The count is of started jobs, not registered ones, so three added jobs still give 0 here.
    EXPECT_EQ(jobs.count(), 0);

    jobs.start();
    EXPECT_EQ(ran.entries, QStringList({"recover@0", "a@0", "b@0", "c@0"}));
    EXPECT_EQ(jobs.count(), 3);
    ran.entries.clear();
    clock->advance(10s);
    // At 10 s three jobs are due. "a" and "c" have slept since 0 and "b" only since its run at 5
    // s, so "b" comes last although it was added before "c".
    EXPECT_EQ(ran.entries, QStringList({"b@5", "a@10", "c@10", "b@10"})) << "jobs due together run in the order they slept";

    // Added after the start: runs at once, a step too.
    ran.entries.clear();
    jobs.add(ran.job(QStringLiteral("late"), 10s));
    jobs.addStartupStep(QStringLiteral("late step"), [&] { ran.note(QStringLiteral("late step")); });
    EXPECT_EQ(ran.entries, QStringList({"late@10", "late step@10"}));
    // The late job raises the count from 3 to 4; startup steps are not counted.
    EXPECT_EQ(jobs.count(), 4);
}

TEST(JobRegistry, StartOnlyRunsTheNamedJobsAndEveryStartupStep)
{
    auto clock = std::make_shared<FakeJobClock>();
    Log ran{clock};
    JobRegistry jobs(clock);
    jobs.add(ran.job(QStringLiteral("refresh"), 2s));
    jobs.addStartupStep(QStringLiteral("recover"), [&] { ran.note(QStringLiteral("recover")); });
    jobs.add(ran.job(QStringLiteral("poll"), 2s));
    jobs.startOnly({QStringLiteral("refresh")});
    // Neither adding a job after startOnly nor the plain start below widens the choice: "later"
    // and "poll" stay out, and "recover" does not run a second time.
    jobs.add(ran.job(QStringLiteral("later"), 2s));
    jobs.start();
    clock->advance(2s);
    EXPECT_EQ(ran.entries, QStringList({"recover@0", "refresh@0", "refresh@2"}));
    EXPECT_EQ(jobs.count(), 1);
}

TEST(JobRegistry, AJobThatWaitsForTheFirstPaintStartsThenInItsOrder)
{
    struct Case {
        const char* name;
        bool paintedBeforeStart;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        // Painted first: the waiting job keeps its place among the others.
        {"painted before the start", true, {"first@0", "after paint@0", "last@0", "first@10", "after paint@10", "last@10"}},
        {"painted at 3 s", false, {"first@0", "last@0", "after paint@3", "first@10", "last@10", "after paint@13"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<FakeJobClock>();
        Log ran{clock};
        JobRegistry jobs(clock);
        jobs.add(ran.job(QStringLiteral("first"), 10s));
        jobs.add(ran.job(QStringLiteral("after paint"), 10s, true));
        jobs.add(ran.job(QStringLiteral("last"), 10s));
        if (c.paintedBeforeStart)
            jobs.firstPaintDone();
        jobs.start();
        if (!c.paintedBeforeStart) {
            // The job waiting for the paint is not counted until it starts.
            EXPECT_EQ(jobs.count(), 2);
            clock->advance(3s);
            jobs.firstPaintDone();
            // A repeated call must not start the job again; a second loop would show up as another
            // "after paint@3" entry and in the count.
            jobs.firstPaintDone();
        }
        clock->advance(10s);
        EXPECT_EQ(ran.entries, c.expected);
        EXPECT_EQ(jobs.count(), 3);
    }
}

// A keyed job over keys the test lists, whose runs sleep or fail as the test says.
struct Keys {
    std::shared_ptr<FakeJobClock> clock;
    // Handed out anew whenever the job asks for its keys, so a test can change the list between
    // two passes. Duplicates are passed on as they are.
    QStringList due;
    // A key without an entry here, or in failuresLeft, reads as zero through operator[]: its run
    // ends at once and succeeds.
    std::map<QString, std::chrono::milliseconds> takes;
    std::map<QString, int> failuresLeft;
    std::map<QString, std::vector<long long>> starts;
    std::map<QString, int> running;
    // The highest number of overlapping runs of any one key; runs of different keys side by side
    // do not raise it.
    int mostAtOnce = 0;
    std::vector<CancellationToken> tokens;

    JobRegistry::KeyedJob job(std::chrono::milliseconds interval, KeyedRuns::Backoff backoff = {})
    {
        return {QStringLiteral("keyed"), interval, [this] { return due; },
                [this](QString key, CancellationToken cancellation) -> QCoro::Task<void> {
                    starts[key].push_back(clock->now().count() / 1000);
                    tokens.push_back(cancellation);
                    mostAtOnce = std::max(mostAtOnce, ++running[key]);
                    if (takes[key] > 0s) {
                        // The wait gets a token of its own instead of the run's, so cancelling the
                        // registry does not cut it short. The cancellation test relies on that to
                        // see a run in progress reach its end.
                        const CancellationToken never;
                        co_await clock->sleep(takes[key], never);
                    }
                    // Lowered before the throw below, otherwise a failed run would count as still
                    // running and the key's next run would look like an overlap.
                    --running[key];
                    if (failuresLeft[key] > 0) {
                        --failuresLeft[key];
                        throw std::runtime_error("the service said no");
                    }
                },
                backoff};
    }
};

TEST(JobRegistry, AKeyRunsOnceAtATimeWhileOtherKeysKeepTheirPace)
{
    auto clock = std::make_shared<FakeJobClock>();
    Keys keys{clock, {QStringLiteral("slow"), QStringLiteral("quick"), QStringLiteral("quick")}};
    keys.takes[QStringLiteral("slow")] = 25s;
    JobRegistry jobs(clock);
    jobs.add(keys.job(10s));
    jobs.start();
    clock->advance(5s);
    const std::optional<KeyedRuns> runs = jobs.keyedRuns(QStringLiteral("keyed"));
    ASSERT_TRUE(runs.has_value());
    EXPECT_FALSE(jobs.keyedRuns(QStringLiteral("other")).has_value());
    // "slow" started at 0 and takes 25 s, so at 5 s it is still in its wait.
    EXPECT_TRUE(runs->isRunning(QStringLiteral("slow")));
    EXPECT_FALSE(runs->mayStart(QStringLiteral("slow")));
    // A run asked for outside the passes is refused too while one is in progress.
    int asked = 0;
    const auto outcome = test::await(runs->run(QStringLiteral("slow"), [&]() -> QCoro::Task<void> {
        ++asked;
        co_return;
    }));
    EXPECT_EQ(outcome, KeyedRuns::Outcome::busy);
    EXPECT_EQ(asked, 0);

    clock->advance(30s);
    // The run begun at 0 ends at 25 s, between passes, so the key has to wait for the pass at 30
    // s.
    EXPECT_EQ(keys.starts[QStringLiteral("slow")], (std::vector<long long>{0, 30})) << "passes at 10 and 20 s skip the busy key";
    // The list of starts is what shows the duplicate being dropped: a "quick" run ends without
    // suspending, so two in a row would not overlap and mostAtOnce would stay 1.
    EXPECT_EQ(keys.starts[QStringLiteral("quick")], (std::vector<long long>{0, 10, 20, 30})) << "a key listed twice runs once";
    EXPECT_EQ(keys.mostAtOnce, 1);
}

TEST(JobRegistry, AFailingKeyBacksOffAloneAndASuccessClearsIt)
{
    auto clock = std::make_shared<FakeJobClock>();
    Keys keys{clock, {QStringLiteral("failing"), QStringLiteral("fine")}};
    keys.failuresLeft[QStringLiteral("failing")] = 3;
    JobRegistry jobs(clock);
    jobs.add(keys.job(10s, {30s, 60s}));
    jobs.start();
    const KeyedRuns runs = *jobs.keyedRuns(QStringLiteral("keyed"));
    const auto state = runs.state(QStringLiteral("failing"));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->attempts, 1);
    // A time on the clock, not a length of wait; the two are equal here because the failure
    // happened at 0.
    EXPECT_EQ(state->nextAttemptAt, 30s);
    EXPECT_FALSE(runs.state(QStringLiteral("fine")).has_value());

    // Failed at 0 (wait 30 s), 30 (wait 60 s) and 90 (wait 60 s, the ceiling); succeeds at 150.
    clock->advance(150s);
    EXPECT_EQ(keys.starts[QStringLiteral("failing")], (std::vector<long long>{0, 30, 90, 150}));
    // Passes at 0, 10, and so on up to 150 s make 16.
    EXPECT_EQ(keys.starts[QStringLiteral("fine")].size(), 16u) << "the other key runs at every pass";
    EXPECT_FALSE(runs.state(QStringLiteral("failing")).has_value()) << "a success clears the key's failures";
    clock->advance(20s);
    EXPECT_EQ(keys.starts[QStringLiteral("failing")], (std::vector<long long>{0, 30, 90, 150, 160, 170}));

    // A key the records stop calling for forgets its failures.
    keys.failuresLeft[QStringLiteral("failing")] = 1;
    clock->advance(10s);
    // The run at 180 s failed, which on its own would hold the key back until 210 s.
    ASSERT_TRUE(runs.state(QStringLiteral("failing")).has_value());
    keys.due = {QStringLiteral("fine")};
    clock->advance(10s);
    EXPECT_FALSE(runs.state(QStringLiteral("failing")).has_value());
    keys.due << QStringLiteral("failing");
    clock->advance(10s);
    // The pass at 190 s did not list the key and dropped its failures, so it runs at 200 s instead
    // of waiting for 210 s.
    EXPECT_EQ(keys.starts[QStringLiteral("failing")].back(), 200) << "it runs at the next pass that lists it";
}

TEST(JobRegistry, AKeyedJobMayWalkItsKeysItselfThroughTheRegistrysRuns)
{
    auto clock = std::make_shared<FakeJobClock>();
    // No due keys are given: the pass set below walks its own list instead.
    Keys keys{clock};
    keys.takes[QStringLiteral("b")] = 4s;
    keys.failuresLeft[QStringLiteral("a")] = 1;
    QStringList order;
    JobRegistry::KeyedJob job = keys.job(10s, {30s, 60s});
    // One key at a time, in the pass's own order, each awaited.
    const QStringList walk = {QStringLiteral("b"), QStringLiteral("a")};
    job.pass = [&](KeyedRuns runs) -> QCoro::Task<void> {
        for (const QString& key : walk) {
            KeyedRuns::Action run = [&, key]() -> QCoro::Task<void> {
                order << key + QLatin1Char('@') + QString::number(clock->now().count() / 1000);
                // Goes through the ordinary action to keep the bookkeeping in Keys. The exception
                // it throws for "a" leaves through this await into the registry's run, which
                // records the failure.
                co_await job.action(key, runs.cancellation());
            };
            co_await runs.run(key, std::move(run));
        }
    };
    JobRegistry jobs(clock);
    jobs.add(job);
    jobs.start();
    clock->advance(14s);
    // "b" takes 4 s, so "a" runs at 4 s and the pass ends there, putting the next one at 14 s.
    // That pass offers "a" as well, but the run is refused until its wait is over.
    EXPECT_EQ(order, QStringList({"b@0", "a@4", "b@14"})) << "the next pass comes 10 s after this one ended; a backs off";
    EXPECT_EQ(keys.mostAtOnce, 1);
    const auto state = jobs.keyedRuns(QStringLiteral("keyed"))->state(QStringLiteral("a"));
    ASSERT_TRUE(state.has_value());
    // Failed at 4 s, plus the first wait of 30 s.
    EXPECT_EQ(state->nextAttemptAt, 34s);
}

TEST(JobRegistry, ATestWorkspaceStartsOnlyTheJobsThatRunThere)
{
    auto clock = std::make_shared<FakeJobClock>();
    Log ran{clock};
    Keys keys{clock, {QStringLiteral("k")}};
    JobRegistry jobs(clock);
    JobRegistry::Job refresh = ran.job(QStringLiteral("refresh"), 10s);
    refresh.runsInTestWorkspace = true;
    jobs.add(refresh);
    jobs.add(ran.job(QStringLiteral("poll"), 10s));
    JobRegistry::KeyedJob keyed = keys.job(10s);
    keyed.runsInTestWorkspace = true;
    jobs.add(keyed);
    jobs.startInTestWorkspace();
    // The flag is checked for jobs added after the start too: "late" runs at once, while "late
    // poll" without it stays out.
    JobRegistry::Job late = ran.job(QStringLiteral("late"), 10s);
    late.runsInTestWorkspace = true;
    jobs.add(late);
    jobs.add(ran.job(QStringLiteral("late poll"), 10s));
    EXPECT_EQ(ran.entries, QStringList({"refresh@0", "late@0"}));
    EXPECT_EQ(keys.starts[QStringLiteral("k")], std::vector<long long>{0});
    // "refresh", the keyed job and "late".
    EXPECT_EQ(jobs.count(), 3);
}

TEST(JobRegistry, BackoffDoublesUpToItsCeiling)
{
    const KeyedRuns::Backoff backoff{1min, 1h};
    const std::vector<std::pair<int, std::chrono::milliseconds>> cases = {
        {1, 1min}, {2, 2min}, {3, 4min}, {6, 32min}, {7, 1h}, {8, 1h}, {1000, 1h}};
    for (const auto& [failures, wait] : cases)
        EXPECT_EQ(backoff.after(failures), wait) << failures << " failures";
}

TEST(JobRegistry, CancellingStopsEveryJobAndLetsARunInProgressFinish)
{
    auto clock = std::make_shared<FakeJobClock>();
    Log ran{clock};
    Keys keys{clock, {QStringLiteral("slow")}};
    keys.takes[QStringLiteral("slow")] = 25s;
    JobRegistry jobs(clock);
    jobs.add(ran.job(QStringLiteral("plain"), 10s));
    jobs.add(ran.job(QStringLiteral("after paint"), 10s, true));
    jobs.add(keys.job(10s));
    jobs.start();
    clock->advance(10s);
    // Taken before the cancelling and asked again after it: the handle follows the registry's
    // current state and is not a snapshot.
    const KeyedRuns runs = *jobs.keyedRuns(QStringLiteral("keyed"));
    ASSERT_TRUE(runs.isRunning(QStringLiteral("slow")));

    jobs.cancelAll();
    EXPECT_EQ(jobs.count(), 0);
    ASSERT_FALSE(keys.tokens.empty());
    EXPECT_TRUE(keys.tokens.back().isCancelled()) << "the key's run can stop early";
    // The sleeps between runs of the plain job and between passes of the keyed job are gone; the
    // one left is the 25 s wait inside the action.
    EXPECT_EQ(clock->sleeping(), 1) << "only the running key's own wait is left";
    // After cancelling, neither the paint nor a newly added job or step may start anything, so the
    // entries end with "plain@10".
    jobs.firstPaintDone();
    jobs.add(ran.job(QStringLiteral("too late"), 10s));
    jobs.addStartupStep(QStringLiteral("too late"), [&] { ran.note(QStringLiteral("too late")); });
    clock->advance(100s);
    EXPECT_EQ(ran.entries, QStringList({"plain@0", "plain@10"}));
    EXPECT_EQ(keys.starts[QStringLiteral("slow")], std::vector<long long>{0});
    EXPECT_FALSE(runs.isRunning(QStringLiteral("slow"))) << "the run in progress finishes";
    // The key is idle and has no failure behind it, so the refusal comes from the cancelling
    // alone.
    EXPECT_FALSE(runs.mayStart(QStringLiteral("slow")));
}

} // namespace
} // namespace quillmere
