#pragma once
// The service through which drafts are reviewed and published. review() finds the account of the
// draft's platform and prepares a plan; prepare() gathers what the plan needs beyond the draft (the
// checked native video, the attachment, covers and thumbnails, the current LinkedIn destination)
// and builds it; publish() is the publish run: it checks the plan again against the current draft,
// takes the publishing lock, opens or resumes the publication record and hands over to the
// platform's step, recording every outcome. A publisher is made for one use around the workspace.

#include "accounts/ManagedSocialAccount.h"
#include "model/CompanionSchedule.h"
#include "model/SocialPlatform.h"
#include "publishing/PlatformSteps.h"
#include "publishing/PublishSteps.h"
#include "publishing/PublishingQueue.h"
#include "publishing/SocialPublishPlan.h"
#include "publishing/tiktok/TikTokPublishing.h"
#include "publishing/x/XArticlePost.h"
#include "publishing/x/XArticlePublisher.h"
#include "social/SocialTransport.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class PublicationLease;
class Workspace;
}


namespace quillmere::publishing {

// Marks the draft's entry in the phone's schedule as being sent and returns it as it was, or
// none when the draft has no entry there; release gives a claimed entry back its state.
struct SocialPublisherCompanionClaim {
    std::function<QCoro::Task<std::optional<CompanionPost>>(WorkspaceRecord)> claim;
    std::function<QCoro::Task<void>(CompanionPost)> release;
};

class SocialPublisher {
public:
    // Hands out the account of a platform with a usable token (AccountSession::authorized).
    using Authorize = std::function<QCoro::Task<ManagedSocialAccount>(SocialPlatform)>;
    // The R2 bucket for Instagram media: a client over the writer's saved connection, read afresh at
    // each call, or none while R2 is not set up (savedR2 in publishing/r2/R2Hosting.h).
    using R2Location = R2Access;

    using CompanionClaim = SocialPublisherCompanionClaim;

    // The check of a TikTok draft's local video before its plan is built, and the draft's cover
    // frame in milliseconds (none when it has none). Both throw WorkspaceError with one sentence.
    struct TikTokVideoCheck {
        std::function<QCoro::Task<TikTokVideo>(QString path)> inspect;
        std::function<std::optional<qint64>(const WorkspaceRecord& draft)> coverTimestamp;
    };

    SocialPublisher(Workspace& workspace, SocialTransport transport, Authorize authorize, R2Location r2 = {});

    // Tests hand in their own platform steps; the run uses defaultPlatformSteps() otherwise.
    void setPlatformSteps(PlatformSteps steps) { m_steps = std::move(steps); }
    // The companion claim of the run; until one is set it is a no-op that finds no entry
    // (noCompanionClaim()).
    void setCompanionClaim(CompanionClaim companion) { m_companion = std::move(companion); }
    static CompanionClaim noCompanionClaim();
    // Where local TikTok photos are hosted for TikTok to pull: the connection service through this
    // publisher's transport unless another host is handed in. Replaces the TikTok entry of the
    // platform steps.
    void setTikTokPhotoHost(TikTokPhotoHost host);
    // How TikTok videos are checked: the file check and the cover frame of TikTokVideo unless a
    // test hands in its own.
    void setTikTokVideoCheck(TikTokVideoCheck check) { m_tiktokVideo = std::move(check); }
    // The program's publishing queue; none publishes at once (tests, one-off tools).
    void setQueue(PublishingQueue* queue) { m_queue = queue; }
    // Told how far a native video upload has gone: the video's bytes sent and its size.
    void setVideoProgress(std::function<void(qint64 sent, qint64 total)> progress) { m_videoProgress = std::move(progress); }

    // A fresh plan for the draft through the account of its platform; the writer's own choices
    // are checked first (SocialPublishPlan::checkChoices), before the account is asked for.
    QCoro::Task<SocialPublishPlan> review(WorkspaceRecord draft, SocialPublishOptions options);
    // A fresh plan for the draft through `account`; `pendingXArticleIDs` are X articles published
    // in the same attempt just before the post.
    QCoro::Task<SocialPublishPlan> prepare(WorkspaceRecord draft, ManagedSocialAccount account,
                                           SocialPublishOptions options, QSet<QString> pendingXArticleIDs = {});
    // The publish run. `lease` is a publishing lock the caller already holds (none: the run takes
    // its own); `readyVideoID` an X video the caller uploaded. Returns the record as last stored.
    QCoro::Task<WorkspaceRecord> publish(SocialPublishPlan plan, bool automatic, bool fromAgent,
                                         PublicationLease* lease = nullptr,
                                         std::optional<QString> readyVideoID = std::nullopt);

    // A local photo hosted on the connection service for TikTok to pull, through this publisher's
    // transport and under the TikTok account's `token`; `expectedHash` is the photo's SHA-256 as
    // reviewed (none: not compared). Throws as hostTikTokPhoto() does.
    QCoro::Task<HostedPhoto> hostTikTokPhoto(QString path, std::optional<QString> expectedHash, QString token) const;
    // Asks the connection service to delete a hosted photo. Never fails: one it keeps is logged.
    QCoro::Task<void> removeHostedPhoto(HostedPhoto photo) const;

    // The X article publisher over this publisher's transport and X account.
    XArticlePublisher articlePublisher() const;
    // For an X post that links X articles still unpublished: the post's plan and one plan per
    // article; none when no article has to go out first.
    QCoro::Task<std::optional<XArticlePostReview>> reviewXArticlePost(WorkspaceRecord draft, ManagedSocialAccount account);
    // The same, through the X account the publisher authorizes; none, with no account asked for,
    // for a draft of another platform.
    QCoro::Task<std::optional<XArticlePostReview>> reviewXArticlePost(WorkspaceRecord draft);
    // Publishes the reviewed articles, then the post, under one publishing lock; the post's record.
    QCoro::Task<WorkspaceRecord> publishXArticlePost(XArticlePostReview reviewed, bool automatic);

    Workspace& workspace() const { return m_workspace; }
    const SocialTransport& transport() const { return m_transport; }

private:
    XArticlePost articlePost();
    // `turn` is the lane's turn when the publish goes through the queue.
    QCoro::Task<WorkspaceRecord> run(SocialPublishPlan plan, bool automatic, bool fromAgent, PublicationLease* lease,
                                     std::optional<QString> readyVideoID, const PublishingQueue::Turn* turn);

    Workspace& m_workspace;
    SocialTransport m_transport;
    Authorize m_authorize;
    R2Location m_r2;
    PlatformSteps m_steps;
    CompanionClaim m_companion;
    PublishingQueue* m_queue = nullptr;
    std::function<void(qint64 sent, qint64 total)> m_videoProgress;
    TikTokVideoCheck m_tiktokVideo;
};

} // namespace quillmere::publishing
