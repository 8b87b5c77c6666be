#pragma once
// The program's periodic jobs, each registered by the feature that owns it: a name, an interval,
// the action and whether it waits for the window's first paint. When the registry starts, its
// startup steps run once, in the order registered, before any job; the jobs then start in the
// order registered and each runs at once and again one interval after its previous run finished.
// A keyed job acts on records by id (a draft, an account): each pass asks which keys are due and
// starts a run for each that is neither running nor backing off after a failure (KeyedRuns).
// Everything waits on the job clock; the registry knows no feature.

#include "base/CancellationToken.h"
#include "platform/jobs/JobClock.h"
#include "platform/jobs/KeyedRuns.h"
#include "platform/jobs/PeriodicJobs.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere {

class JobRegistry final {
public:
    using Action = PeriodicJobs::Action;
    // One key's run; it may stop early once `cancellation` fires.
    using KeyAction = std::function<QCoro::Task<void>(QString key, CancellationToken cancellation)>;

    struct Job {
        QString name;
        std::chrono::milliseconds interval{0};
        Action action;
        // Whether the first run waits for the window's first paint; otherwise the job starts with
        // the registry.
        bool afterFirstPaint = false;
    };
    struct KeyedJob {
        QString name;
        std::chrono::milliseconds interval{0};
        // The keys the records call for now, asked at every pass.
        std::function<QStringList()> dueKeys;
        KeyAction action;
        KeyedRuns::Backoff backoff;
        bool afterFirstPaint = false;
    };

    explicit JobRegistry(std::shared_ptr<JobClock> clock = std::make_shared<SteadyJobClock>());
    ~JobRegistry();
    JobRegistry(const JobRegistry&) = delete;
    JobRegistry& operator=(const JobRegistry&) = delete;

    // A step that runs once when the registry starts, before any job (such as marking what a
    // previous run left half done); one added after the start runs at once.
    void addStartupStep(QString name, std::function<void()> step);
    // A job added after the start starts at once, or at the first paint if it waits for it.
    void add(Job job);
    // Each pass starts the due keys' runs without waiting for them: a slow key holds up neither the
    // other keys nor the next pass, and a key the records no longer call for loses its backoff.
    void add(KeyedJob job);

    // Runs the startup steps, then starts the jobs. startOnly starts only the jobs named, now and
    // when added later; every startup step still runs. Either is called once.
    void start();
    void startOnly(const QStringList& names);
    // The window has painted for the first time: the jobs waiting for it start, in their order.
    void firstPaintDone();
    // Cancels every job and every key's run; a run in progress ends on its own. Nothing starts after.
    void cancelAll();

    // The jobs started and not cancelled.
    int count() const { return m_runner.count(); }
    // The per-key runs of the keyed job `name`, for a run asked for outside its passes; none when
    // no keyed job has that name.
    std::optional<KeyedRuns> keyedRuns(const QString& name) const;

private:
    void launch(Job job);
    bool runs(const QString& name) const;

    std::shared_ptr<JobClock> m_clock;
    PeriodicJobs m_runner;
    CancellationToken m_cancellation;
    std::vector<std::pair<QString, std::function<void()>>> m_startupSteps;
    // Registered and not yet started: before the start, or waiting for the first paint.
    std::vector<Job> m_pending;
    QHash<QString, KeyedRuns> m_keyed;
    std::optional<QStringList> m_only;
    bool m_started = false;
    bool m_painted = false;
    bool m_cancelled = false;
};

} // namespace quillmere
