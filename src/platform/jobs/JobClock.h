#pragma once
// The monotonic clock the periodic jobs sleep on, and its real implementation; tests give a fake
// one that moves only when they advance it.

#include "base/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace quillmere {

// The monotonic clock the jobs sleep on; tests give a fake one.
class JobClock {
public:
    virtual ~JobClock() = default;
    virtual std::chrono::milliseconds now() const = 0;
    // Returns when `duration` has passed or `cancellation` fires, whichever comes first.
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration, const CancellationToken& cancellation) = 0;
};

// The real clock: CLOCK_BOOTTIME, which keeps counting while the computer sleeps.
class SteadyJobClock final : public JobClock {
public:
    std::chrono::milliseconds now() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, const CancellationToken& cancellation) override;
};

} // namespace quillmere
