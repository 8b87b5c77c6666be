#include "app/PeriodicJobs.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>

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
    // QElapsedTimer's monotonic clock; CLOCK_MONOTONIC on Linux.
    QElapsedTimer timer;
    timer.start();
    return std::chrono::milliseconds(timer.msecsSinceReference());
}

QCoro::Task<void> SteadyJobClock::sleep(std::chrono::milliseconds duration, JobCancellation& cancellation)
{
    if (cancellation.isCancelled())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Cancelling fires the timer at once, so the sleeper wakes and its loop ends.
    QObject::connect(&cancellation, &JobCancellation::cancelled, &timer, [&timer] { timer.start(0); });
    auto fired = qCoro(&timer, &QTimer::timeout);
    timer.start(duration);
    co_await std::move(fired);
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
