#pragma once
// Queuing a draft for posting: the draft's slot with status "queued", and for TikTok the consent
// record the due-post runner demands.

#include "accounts/LinkedInDestination.h"
#include "accounts/ManagedSocialAccount.h"
#include "publishing/SocialPublishPlan.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <optional>

namespace quillmere {
class Workspace;
class SecretStore;
}

namespace quillmere::scheduling {

// The keyring read happens before the transaction; the transaction re-checks the stored draft.
// `secrets` holds the connected accounts and must outlive the task.
QCoro::Task<WorkspaceRecord> scheduleDraft(Workspace& workspace, SecretStore& secrets, WorkspaceRecord draft, QDateTime at,
                                           std::optional<SocialPublishPlan> tiktok,
                                           std::optional<LinkedInDestination> linkedin,
                                           std::optional<ManagedSocialAccount> linkedInAccount, bool customTime);

} // namespace quillmere::scheduling
