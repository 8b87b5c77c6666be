#pragma once
// The replies and analytics feature's periodic work, one section per feature, each a keyed job
// whose keys are "platform:account": one run per account at a time, a backoff after a failure,
// and each run paced on the account's publishing lane so that a poll never runs beside a publish
// of the same account.

#include "base/CancellationToken.h"
#include "model/SocialPlatform.h"
#include "social/SocialTransport.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace quillmere {
class JobRegistry;
class Workspace;
namespace accounts {
class AccountSession;
}
} // namespace quillmere

namespace quillmere::audience {

class AudienceStatus;

// Takes the account's publishing lane (waiting its turn) and holds it until the returned object is
// dropped; throws when the lane is not free soon.
using LaneTurn = std::function<QCoro::Task<std::shared_ptr<void>>(SocialPlatform platform, QString accountID,
                                                                  CancellationToken cancellation)>;

struct AudienceJobServices {
    AudienceStatus& status;
    accounts::AccountSession& session;
    SocialTransport transport;
    LaneTurn laneTurn;
};

// The names of the reply poll's and the analytics poll's keyed jobs.
inline const QString replyPollJob = QStringLiteral("reply poll");
inline const QString analyticsPollJob = QStringLiteral("analytics poll");

// The key of an account's runs.
QString accountRunKey(SocialPlatform platform, const QString& accountID);

void registerJobs(JobRegistry& jobs, Workspace& workspace, AudienceJobServices services);

} // namespace quillmere::audience
