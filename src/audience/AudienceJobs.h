#pragma once
// The audience feature's periodic work, one section per feature: the reply poll is a keyed job per
// monitored X account ("x:<account id>"), one run per account at a time, backed off after a failure,
// and paced on the account's publishing lane so that a poll never talks to X while a publish of the
// same account does.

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

struct AudienceJobServices {
    AudienceStatus& status;
    accounts::AccountSession& session;
    SocialTransport transport;
    // The turn of an account's publishing lane, held while the poll runs and dropped after it;
    // throws when the lane is not free soon.
    std::function<QCoro::Task<std::shared_ptr<void>>(SocialPlatform platform, QString accountID,
                                                     CancellationToken cancellation)>
        laneTurn;
};

// The name of the reply poll's keyed job.
inline const QString replyPollJob = QStringLiteral("reply poll");

void registerJobs(JobRegistry& jobs, Workspace& workspace, AudienceJobServices services);

} // namespace quillmere::audience
