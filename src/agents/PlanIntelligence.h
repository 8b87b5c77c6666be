#pragma once
// The on-device language model for writing work. Linux has no such model, so every feature that
// would use it shows why instead of running, and manual editing stays available.

#include <QString>

#include <optional>

namespace quillmere::PlanIntelligence {

// Why the on-device model cannot be used now; none when it can.
std::optional<QString> unavailable();

} // namespace quillmere::PlanIntelligence
