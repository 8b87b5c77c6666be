#include "platform/jobs/JobClock.h"

#include <QCoro/QCoroSignal>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace quillmere {

std::chrono::milliseconds SteadyJobClock::now() const
{
    timespec time{};
    clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::milliseconds(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
}

QCoro::Task<void> SteadyJobClock::sleep(std::chrono::milliseconds duration, const CancellationToken& cancellation)
{
    if (cancellation.isCancelled())
        co_return;
    // Qt's timers run on CLOCK_MONOTONIC, which stands still while the computer sleeps; a timer
    // on CLOCK_BOOTTIME fires as soon as the computer wakes past the deadline.
    const CancellationToken woken;
    auto wake = qCoro(woken.notifier(), &CancellationNotifier::cancelled);
    // Captured by reference: the only copy is this frame's, so every connection ends with it.
    cancellation.onCancelled(woken.notifier(), [&woken] { woken.cancel(); });
    const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        // Out of descriptors: a monotonic timer still keeps the job going.
        QTimer::singleShot(duration, Qt::PreciseTimer, woken.notifier(), [&woken] { woken.cancel(); });
        co_await std::move(wake);
        co_return;
    }
    const auto close = qScopeGuard([fd] { ::close(fd); });
    // A zero value would disarm the timer, so the shortest sleep is one nanosecond.
    const qint64 nanoseconds = std::max<qint64>(1, std::chrono::nanoseconds(duration).count());
    itimerspec deadline{};
    deadline.it_value.tv_sec = nanoseconds / 1000000000;
    deadline.it_value.tv_nsec = nanoseconds % 1000000000;
    timerfd_settime(fd, 0, &deadline, nullptr);

    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, woken.notifier(), [&woken] { woken.cancel(); });
    co_await std::move(wake);
    notifier.setEnabled(false);
}

} // namespace quillmere
