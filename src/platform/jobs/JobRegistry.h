#pragma once
// The program's periodic jobs, each registered by the feature that owns it: a name, an interval,
// the action, whether it waits for the window's first paint and whether it runs in a test
// workspace too. When the registry starts, its startup steps run once, in the order registered,
// before any job; the jobs then start in the order registered and each runs at once and again one
// interval after its previous run finished. A keyed job acts on records by id (a draft, an
// account) through its KeyedRuns (one KeyGate per job): each pass asks which keys are due and
// starts a run for each that is neither running nor backing off after a failure, or, for a job
// that walks its keys itself (one at a time, in an order of its own), hands its own pass the
// runs. Everything waits on the job clock; the registry knows no feature.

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
        // Whether the job runs in a test workspace too (startInTestWorkspace).
        bool runsInTestWorkspace = false;
    };
    // One pass of a keyed job, handed the job's runs.
    using KeyedPass = std::function<QCoro::Task<void>(KeyedRuns runs)>;
    struct KeyedJob {
        QString name;
        std::chrono::milliseconds interval{0};
        // The keys the records call for now, asked at every pass.
        std::function<QStringList()> dueKeys;
        KeyAction action;
        KeyedRuns::Backoff backoff;
        bool afterFirstPaint = false;
        bool runsInTestWorkspace = false;
        // When given, each pass is this one instead, and dueKeys and action go unused: it starts
        // the runs in its own order, may await each, and forgets the failures of the keys it no
        // longer calls for (KeyedRuns::keepOnly).
        KeyedPass pass = {};
    };

    // `cancellation` is cancelled by cancelAll; whoever else holds it (such as the publishing
    // queue) ends its waits with the jobs.
    explicit JobRegistry(std::shared_ptr<JobClock> clock = std::make_shared<SteadyJobClock>(),
                         CancellationToken cancellation = {});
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
    // The runs are cancelled with the jobs.
    void add(KeyedJob job);

    // Runs the startup steps, then starts the jobs. startOnly starts only the jobs named, and
    // startInTestWorkspace only those that run in a test workspace, now and when added later;
    // every startup step still runs. One of them is called once.
    void start();
    void startOnly(const QStringList& names);
    void startInTestWorkspace();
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
    void startWhere(std::function<bool(const Job&)> starts);

    std::shared_ptr<JobClock> m_clock;
    PeriodicJobs m_runner;
    CancellationToken m_cancellation;
    std::vector<std::pair<QString, std::function<void()>>> m_startupSteps;
    // Registered and not yet started: before the start, or waiting for the first paint.
    std::vector<Job> m_pending;
    QHash<QString, KeyedRuns> m_keyed;
    // Which jobs start; empty: all.
    std::function<bool(const Job&)> m_starts;
    bool m_started = false;
    bool m_painted = false;
    bool m_cancelled = false;
};

} // namespace quillmere
