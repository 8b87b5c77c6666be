#include "platform/jobs/KeyedRuns.h"

#include "base/Logging.h"

#include <algorithm>

namespace quillmere {

struct KeyedRuns::Shared {
    std::shared_ptr<JobClock> clock;
    Backoff backoff;
    CancellationToken cancellation;
    QSet<QString> running;
    QHash<QString, KeyState> failed;
};

std::chrono::milliseconds KeyedRuns::Backoff::after(int failures) const
{
    std::chrono::milliseconds wait = first;
    for (int i = 1; i < failures && wait < longest; ++i)
        wait *= 2;
    return std::min(wait, longest);
}

KeyedRuns::KeyedRuns(std::shared_ptr<JobClock> clock, Backoff backoff, CancellationToken cancellation)
    : m_shared(std::make_shared<Shared>(Shared{std::move(clock), backoff, std::move(cancellation), {}, {}}))
{
}

QCoro::Task<KeyedRuns::Outcome> KeyedRuns::run(QString key, Action action) const
{
    return attempt(m_shared, std::move(key), std::move(action));
}

QCoro::Task<KeyedRuns::Outcome> KeyedRuns::attempt(std::shared_ptr<Shared> shared, QString key, Action action)
{
    // The frame holds the shared state, so a run outlives the job that started it.
    if (const auto refused = refusal(*shared, key))
        co_return *refused;

    shared->running.insert(key);
    bool succeeded = false;
    try {
        co_await action();
        succeeded = true;
    } catch (const std::exception& error) {
        qCWarning(logApp).noquote() << "a keyed job's run failed:" << error.what();
    } catch (...) {
        qCWarning(logApp) << "a keyed job's run failed";
    }
    shared->running.remove(key);
    if (succeeded) {
        shared->failed.remove(key);
        co_return Outcome::done;
    }
    KeyState& state = shared->failed[key];
    ++state.attempts;
    state.nextAttemptAt = shared->clock->now() + shared->backoff.after(state.attempts);
    co_return Outcome::failed;
}

std::optional<KeyedRuns::Outcome> KeyedRuns::refusal(const Shared& shared, const QString& key)
{
    if (shared.cancellation.isCancelled())
        return Outcome::cancelled;
    if (shared.running.contains(key))
        return Outcome::busy;
    const auto failed = shared.failed.constFind(key);
    if (failed != shared.failed.cend() && shared.clock->now() < failed->nextAttemptAt)
        return Outcome::backingOff;
    return std::nullopt;
}

bool KeyedRuns::mayStart(const QString& key) const { return !refusal(*m_shared, key); }

bool KeyedRuns::isRunning(const QString& key) const { return m_shared->running.contains(key); }

std::optional<KeyedRuns::KeyState> KeyedRuns::state(const QString& key) const
{
    const auto failed = m_shared->failed.constFind(key);
    if (failed == m_shared->failed.cend())
        return std::nullopt;
    return *failed;
}

void KeyedRuns::keepOnly(const QStringList& keys) const
{
    const QSet<QString> listed(keys.cbegin(), keys.cend());
    m_shared->failed.removeIf(
        [&listed](QHash<QString, KeyState>::iterator entry) { return !listed.contains(entry.key()); });
}

const CancellationToken& KeyedRuns::cancellation() const { return m_shared->cancellation; }

} // namespace quillmere
