#pragma once
// What the companion library pass asks of the features above the companion layer, filled from
// those features: comments and revision requests (library), content operations (editors),
// scheduling and posting windows (scheduling) and the agent connection (agents).

#include "companion/LibraryServices.h"

#include <functional>

namespace quillmere {

class AppServices;
class Workspace;

// `agentConnected` tells whether a verified writing agent is connected now. No writers are
// offered to the phone.
companion::LibraryServices companionLibraryServices(std::function<bool()> agentConnected);
// The program's: the agent connection, the agents' programs, the model catalogue and the keyring
// of `services`; `workspace` and `services` outlive the result.
companion::LibraryServices companionLibraryServices(Workspace& workspace, AppServices& services);

} // namespace quillmere
