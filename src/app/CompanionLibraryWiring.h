#pragma once
// What the companion library pass asks of the features above the companion layer, filled from
// those features: comments and revision requests (library), content operations (editors),
// scheduling and posting windows (scheduling) and the agent connection (agents).

#include "companion/LibraryServices.h"

#include <functional>

namespace quillmere {

// `agentConnected` tells whether a verified writing agent is connected now.
companion::LibraryServices companionLibraryServices(std::function<bool()> agentConnected);

} // namespace quillmere
