#pragma once
// The wall clock every "now" of the program is read from: the times records are stamped with,
// the times a writer is shown and the checks of a posting slot against the present. The program
// runs on the computer's clock; a test hands in one it sets, to stand at a daylight-saving change
// or at a year's end. Elapsed time and time limits keep to the monotonic clocks.

#include <QDateTime>

#include <memory>

namespace quillmere {

class WallClock {
public:
    virtual ~WallClock() = default;
    // The present moment, in UTC.
    virtual QDateTime now() const = 0;
};

// The computer's clock.
class SystemWallClock final : public WallClock {
public:
    QDateTime now() const override;
};

// One shared system clock, for whoever is handed no other.
std::shared_ptr<const WallClock> systemWallClock();

} // namespace quillmere
