#include "app/PeriodicJobs.h"

#include "base/Logging.h"

#include <QCoro/QCoroSignal>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace quillmere {

std::chrono::milliseconds SteadyJobClock::now() const
{
    timespec time{};
    clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::milliseconds(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
}

QCoro::Task<void> SteadyJobClock::sleep(std::chrono::milliseconds duration, const CancellationToken& cancellation)
{
    if (cancellation.isCancelled())
        co_return;
    // Qt's timers run on CLOCK_MONOTONIC, which stands still while the computer sleeps; a timer
    // on CLOCK_BOOTTIME fires as soon as the computer wakes past the deadline.
    const CancellationToken woken;
    auto wake = qCoro(woken.notifier(), &CancellationNotifier::cancelled);
    // Captured by reference: the only copy is this frame's, so every connection ends with it.
    cancellation.onCancelled(woken.notifier(), [&woken] { woken.cancel(); });
    const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        // Out of descriptors: a monotonic timer still keeps the job going.
        QTimer::singleShot(duration, Qt::PreciseTimer, woken.notifier(), [&woken] { woken.cancel(); });
        co_await std::move(wake);
        co_return;
    }
    const auto close = qScopeGuard([fd] { ::close(fd); });
    // A zero value would disarm the timer, so the shortest sleep is one nanosecond.
    const qint64 nanoseconds = std::max<qint64>(1, std::chrono::nanoseconds(duration).count());
    itimerspec deadline{};
    deadline.it_value.tv_sec = nanoseconds / 1000000000;
    deadline.it_value.tv_nsec = nanoseconds % 1000000000;
    timerfd_settime(fd, 0, &deadline, nullptr);

    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, woken.notifier(), [&woken] { woken.cancel(); });
    co_await std::move(wake);
    notifier.setEnabled(false);
}

PeriodicJobs::PeriodicJobs(std::shared_ptr<JobClock> clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
}

PeriodicJobs::~PeriodicJobs() { cancelAll(); }

void PeriodicJobs::repeatEvery(std::chrono::milliseconds interval, Action action)
{
    const CancellationToken cancellation;
    auto task = loop(m_clock, cancellation, interval, std::move(action));
    m_jobs.push_back(Job{cancellation, std::move(task)});
}

void PeriodicJobs::runOnce(Action action)
{
    const CancellationToken cancellation;
    auto task = once(cancellation, std::move(action));
    m_jobs.push_back(Job{cancellation, std::move(task)});
}

QCoro::Task<void> PeriodicJobs::loop(std::shared_ptr<JobClock> clock, CancellationToken cancellation,
                                     std::chrono::milliseconds interval, Action action)
{
    // The frame keeps its own copy of the token, so it outlives cancelAll() and the runner.
    while (!cancellation.isCancelled()) {
        try {
            co_await action();
        } catch (const std::exception& error) {
            // A failed run never stops its job; the actions report into the workspace themselves.
            qCWarning(logApp) << "a periodic job's run failed:" << error.what();
        } catch (...) {
            qCWarning(logApp) << "a periodic job's run failed";
        }
        if (cancellation.isCancelled())
            break;
        co_await clock->sleep(interval, cancellation);
    }
}

QCoro::Task<void> PeriodicJobs::once(CancellationToken cancellation, Action action)
{
    if (cancellation.isCancelled())
        co_return;
    try {
        co_await action();
    } catch (const std::exception& error) {
        qCWarning(logApp) << "a one-time job failed:" << error.what();
    } catch (...) {
        qCWarning(logApp) << "a one-time job failed";
    }
}

void PeriodicJobs::cancelAll()
{
    for (Job& job : m_jobs)
        job.cancellation.cancel();
    // A job may still be inside its action; dropping its task does not end the coroutine, which
    // finishes that run with its own copy of the token and then frees itself.
    m_jobs.clear();
}

} // namespace quillmere
