#include "audience/AudienceJobs.h"

#include "audience/ReplyInbox.h"
#include "platform/jobs/JobRegistry.h"
#include "workspace/Workspace.h"

#include <QLoggingCategory>

using namespace std::chrono_literals;

namespace quillmere::audience {

namespace {

Q_LOGGING_CATEGORY(audienceJobs, "quillmere.audience")

// Replies: the monitored X account's newest mentions, checked every minute and fetched at most
// every five minutes (the inbox keeps the spacing in its sync state).
void registerReplyPoll(JobRegistry& jobs, Workspace& workspace, const AudienceJobServices& services)
{
    auto dueKeys = [&workspace]() -> QStringList {
        const std::optional<QString> key = ReplyInbox::pollKey(workspace);
        return key ? QStringList{*key} : QStringList{};
    };
    auto action = [&workspace, services](QString key, CancellationToken cancellation) -> QCoro::Task<void> {
        // The frame keeps what it needs: the lambda may be gone when a wait ends.
        Workspace& polled = workspace;
        const AudienceJobServices held = services;
        std::shared_ptr<void> turn;
        try {
            turn = co_await held.laneTurn(SocialPlatform::x, key.section(QLatin1Char(':'), 1), cancellation);
        } catch (const std::exception&) {
            co_return; // a publish holds the account: the next pass tries again
        }
        ReplyInbox inbox(polled, held.status, held.session, social::XClient(held.transport));
        try {
            co_await inbox.pollOrThrow(polled.now());
        } catch (const std::exception& error) {
            qCWarning(audienceJobs, "The reply poll failed: %s", error.what());
            throw;
        }
    };
    jobs.add(JobRegistry::KeyedJob{.name = replyPollJob,
                                   .interval = 60s,
                                   .dueKeys = std::move(dueKeys),
                                   .action = std::move(action),
                                   .backoff = {},
                                   .afterFirstPaint = true});
}

} // namespace

void registerJobs(JobRegistry& jobs, Workspace& workspace, AudienceJobServices services)
{
    registerReplyPoll(jobs, workspace, services);
}

} // namespace quillmere::audience
