#include "platform/jobs/KeyGate.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace quillmere {

struct KeyGate::Shared {
    Shared(std::shared_ptr<JobClock> jobClock, CancellationToken closing)
        : clock(std::move(jobClock))
        , closed(std::move(closing))
    {
    }

    std::shared_ptr<JobClock> clock;
    CancellationToken closed;
    QSet<QString> busy;
    // Per busy key that somebody waits for: fired when its turn ends.
    QHash<QString, CancellationToken> freed;

    // The "not before" instants, touched only by the three functions below.
    Instant notBefore(const QString& key) const { return m_notBefore.value(key); }
    void holdUntil(const QString& key, Instant instant)
    {
        if (instant > m_notBefore.value(key))
            m_notBefore.insert(key, instant);
    }
    void forget(const QString& key) { m_notBefore.remove(key); }

    std::optional<Refusal> refusal(const QString& key) const
    {
        if (closed.isCancelled())
            return Refusal::cancelled;
        if (busy.contains(key))
            return Refusal::busy;
        if (clock->now() < notBefore(key))
            return Refusal::notYet;
        return std::nullopt;
    }

    // The key's turn, given now that its "not before" has passed.
    static Turn give(const std::shared_ptr<Shared>& shared, const QString& key)
    {
        shared->forget(key);
        return Turn(shared, key);
    }

private:
    QHash<QString, Instant> m_notBefore;
};

KeyGate::Turn::Turn(std::shared_ptr<Shared> shared, QString key)
    : m_shared(std::move(shared))
    , m_key(std::move(key))
{
    m_shared->busy.insert(m_key);
}

KeyGate::Turn::Turn(Turn&& other) noexcept
    : m_shared(std::exchange(other.m_shared, nullptr))
    , m_key(std::move(other.m_key))
{
}

KeyGate::Turn& KeyGate::Turn::operator=(Turn&& other) noexcept
{
    if (this != &other) {
        release();
        m_shared = std::exchange(other.m_shared, nullptr);
        m_key = std::move(other.m_key);
    }
    return *this;
}

KeyGate::Turn::~Turn() { release(); }

void KeyGate::Turn::release() noexcept
{
    if (m_shared) {
        m_shared->busy.remove(m_key);
        if (const auto waiting = m_shared->freed.constFind(m_key); waiting != m_shared->freed.cend()) {
            const CancellationToken freed = *waiting;
            m_shared->freed.erase(waiting);
            freed.cancel();
        }
    }
    m_shared.reset();
}

void KeyGate::Turn::holdFor(std::chrono::milliseconds wait)
{
    if (m_shared)
        m_shared->holdUntil(m_key, m_shared->clock->now() + wait);
}

KeyGate::KeyGate(std::shared_ptr<JobClock> clock, CancellationToken closed)
    : m_shared(std::make_shared<Shared>(std::move(clock), std::move(closed)))
{
}

KeyGate::Answer KeyGate::tryTake(const QString& key) const
{
    if (const std::optional<Refusal> refused = m_shared->refusal(key))
        return Answer{std::nullopt, *refused};
    return Answer{Shared::give(m_shared, key)};
}

QCoro::Task<KeyGate::Answer> KeyGate::take(QString key, std::chrono::milliseconds longestWait,
                                           CancellationToken cancellation, WhenBusy whenBusy) const
{
    // The frame holds the shared state, so a wait outlives whoever asked.
    const std::shared_ptr<Shared> shared = m_shared;
    if (cancellation.isCancelled())
        co_return Answer{std::nullopt, Refusal::cancelled};
    const Instant latest = shared->clock->now() + longestWait;
    // While another turn holds the key, wait for it to end (when asked to), then look again: a
    // turn that ends may leave a "not before" behind.
    while (whenBusy == WhenBusy::wait && shared->refusal(key) == Refusal::busy) {
        const Instant now = shared->clock->now();
        if (now >= latest)
            co_return Answer{std::nullopt, Refusal::busy};
        CancellationToken& freed = shared->freed[key];
        const CancellationToken woken;
        const auto wake = [&woken] { woken.cancel(); };
        freed.onCancelled(woken.notifier(), wake);
        cancellation.onCancelled(woken.notifier(), wake);
        shared->closed.onCancelled(woken.notifier(), wake);
        co_await shared->clock->sleep(latest - now, woken);
        if (cancellation.isCancelled() || shared->closed.isCancelled())
            co_return Answer{std::nullopt, Refusal::cancelled};
    }
    const std::optional<Refusal> refused = shared->refusal(key);
    if (refused && *refused != Refusal::notYet)
        co_return Answer{std::nullopt, *refused};
    if (shared->notBefore(key) > latest)
        co_return Answer{std::nullopt, Refusal::notYet};
    if (!refused)
        co_return Answer{Shared::give(shared, key)};

    // The key is the waiter's from here.
    Turn waiting(shared, key);
    // One token for the sleeps, fired by the caller's token or the gate's closing. The callbacks
    // end with its notifier, which lives in this frame.
    const CancellationToken woken;
    const auto wake = [&woken] { woken.cancel(); };
    cancellation.onCancelled(woken.notifier(), wake);
    shared->closed.onCancelled(woken.notifier(), wake);
    for (;;) {
        const Instant now = shared->clock->now();
        const Instant notBefore = shared->notBefore(key);
        if (notBefore <= now)
            break;
        // The hold was pushed past the wait allowed meanwhile.
        if (notBefore > latest)
            co_return Answer{std::nullopt, Refusal::notYet};
        co_await shared->clock->sleep(notBefore - now, woken);
        if (woken.isCancelled())
            co_return Answer{std::nullopt, Refusal::cancelled};
    }
    shared->forget(key);
    co_return Answer{std::move(waiting)};
}

std::optional<KeyGate::Refusal> KeyGate::refusal(const QString& key) const { return m_shared->refusal(key); }

bool KeyGate::isBusy(const QString& key) const { return m_shared->busy.contains(key); }

KeyGate::Instant KeyGate::notBefore(const QString& key) const { return m_shared->notBefore(key); }

void KeyGate::holdFor(const QString& key, std::chrono::milliseconds wait) const
{
    m_shared->holdUntil(key, m_shared->clock->now() + wait);
}

void KeyGate::forget(const QString& key) const { m_shared->forget(key); }

const CancellationToken& KeyGate::closed() const { return m_shared->closed; }

} // namespace quillmere
