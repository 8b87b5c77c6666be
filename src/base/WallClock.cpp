/*
 * Reads the computer's time in UTC and hands every caller one shared clock, made on first use.
 */
#include "base/WallClock.h"

namespace quillmere {

QDateTime SystemWallClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::shared_ptr<const WallClock> systemWallClock()
{
    static const std::shared_ptr<const WallClock> clock = std::make_shared<SystemWallClock>();
    return clock;
}

} // namespace quillmere
