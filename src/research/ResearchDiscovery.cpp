#include "research/ResearchDiscovery.h"

#include "workspace/WorkspaceError.h"

namespace quillmere {


} // namespace quillmere
