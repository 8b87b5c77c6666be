/*
 * Runs an action under its key's turn and turns the gate's refusals and the action's exceptions
 * into outcomes. The turn is asked for without waiting and held across the action; a failure
 * raises the count first, since the length of the hold is worked out from it. Counts live beside
 * the gate, not in it, so pruning a key clears both.
 */
#include "platform/jobs/KeyedRuns.h"

#include "base/Logging.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace quillmere {

namespace {

KeyedRuns::Outcome refused(KeyGate::Refusal refusal)
{
    switch (refusal) {
    case KeyGate::Refusal::busy:
        return KeyedRuns::Outcome::busy;
    case KeyGate::Refusal::notYet:
        return KeyedRuns::Outcome::backingOff;
    case KeyGate::Refusal::cancelled:
        break;
    }
    return KeyedRuns::Outcome::cancelled;
}

} // namespace

struct KeyedRuns::Shared {
    KeyGate gate;
    Backoff backoff;
    // The failures in a row of each key whose last run failed.
    QHash<QString, int> failures;
};

std::chrono::milliseconds KeyedRuns::Backoff::after(int failures) const
{
    // With the defaults, three failures give 1, 2, then 4 minutes; the seventh reaches 64 and is
    // cut to 60. Stopping at the ceiling also keeps a long row of failures from overflowing.
    std::chrono::milliseconds wait = first;
    for (int i = 1; i < failures && wait < longest; ++i)
        wait *= 2;
    return std::min(wait, longest);
}

KeyedRuns::KeyedRuns(std::shared_ptr<JobClock> clock, Backoff backoff, CancellationToken cancellation)
    : m_shared(std::make_shared<Shared>(Shared{KeyGate(std::move(clock), std::move(cancellation)), backoff, {}}))
{
}

QCoro::Task<KeyedRuns::Outcome> KeyedRuns::run(QString key, Action action) const
{
    return attempt(m_shared, std::move(key), std::move(action));
}

QCoro::Task<KeyedRuns::Outcome> KeyedRuns::attempt(std::shared_ptr<Shared> shared, QString key, Action action)
{
    // The frame holds the shared state, so a run outlives the job that started it.
    KeyGate::Answer answer = shared->gate.tryTake(key);
    if (!answer.turn)
        co_return refused(answer.refusal);
    // Moved into the frame so that the key stays busy while the action is suspended.
    KeyGate::Turn turn = std::move(*answer.turn);

    bool succeeded = false;
    try {
        co_await action();
        succeeded = true;
    } catch (const std::exception& error) {
        qCWarning(logApp).noquote() << "a keyed job's run failed:" << error.what();
    } catch (...) {
        qCWarning(logApp) << "a keyed job's run failed";
    }
    if (succeeded) {
        shared->failures.remove(key);
        co_return Outcome::done;
    }
    const int failures = ++shared->failures[key];
    // Must come before the turn is dropped, so no other run slips in between busy and backing off.
    turn.holdFor(shared->backoff.after(failures));
    co_return Outcome::failed;
}

bool KeyedRuns::mayStart(const QString& key) const { return !m_shared->gate.refusal(key); }

bool KeyedRuns::isRunning(const QString& key) const { return m_shared->gate.isBusy(key); }

std::optional<KeyedRuns::KeyState> KeyedRuns::state(const QString& key) const
{
    const auto failed = m_shared->failures.constFind(key);
    if (failed == m_shared->failures.cend())
        return std::nullopt;
    // During a retry the count is still there, but the instant reads zero, because giving the turn
    // dropped it.
    return KeyState{*failed, m_shared->gate.notBefore(key)};
}

void KeyedRuns::keepOnly(const QStringList& keys) const
{
    const QSet<QString> listed(keys.cbegin(), keys.cend());
    const KeyGate& gate = m_shared->gate;
    m_shared->failures.removeIf([&listed, &gate](QHash<QString, int>::iterator entry) {
        if (listed.contains(entry.key()))
            return false;
        gate.forget(entry.key());
        return true;
    });
}

const CancellationToken& KeyedRuns::cancellation() const { return m_shared->gate.closed(); }

} // namespace quillmere
