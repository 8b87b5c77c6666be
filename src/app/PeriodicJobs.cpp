#include "app/PeriodicJobs.h"

#include <QCoro/QCoroSignal>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace quillmere {

void JobCancellation::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

std::chrono::milliseconds SteadyJobClock::now() const
{
    timespec time{};
    clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::milliseconds(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
}

QCoro::Task<void> SteadyJobClock::sleep(std::chrono::milliseconds duration, JobCancellation& cancellation)
{
    if (cancellation.isCancelled())
        co_return;
    // Qt's timers run on CLOCK_MONOTONIC, which stands still while the computer sleeps; a timer
    // on CLOCK_BOOTTIME fires as soon as the computer wakes past the deadline.
    JobCancellation woken;
    QObject::connect(&cancellation, &JobCancellation::cancelled, &woken, [&woken] { woken.cancel(); });
    auto wake = qCoro(&woken, &JobCancellation::cancelled);
    const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        // Out of descriptors: a monotonic timer still keeps the job going.
        QTimer::singleShot(duration, Qt::PreciseTimer, &woken, [&woken] { woken.cancel(); });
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
    QObject::connect(&notifier, &QSocketNotifier::activated, &woken, [&woken] { woken.cancel(); });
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
    auto cancellation = std::make_unique<JobCancellation>();
    auto task = loop(m_clock, cancellation.get(), interval, std::move(action));
    m_jobs.push_back(Job{std::move(cancellation), std::move(task)});
}

void PeriodicJobs::runOnce(Action action)
{
    auto cancellation = std::make_unique<JobCancellation>();
    auto task = once(cancellation.get(), std::move(action));
    m_jobs.push_back(Job{std::move(cancellation), std::move(task)});
}

QCoro::Task<void> PeriodicJobs::loop(std::shared_ptr<JobClock> clock, JobCancellation* cancellation,
                                     std::chrono::milliseconds interval, Action action)
{
    // The cancellation object outlives the loop: cancelAll() keeps it until the task is done.
    while (!cancellation->isCancelled()) {
        try {
            co_await action();
        } catch (...) {
            // A failed run never stops its job; the actions report into the workspace themselves.
        }
        if (cancellation->isCancelled())
            break;
        co_await clock->sleep(interval, *cancellation);
    }
}

QCoro::Task<void> PeriodicJobs::once(JobCancellation* cancellation, Action action)
{
    if (cancellation->isCancelled())
        co_return;
    try {
        co_await action();
    } catch (...) {
    }
}

void PeriodicJobs::cancelAll()
{
    for (Job& job : m_jobs)
        job.cancellation->cancel();
    // A job may still be inside its action; its frame keeps running until that action returns,
    // so its cancellation flag must stay alive with it.
    for (Job& job : m_jobs) {
        if (job.task.isReady())
            continue;
        JobCancellation* flag = job.cancellation.release();
        QCoro::connect(std::move(job.task), flag, [flag] { flag->deleteLater(); });
    }
    m_jobs.clear();
}

} // namespace quillmere
