#pragma once
// A job's runs per key (a draft, an account), through a KeyGate of their own: a run holds its
// key's turn, so at most one run of a key goes at a time, and a run that failed pushes the key's
// "not before" by the backoff, twice as long after each failure in a row up to a ceiling, timed on
// the job clock. The failures in a row are counted here, per key. The bookkeeping is kept in
// memory only: the records stay the truth, so a restart gives every key a fresh start. Copies
// share one state.

#include "base/CancellationToken.h"
#include "platform/jobs/JobClock.h"
#include "platform/jobs/KeyGate.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class KeyedRuns {
public:
    struct Backoff {
        // The wait after the first failure; each further failure in a row doubles it.
        std::chrono::milliseconds first = std::chrono::minutes(1);
        // The longest wait.
        std::chrono::milliseconds longest = std::chrono::hours(1);

        std::chrono::milliseconds after(int failures) const;
    };
    // A key whose last run failed: the failures in a row, and the job-clock time before which no
    // run of it starts.
    struct KeyState {
        int attempts = 0;
        std::chrono::milliseconds nextAttemptAt{0};
    };
    enum class Outcome {
        done,
        failed,
        // A run of the key was in progress: this one did not start.
        busy,
        // The key's backoff has not passed yet: this one did not start.
        backingOff,
        cancelled,
    };
    using Action = std::function<QCoro::Task<void>()>;

    KeyedRuns(std::shared_ptr<JobClock> clock, Backoff backoff, CancellationToken cancellation = {});

    // Runs `action` as the run of `key`, unless that key is busy or backing off, or the runs are
    // cancelled. A run that returns clears the key's state; one that throws counts as a failure
    // and backs the key off.
    QCoro::Task<Outcome> run(QString key, Action action) const;

    // Whether a run of `key` would start now.
    bool mayStart(const QString& key) const;
    bool isRunning(const QString& key) const;
    // None while the key's last run did not fail.
    std::optional<KeyState> state(const QString& key) const;
    // Forgets the failures of the keys not listed (the records no longer call for them).
    void keepOnly(const QStringList& keys) const;

    // Cancelled when the runs are: no run starts after, and a run may watch it to stop early.
    const CancellationToken& cancellation() const;

private:
    struct Shared;
    static QCoro::Task<Outcome> attempt(std::shared_ptr<Shared> shared, QString key, Action action);

    std::shared_ptr<Shared> m_shared;
};

} // namespace quillmere
