#pragma once
// The application's periodic jobs: each runs at once, then again one interval after the previous
// run finished; runs of one job never overlap, missed runs are not caught up, and every job stops
// when the runner is cancelled.

#include "base/CancellationToken.h"
#include "platform/jobs/JobClock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quillmere {

class PeriodicJobs final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeriodicJobs)
public:
    using Action = std::function<QCoro::Task<void>()>;

    explicit PeriodicJobs(std::shared_ptr<JobClock> clock = std::make_shared<SteadyJobClock>(),
                          QObject* parent = nullptr);
    ~PeriodicJobs() override;

    // Starts one job: check cancellation, run, sleep the interval, again. A failed run is logged
    // under `name`.
    void repeatEvery(std::chrono::milliseconds interval, Action action, QString name = {});
    // Starts a task that runs once; it is cancelled with the jobs.
    void runOnce(Action action, QString name = {});

    // Cancels every job in the order started; a job inside its action ends after that run.
    void cancelAll();
    int count() const { return static_cast<int>(m_jobs.size()); }

private:
    struct Job {
        CancellationToken cancellation;
        QCoro::Task<void> task;
    };
    static QCoro::Task<void> loop(std::shared_ptr<JobClock> clock, CancellationToken cancellation,
                                  std::chrono::milliseconds interval, Action action, QString name);
    static QCoro::Task<void> once(CancellationToken cancellation, Action action, QString name);

    std::shared_ptr<JobClock> m_clock;
    std::vector<Job> m_jobs;
};

} // namespace quillmere
