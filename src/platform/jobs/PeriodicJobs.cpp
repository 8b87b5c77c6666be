#include "platform/jobs/PeriodicJobs.h"

#include "base/Logging.h"


namespace quillmere {

PeriodicJobs::PeriodicJobs(std::shared_ptr<JobClock> clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
{
}

PeriodicJobs::~PeriodicJobs() { cancelAll(); }

void PeriodicJobs::repeatEvery(std::chrono::milliseconds interval, Action action, QString name)
{
    const CancellationToken cancellation;
    auto task = loop(m_clock, cancellation, interval, std::move(action), std::move(name));
    m_jobs.push_back(Job{cancellation, std::move(task)});
}

void PeriodicJobs::runOnce(Action action, QString name)
{
    const CancellationToken cancellation;
    auto task = once(cancellation, std::move(action), std::move(name));
    m_jobs.push_back(Job{cancellation, std::move(task)});
}

QCoro::Task<void> PeriodicJobs::loop(std::shared_ptr<JobClock> clock, CancellationToken cancellation,
                                     std::chrono::milliseconds interval, Action action, QString name)
{
    // The frame keeps its own copy of the token, so it outlives cancelAll() and the runner.
    while (!cancellation.isCancelled()) {
        try {
            co_await action();
        } catch (const std::exception& error) {
            // A failed run never stops its job; the actions report into the workspace themselves.
            qCWarning(logApp).noquote() << "a periodic job's run failed:" << name << error.what();
        } catch (...) {
            qCWarning(logApp).noquote() << "a periodic job's run failed:" << name;
        }
        if (cancellation.isCancelled())
            break;
        co_await clock->sleep(interval, cancellation);
    }
}

QCoro::Task<void> PeriodicJobs::once(CancellationToken cancellation, Action action, QString name)
{
    if (cancellation.isCancelled())
        co_return;
    try {
        co_await action();
    } catch (const std::exception& error) {
        qCWarning(logApp).noquote() << "a one-time job failed:" << name << error.what();
    } catch (...) {
        qCWarning(logApp).noquote() << "a one-time job failed:" << name;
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
