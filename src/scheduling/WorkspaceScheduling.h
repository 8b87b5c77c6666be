#pragma once
// Queuing a draft for posting: the draft's slot with status "queued", and for TikTok the consent
// record the due-post runner demands.

#include "accounts/LinkedInDestination.h"
#include "accounts/ManagedSocialAccount.h"
#include "publishing/SocialPublishPlan.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <exception>
#include <optional>

namespace quillmere {
class Workspace;
class SecretStore;
}

namespace quillmere::scheduling {

struct ScheduleReads;

// The keyring read happens before the transaction; the transaction re-checks the stored draft.
// `secrets` holds the connected accounts and must outlive the task.
QCoro::Task<WorkspaceRecord> scheduleDraft(Workspace& workspace, SecretStore& secrets, WorkspaceRecord draft, QDateTime at,
                                           std::optional<SocialPublishPlan> tiktok,
                                           std::optional<LinkedInDestination> linkedin,
                                           std::optional<ManagedSocialAccount> linkedInAccount, bool customTime);

// The saved LinkedIn account as read before the transaction: `looked` when it was asked for (a
// LinkedIn draft), and the failure of that read, reported where the account is needed.
struct LinkedInAccountRead {
    std::optional<ManagedSocialAccount> account;
    std::exception_ptr failure;
    bool looked = false;
};

// The same with the account already read; runs in one workspace transaction (or the open one),
// so an agent's transaction can hold it. `before` holds what was read before that open
// transaction; without it, what it needs is read here.
WorkspaceRecord scheduleDraftNow(Workspace& workspace, WorkspaceRecord draft, QDateTime at,
                                 std::optional<SocialPublishPlan> tiktok, std::optional<LinkedInDestination> linkedin,
                                 LinkedInAccountRead read, bool customTime, const ScheduleReads* before = nullptr);

} // namespace quillmere::scheduling
