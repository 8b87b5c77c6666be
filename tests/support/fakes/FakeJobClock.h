/*
 * Lets a test run timed jobs without real waiting: sleep() lists the coroutine under a deadline,
 * and advance() wakes those due by cancelling their private tokens. Pending events are processed
 * between wakes, so resumed jobs can queue further sleeps that the same advance() may also reach.
 */
#pragma once
// A job clock whose time moves only when the test advances it.

#include "platform/jobs/JobClock.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <memory>
#include <vector>

namespace quillmere::test {

class FakeJobClock final : public JobClock {
public:
    std::chrono::milliseconds now() const override { return m_now; }

    QCoro::Task<void> sleep(std::chrono::milliseconds duration, const CancellationToken& cancellation) override
    {
        if (cancellation.isCancelled())
            co_return;
        auto waker = std::make_shared<CancellationToken>();
        m_sleepers.push_back({m_now + duration, waker});
        // The wait is set up before the caller's token is linked, so a cancellation cannot fire
        // ahead of it.
        auto woken = qCoro(waker->notifier(), &CancellationNotifier::cancelled);
        cancellation.onCancelled(waker->notifier(), [w = std::weak_ptr<CancellationToken>(waker)] {
            if (auto token = w.lock())
                token->cancel();
        });
        co_await std::move(woken);
    }

    // Moves time forward, waking each sleeper at its own deadline in order.
    void advance(std::chrono::milliseconds by)
    {
        const auto target = m_now + by;
        settle();
        for (;;) {
            auto next = std::min_element(m_sleepers.begin(), m_sleepers.end(),
                                         [](const Sleeper& a, const Sleeper& b) { return a.deadline < b.deadline; });
            if (next == m_sleepers.end() || next->deadline > target)
                break;
            // Stopping at each deadline lets a job that repeatedly sleeps 30 ms wake at 30, 60 and
            // 90 during advance(100) from zero.
            m_now = next->deadline;
            auto waker = next->waker;
            // Erased before settle(), where new sleeps may grow the vector and invalidate the
            // iterator.
            m_sleepers.erase(next);
            waker->cancel();
            settle();
        }
        m_now = target;
    }

    int sleeping() const
    {
        // A cancelled sleeper stays listed until advance() reaches its deadline, so it is not
        // counted.
        return static_cast<int>(std::count_if(m_sleepers.begin(), m_sleepers.end(),
                                              [](const Sleeper& s) { return !s.waker->isCancelled(); }));
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private:
    struct Sleeper {
        std::chrono::milliseconds deadline;
        std::shared_ptr<CancellationToken> waker;
    };
    std::chrono::milliseconds m_now{0};
    std::vector<Sleeper> m_sleepers;
};

} // namespace quillmere::test
