/*
 * Checks when PeriodicJobs starts, spaces, cancels and survives its runs, and how SteadyJobClock
 * sleeps in real time. The scheduling tests share one FakeJobClock between the jobs and the
 * actions, so advancing it moves both and minutes of schedule pass without waiting. A Recorder
 * supplies the action and notes each start in seconds, which the tests compare with exact lists.
 * The last two tests use the real clock and look at elapsed time and at the process's open timers.
 */
#include "support/fakes/FakeJobClock.h"
#include "support/TestSupport.h"
#include "platform/jobs/PeriodicJobs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <vector>

using namespace std::chrono_literals;

namespace quillmere {
namespace {

using test::FakeJobClock;

// The action it hands out points back to this object, so a Recorder must stay in place and outlive
// the jobs. Tests declare it before PeriodicJobs, which is therefore destroyed first.
struct Recorder {
    std::shared_ptr<FakeJobClock> clock;
    std::vector<long long> starts;
    int running = 0;
    // The highest number of runs in progress at once; 2 would mean that two runs overlapped.
    int maxRunning = 0;
    std::chrono::milliseconds duration{0};

    PeriodicJobs::Action action()
    {
        return [this]() -> QCoro::Task<void> {
            starts.push_back(clock->now().count() / 1000);
            // Counted before the wait, so a second run starting during the first would be seen.
            maxRunning = std::max(maxRunning, ++running);
            if (duration.count() > 0) {
                // This token is not the jobs' own, so cancelling the jobs doesn't cut the action's
                // work short.
                const CancellationToken never;
                co_await clock->sleep(duration, never);
            }
            --running;
        };
    }
};

TEST(PeriodicJobs, FirstRunAtOnceThenIntervalAfterEachRun)
{
    struct Case {
        std::chrono::milliseconds interval;
        std::chrono::milliseconds duration;
        std::chrono::milliseconds advance;
        std::vector<long long> expected;
    };
    // Each advance ends on or just short of a start. In the first row 300 s is itself a start and
    // is included; in the second, 399 s stops one second before the run at 400.
    const std::vector<Case> cases = {
        {60s, 0s, 300s, {0, 60, 120, 180, 240, 300}},
        // The interval is counted from the end of a run: 40 s of work and 60 s apart is every 100 s.
        {60s, 40s, 399s, {0, 100, 200, 300}},
        {2s, 0s, 9s, {0, 2, 4, 6, 8}},
    };
    for (const Case& c : cases) {
        auto clock = std::make_shared<FakeJobClock>();
        Recorder recorder{clock, {}};
        recorder.duration = c.duration;
        PeriodicJobs jobs(clock);
        jobs.repeatEvery(c.interval, recorder.action());
        ASSERT_EQ(recorder.starts, std::vector<long long>{0}) << "the first run waits for nothing";
        clock->advance(c.advance);
        EXPECT_EQ(recorder.starts, c.expected);
        EXPECT_EQ(recorder.maxRunning, 1) << "runs of one job never overlap";
    }
}

TEST(PeriodicJobs, MissedRunsAreNotCaughtUp)
{
    auto clock = std::make_shared<FakeJobClock>();
    Recorder recorder{clock, {}};
    recorder.duration = 250s; // one run far longer than the interval
    PeriodicJobs jobs(clock);
    jobs.repeatEvery(10s, recorder.action());
    // The first run lasts from 0 to 250 and the 10 s interval follows, giving 260. The second run
    // is still going at 265, and the starts that fell due meanwhile are dropped.
    clock->advance(265s);
    EXPECT_EQ(recorder.starts, (std::vector<long long>{0, 260}));
}

TEST(PeriodicJobs, CancelStopsEveryJobAndLetsARunningActionFinish)
{
    auto clock = std::make_shared<FakeJobClock>();
    Recorder idle{clock, {}};
    Recorder busy{clock, {}};
    busy.duration = 30s;
    PeriodicJobs jobs(clock);
    jobs.repeatEvery(10s, idle.action());
    jobs.repeatEvery(10s, busy.action());
    jobs.runOnce(idle.action());
    clock->advance(15s); // idle runs at 0 and 10; busy is inside its first run
    // The two zeros are the first repeated run and the single run from runOnce.
    EXPECT_EQ(idle.starts, (std::vector<long long>{0, 0, 10}));
    ASSERT_EQ(busy.running, 1);

    jobs.cancelAll();
    EXPECT_EQ(jobs.count(), 0);
    EXPECT_EQ(clock->sleeping(), 1) << "only the running action's own wait is left";
    // Far past the busy run's end at 30 s and past many intervals, so a surviving job would show
    // up as another start.
    clock->advance(1000s);
    EXPECT_EQ(busy.running, 0) << "the action in progress finishes";
    EXPECT_EQ(busy.starts, std::vector<long long>{0}) << "no run starts after cancelling";
    EXPECT_EQ(idle.starts, (std::vector<long long>{0, 0, 10}));
}

TEST(PeriodicJobs, AFailingRunDoesNotStopItsJob)
{
    auto clock = std::make_shared<FakeJobClock>();
    int runs = 0;
    PeriodicJobs jobs(clock);
    // The co_return is not reached, but its presence makes the lambda a coroutine, so the
    // exception ends up in the task instead of leaving the call directly.
    jobs.repeatEvery(5s, [&]() -> QCoro::Task<void> {
        ++runs;
        throw std::runtime_error("boom");
        co_return;
    });
    clock->advance(20s);
    // Starts at 0, 5, 10, 15 and 20 s.
    EXPECT_EQ(runs, 5);
}

TEST(PeriodicJobs, SteadyClockSleepsAndWakesOnCancel)
{
    SteadyJobClock clock;
    const CancellationToken cancellation;
    const auto before = clock.now();
    test::await(clock.sleep(50ms, cancellation));
    EXPECT_GE((clock.now() - before).count(), 50);

    // The cancel fires from the event loop while the 60 s sleep below is being awaited.
    QTimer::singleShot(20, cancellation.notifier(), [&] { cancellation.cancel(); });
    const auto start = clock.now();
    test::await(clock.sleep(60s, cancellation));
    EXPECT_LT((clock.now() - start).count(), 5000) << "cancelling wakes the sleeper";
}

// Whether this process holds a timer on the clock that counts while the computer sleeps.
bool holdsBootTimeTimer()
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    // Timer descriptors are links to names that don't exist as files, and QDir lists such entries
    // only with the System filter.
    for (const QString& name : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = descriptors.filePath(name).toLocal8Bit();
        // readlink adds no terminator; the zeroed buffer, filled to one byte less than its size,
        // supplies it. A descriptor that has closed since the listing fails here and is passed
        // over.
        if (::readlink(link.constData(), target, sizeof target - 1) < 0 || QByteArray(target) != "anon_inode:[timerfd]")
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + name);
        if (info.open(QIODevice::ReadOnly) && info.readAll().contains(QByteArray(QByteArray("clockid: ") + QByteArray::number(CLOCK_BOOTTIME))))
            return true;
    }
    return false;
}

TEST(PeriodicJobs, SteadyClockCountsWhileTheComputerSleeps)
{
    SteadyJobClock clock;
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    EXPECT_NEAR(double(clock.now().count()), double(boot.tv_sec) * 1000 + boot.tv_nsec / 1e6, 1000);

    // Without this check, a timer that was already open could satisfy the later one.
    EXPECT_FALSE(holdsBootTimeTimer());
    const CancellationToken cancellation;
    bool woke = false;
    // The closure outlives the sleep: a coroutine lambda's captures live in the closure, not its frame.
    auto sleep = [&]() -> QCoro::Task<void> {
        co_await clock.sleep(60s, cancellation);
        woke = true;
    };
    // The task runs at once up to its wait, so the timer already exists on the next line.
    auto sleeper = sleep();
    EXPECT_TRUE(holdsBootTimeTimer()) << "a job's sleep must not stand still while the computer is suspended";
    cancellation.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return woke; }, 5000));
    EXPECT_FALSE(holdsBootTimeTimer()) << "the timer goes with the sleep";
}

} // namespace
} // namespace quillmere
