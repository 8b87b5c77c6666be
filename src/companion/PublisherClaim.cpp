/*
 * Binds the companion's claim and release functions to one workspace, status and cloud access, so
 * that a publisher passes only the record to claim or the post to release.
 */
#include "companion/PublisherClaim.h"

namespace quillmere::companion {

publishing::SocialPublisher::CompanionClaim publisherClaim(Workspace& workspace, CompanionStatus& status, CloudAccess cloud)
{
    return {
        .claim = [&workspace, &status, cloud](WorkspaceRecord record) {
            return claimCompanionPublication(workspace, status, std::move(record), cloud);
        },
        .release = [&workspace, &status, cloud](CompanionPost post) {
            return releaseCompanionClaim(workspace, status, std::move(post), cloud);
        },
    };
}

} // namespace quillmere::companion
