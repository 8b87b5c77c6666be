#pragma once
// The companion claim a publishing run makes before it sends a scheduled post, and its release,
// handed to the publisher through its companion interface: publishing knows nothing of the
// companion, and the companion never publishes.

#include "companion/SchedulePass.h"
#include "publishing/SocialPublisher.h"

namespace quillmere::companion {

// Claims and releases through the companion store of this computer (or `cloud`); `workspace`
// and `status` outlive every publisher made with it.
publishing::SocialPublisher::CompanionClaim publisherClaim(Workspace& workspace, CompanionStatus& status,
                                                          CloudAccess cloud = nullptr);

} // namespace quillmere::companion
