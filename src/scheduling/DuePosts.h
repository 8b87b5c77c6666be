#pragma once
// The due-post pass: every queued draft whose slot has come, earliest first, one at a time.
// Instagram and Reddit posts become "due" for the writer's review; a post more than three hours
// late becomes "failed"; every other post is reviewed into a fresh plan and published through the
// publish run. A busy publishing lock, a held or closed publishing lane or a refusing phone
// schedule leaves the post queued, and the draft backs off in the pass's per-draft state so it is
// not reviewed again on every pass. Writes go only to a draft that is still queued and unchanged
// since the pass began; the pass never touches a draft that is posting, posted or uncertain.
// Reminders go to the sink when the writer turned them on. Nothing escapes a pass.

#include "base/CancellationToken.h"
#include "platform/jobs/KeyedRuns.h"
#include "publishing/SocialPublishPlan.h"
#include "scheduling/ScheduleReminders.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::publishing {
class SocialPublisher;
}

namespace quillmere::scheduling {

class SchedulingStatus;

// What the pass asks of the publishing engine.
struct DuePostPublisher {
    // A fresh plan of the draft with the options.
    std::function<QCoro::Task<SocialPublishPlan>(WorkspaceRecord draft, SocialPublishOptions options)> review;
    // The automatic publish run of a reviewed plan.
    std::function<QCoro::Task<WorkspaceRecord>(SocialPublishPlan plan)> publish;
    // An X post that links unpublished X articles: publishes the articles, then the post, and
    // returns the post's record; none when the engine finds nothing to publish first. Empty while
    // this build has no such path: such a post then fails with a sentence saying so.
    std::function<QCoro::Task<std::optional<WorkspaceRecord>>(WorkspaceRecord draft)> publishWithArticles;

    // The operations of a publisher, which the returned value keeps alive.
    static DuePostPublisher of(std::shared_ptr<publishing::SocialPublisher> publisher);
};

using ReminderSink = std::function<QCoro::Task<void>(ScheduleReminder reminder)>;

// The texts the pass writes into a draft's schedule.
namespace due_posts {
inline const QString reviewSentence = QStringLiteral("This post is ready for review and publishing.");
inline const QString missedSentence =
    QStringLiteral("Quillmere missed the posting time. Schedule again or review to publish now.");
inline const QString linkedInSentence = QStringLiteral("Choose a LinkedIn destination and schedule this post again.");
inline const QString tikTokConsentSentence = QStringLiteral("Review this TikTok post and choose a time again.");
inline const QString tikTokAccountSentence = QStringLiteral("The TikTok account changed. Review and schedule again.");
// A slot more than this before the pass is given up.
inline constexpr qint64 lateLimitSeconds = 10800;
} // namespace due_posts

// The queued drafts with a readable slot, in record order, as the last pass found them in the
// lists; reused while the workspace has not reloaded its records since, so a pass with nothing due
// reads no record's fields again. Before the lists are read a pass reads the queued drafts through
// the store's summaries instead, and keeps nothing here.
struct QueuedSlots {
    quint64 reload = 0;
    qsizetype count = -1;
    const void* records = nullptr;
    // Each queued draft's position in the records and its slot.
    QList<std::pair<qsizetype, QDateTime>> slots;
};

struct DuePostPass {
    Workspace& workspace;
    SchedulingStatus& status;
    // Made once per pass that has something to publish.
    std::function<DuePostPublisher()> publisher;
    ReminderSink notify;
    // The per-draft state (the due-post job's runs): a draft that met a busy lock, a held
    // publishing lane or a refusing phone schedule backs off.
    std::optional<KeyedRuns> backoff;
    // Cancelled with the jobs: no further draft is started.
    CancellationToken cancellation;
    // Kept from pass to pass by the job; none reads every record each pass.
    std::shared_ptr<QueuedSlots> queued = nullptr;
};

// One pass at `now`. Returns when it is over; never throws.
QCoro::Task<void> runDuePosts(DuePostPass pass, QDateTime now);

// Writes `state` and `error` into the draft's schedule when the stored draft is still queued and
// unchanged since `draft` was read; whether it wrote. Throws the workspace's error.
bool updateDueDraft(Workspace& workspace, const WorkspaceRecord& draft, const QString& state, const QString& error);

} // namespace quillmere::scheduling
