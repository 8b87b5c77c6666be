/*
 * Holds startup steps and jobs until a start call, then passes each job through launch, which
 * drops it, parks it until the first paint or hands it to the periodic runner. Keyed jobs are
 * wrapped as plain jobs and take the same path. Once cancelled, launch refuses every job.
 */
#include "platform/jobs/JobRegistry.h"

#include <utility>

namespace quillmere {

// The runner takes the clock from m_clock, which is declared before it, because the parameter has
// already been moved from.
JobRegistry::JobRegistry(std::shared_ptr<JobClock> clock, CancellationToken cancellation)
    : m_clock(std::move(clock))
    , m_runner(m_clock)
    , m_cancellation(std::move(cancellation))
{
}

JobRegistry::~JobRegistry() { cancelAll(); }

void JobRegistry::addStartupStep(QString name, std::function<void()> step)
{
    if (m_cancelled)
        return;
    if (m_started)
        step();
    else
        m_startupSteps.emplace_back(std::move(name), std::move(step));
}

void JobRegistry::add(Job job)
{
    if (m_cancelled)
        return;
    if (m_started)
        launch(std::move(job));
    else
        m_pending.push_back(std::move(job));
}

void JobRegistry::add(KeyedJob job)
{
    // The same runs go to the map and to the job's passes, so a run asked for through keyedRuns
    // shares the job's runs. A second keyed job of the same name replaces the map entry.
    const KeyedRuns keyed(m_clock, job.backoff, m_cancellation);
    m_keyed.insert(job.name, keyed);
    KeyedPass pass = std::move(job.pass);
    if (!pass)
        pass = [dueKeys = std::move(job.dueKeys), action = std::move(job.action)](KeyedRuns runs) -> QCoro::Task<void> {
            QStringList keys = dueKeys();
            keys.removeDuplicates();
            runs.keepOnly(keys);
            for (const QString& key : keys) {
                if (!runs.mayStart(key))
                    continue;
                // Not awaited: the run finishes on its own, holding the runs' shared state.
                runs.run(key, [action, key, cancellation = runs.cancellation()] { return action(key, cancellation); });
            }
            co_return;
        };
    Action each = [keyed, pass = std::move(pass)] { return pass(keyed); };
    add(Job{std::move(job.name), job.interval, std::move(each), job.afterFirstPaint, job.runsInTestWorkspace});
}

void JobRegistry::start()
{
    if (m_started || m_cancelled)
        return;
    // Set before the steps run, so a job added by a step goes straight to launch, ahead of the
    // jobs already pending.
    m_started = true;
    // A step may add further steps or jobs; those start as added.
    auto steps = std::exchange(m_startupSteps, {});
    for (auto& [name, step] : steps)
        step();
    // The list is taken out first because launch may push a job waiting for the paint back into
    // m_pending during the loop.
    auto jobs = std::exchange(m_pending, {});
    for (Job& job : jobs)
        launch(std::move(job));
}

void JobRegistry::startOnly(const QStringList& names)
{
    startWhere([names](const Job& job) { return names.contains(job.name); });
}

void JobRegistry::startInTestWorkspace()
{
    startWhere([](const Job& job) { return job.runsInTestWorkspace; });
}

void JobRegistry::startWhere(std::function<bool(const Job&)> starts)
{
    if (m_started)
        return;
    // The filter must be in place before start, since launch consults it; a job it refuses is
    // dropped, not kept.
    m_starts = std::move(starts);
    start();
}

void JobRegistry::firstPaintDone()
{
    if (m_painted)
        return;
    m_painted = true;
    // A paint before the start only sets the flag, and start then launches the waiting jobs
    // directly.
    if (!m_started)
        return;
    auto waiting = std::exchange(m_pending, {});
    for (Job& job : waiting)
        launch(std::move(job));
}

void JobRegistry::launch(Job job)
{
    if (m_cancelled || (m_starts && !m_starts(job)))
        return;
    if (job.afterFirstPaint && !m_painted) {
        m_pending.push_back(std::move(job));
        return;
    }
    m_runner.repeatEvery(job.interval, std::move(job.action), job.name);
}

void JobRegistry::cancelAll()
{
    // Set before the token fires, so a job added in response to the cancellation is turned away.
    m_cancelled = true;
    m_cancellation.cancel();
    m_runner.cancelAll();
    m_startupSteps.clear();
    m_pending.clear();
}

std::optional<KeyedRuns> JobRegistry::keyedRuns(const QString& name) const
{
    const auto found = m_keyed.constFind(name);
    if (found == m_keyed.cend())
        return std::nullopt;
    return *found;
}

} // namespace quillmere
