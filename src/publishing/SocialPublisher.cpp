#include "publishing/SocialPublisher.h"

#include "publishing/PublishingQueue.h"

#include "accounts/LinkedInDestination.h"
#include "base/Logging.h"
#include "publishing/DraftMedia.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/XPostArticleLinks.h"
#include "workspace/ListedRecord.h"
#include "workspace/PublicationLease.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>

#include <exception>

namespace quillmere::publishing {

namespace {

const QString portingSentence = QStringLiteral("Direct publishing for this platform is still being ported.");

// The draft of the plan as stored now, outside Trash and in any project, unchanged since `revision`.
WorkspaceRecord currentDraft(const Workspace& workspace, const QString& draftID, const QString& revision)
{
    if (std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::draft, draftID);
        stored && (*stored)[RecordField::updatedAt] == revision)
        return std::move(*stored);
    throw WorkspaceError(QStringLiteral("The draft changed. Open the review again."));
}

// The choices of the review as the plan carries them; preparation derives the rest again.
SocialPublishOptions optionsFor(const SocialPublishPlan& plan)
{
    SocialPublishOptions options;
    options.imageURL = plan.publicImage.value_or(QString());
    options.subreddit = plan.subreddit.value_or(QString());
    options.flair = plan.flair.value_or(QString());
    options.tiktok = plan.tiktok;
    options.useR2 = plan.r2.has_value();
    return options;
}

// How a failure after the record was opened leaves the attempt. A service that may have acted,
// and any failure of an unexpected kind, leave it uncertain; a definite refusal leaves it partial
// when a step was confirmed and failed when none was.
PublicationStatus outcomeOf(const std::exception_ptr& failure, bool confirmed, QString& message)
{
    const PublicationStatus definite = confirmed ? PublicationStatus::partial : PublicationStatus::failed;
    try {
        std::rethrow_exception(failure);
    } catch (const SocialRequestError& error) {
        message = error.errorDescription();
        return error.uncertain() ? PublicationStatus::uncertain : definite;
    } catch (const WorkspaceError& error) {
        message = error.errorDescription();
        return definite;
    } catch (const std::exception& error) {
        message = errorDescription(error);
    } catch (...) {
    }
    if (message.isEmpty())
        message = QStringLiteral("Publishing stopped unexpectedly. Check the account before retrying.");
    return PublicationStatus::uncertain;
}

} // namespace

SocialPublisher::SocialPublisher(Workspace& workspace, SocialTransport transport, Authorize authorize, R2Location r2)
    : m_workspace(workspace)
    , m_transport(std::move(transport))
    , m_authorize(std::move(authorize))
    , m_r2(std::move(r2))
    , m_steps(defaultPlatformSteps())
    , m_companion(noCompanionClaim())
    , m_tiktokVideo{TikTokVideo::inspect, TikTokVideo::coverTimestamp}
{
}

void SocialPublisher::setTikTokPhotoHost(TikTokPhotoHost host)
{
    m_steps.steps[SocialPlatform::tiktok] = tikTokStep(std::move(host));
}

QCoro::Task<HostedPhoto> SocialPublisher::hostTikTokPhoto(QString path, std::optional<QString> expectedHash,
                                                          QString token) const
{
    QCoro::Task<HostedPhoto> hosting =
        publishing::hostTikTokPhoto(m_transport, std::move(path), std::move(expectedHash), std::move(token));
    HostedPhoto hosted = co_await std::move(hosting);
    co_return hosted;
}

QCoro::Task<void> SocialPublisher::removeHostedPhoto(HostedPhoto photo) const
{
    try {
        co_await deleteHostedPhoto(m_transport, std::move(photo));
    } catch (...) {
        qCWarning(logPublishing) << "A photo hosted for TikTok could not be deleted; it stays on the host.";
    }
}

SocialPublisher::CompanionClaim SocialPublisher::noCompanionClaim()
{
    return {[](WorkspaceRecord) -> QCoro::Task<std::optional<CompanionPost>> { co_return std::nullopt; },
            [](CompanionPost) -> QCoro::Task<void> { co_return; }};
}

QCoro::Task<SocialPublishPlan> SocialPublisher::review(WorkspaceRecord draft, SocialPublishOptions options)
{
    const std::optional<SocialPlatform> platform = fromRaw<SocialPlatform>(draft[RecordField::platform]);
    if (!platform || !SocialPublishPlan::supported().contains(*platform))
        throw WorkspaceError(portingSentence);
    // A fault in the writer's own fields is refused before the account is renewed or asked.
    SocialPublishPlan::checkChoices(draft, options);
    const ManagedSocialAccount account = co_await m_authorize(*platform);
    SocialPublishPlan plan = co_await prepare(std::move(draft), account, std::move(options), {});
    co_return plan;
}

QCoro::Task<SocialPublishPlan> SocialPublisher::prepare(WorkspaceRecord draft, ManagedSocialAccount account,
                                                        SocialPublishOptions options, QSet<QString> pendingXArticleIDs)
{
    const std::optional<SocialPlatform> platform = fromRaw<SocialPlatform>(draft[RecordField::platform]);
    // Nothing is asked of a platform that is not published from here.
    if (!platform || !SocialPublishPlan::supported().contains(*platform))
        throw WorkspaceError(portingSentence);
    options.nativeVideo = PostVideo::forDraft(draft, m_workspace, videosFolder(m_workspace));
    if (options.nativeVideo && *platform == SocialPlatform::instagram)
        options.instagramCover = videoThumbnailFile(m_workspace, draft);
    else if (options.nativeVideo && *platform == SocialPlatform::linkedin)
        options.linkedInThumbnailURL = videoThumbnailFile(m_workspace, draft);
    const std::optional<QString> media = attachedFile(m_workspace, draft);
    if (*platform == SocialPlatform::tiktok) {
        // What TikTok allows now, and the video as it is now: never what an earlier review saw.
        options.creator = co_await tikTokCreator(m_transport, account);
        options.video.reset();
        const bool video = draft.postFormat() == PostFormat::video;
        if (video && media)
            options.video = co_await m_tiktokVideo.inspect(*media);
        if (video && options.tiktok)
            options.tiktok->coverTimestampMS =
                m_tiktokVideo.coverTimestamp ? m_tiktokVideo.coverTimestamp(draft) : std::nullopt;
    }
    if (*platform == SocialPlatform::instagram && (options.useR2 || options.nativeVideo)) {
        options.useR2 = true;
        options.r2.reset();
        if (m_r2) {
            QCoro::Task<std::optional<R2Client>> reading = m_r2();
            const std::optional<R2Client> bucket = co_await std::move(reading);
            if (bucket)
                options.r2 = bucket->configuration();
        }
    }
    const std::optional<LinkedInDestination> stored =
        LinkedInDestination::fromFields(draft.fields.value(RecordField::linkedinDestination));
    if (*platform == SocialPlatform::linkedin && stored) {
        if (stored->memberId != account.id)
            throw WorkspaceError(QStringLiteral("The LinkedIn account changed. Choose the destination and review again."));
        if (stored->kind == QLatin1String("organization")) {
            const QList<LinkedInDestination> pages = co_await linkedin_pages::refresh(account, m_transport);
            options.linkedInDestination.reset();
            for (const LinkedInDestination& page : pages) {
                if (page.urn == stored->urn && page.memberId == stored->memberId) {
                    options.linkedInDestination = page;
                    break;
                }
            }
            if (!options.linkedInDestination)
                throw WorkspaceError(QStringLiteral("LinkedIn no longer confirms access to this company page."));
        } else {
            options.linkedInDestination = LinkedInDestination{QStringLiteral("personal"),
                                                              QStringLiteral("urn:li:person:") + account.id,
                                                              account.id, account.name};
        }
    }
    // Only an X post links articles: those its text and xArticleID name are read by their ids.
    const QList<WorkspaceRecord> linked = *platform == SocialPlatform::x
        ? xLinkedRecords(m_workspace, draft, {draft.body()})
        : QList<WorkspaceRecord>();
    co_return SocialPublishPlan::make(draft, account, media, options, linked, pendingXArticleIDs);
}

QCoro::Task<WorkspaceRecord> SocialPublisher::publish(SocialPublishPlan plan, bool automatic, bool fromAgent,
                                                      PublicationLease* lease, std::optional<QString> readyVideoID)
{
    if (!m_queue)
        co_return co_await run(std::move(plan), automatic, fromAgent, lease, std::move(readyVideoID), nullptr);
    // One publish at a time per platform account, spaced, and held while the platform asks to wait,
    // in this process and, through the workspace, in every other that publishes into it. A lane
    // another process held after this one's turn came is waited for again, a few times at most.
    const QString lane = PublishingQueue::lane(plan.platform, plan.accountID);
    for (int attempt = 1;; ++attempt) {
        const std::shared_ptr<PublishingQueue::Turn> turn = co_await m_queue->take(lane, {}, &m_workspace);
        std::exception_ptr failure;
        WorkspaceRecord record;
        bool heldElsewhere = false;
        try {
            record = co_await run(plan, automatic, fromAgent, lease, readyVideoID, turn.get());
        } catch (const LaneHeldElsewhere&) {
            heldElsewhere = true;
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (heldElsewhere) {
            turn->unused();
            if (attempt < 3)
                continue;
            throw PublishingLaneHeld();
        }
        if (failure) {
            turn->failed(failure);
            std::rethrow_exception(failure);
        }
        co_return record;
    }
}

QCoro::Task<WorkspaceRecord> SocialPublisher::run(SocialPublishPlan plan, bool automatic, bool fromAgent,
                                                      PublicationLease* lease, std::optional<QString> readyVideoID,
                                                      const PublishingQueue::Turn* turn)
{
    Workspace& workspace = m_workspace;
    QCoro::Task<ManagedSocialAccount> authorizing = m_authorize(plan.platform);
    const ManagedSocialAccount account = co_await std::move(authorizing);

    // What is stored now, by this process or another; the draft is read by its id.
    workspace.catchUp();
    WorkspaceRecord draft = currentDraft(workspace, plan.draftID, plan.revision);
    QCoro::Task<SocialPublishPlan> preparing = prepare(draft, account, optionsFor(plan), {});
    const SocialPublishPlan fresh = co_await std::move(preparing);
    if (fresh.fingerprint != plan.fingerprint)
        throw WorkspaceError(QStringLiteral("The account or attachment changed. Open the review again."));

    // Held from here to the end of the run; a lease the caller passed stays the caller's.
    std::optional<PublicationLease> own;
    if (!lease)
        own.emplace(workspace.claimPublication());
    // Settles what a process killed mid-publish left "publishing", now that nobody else can be
    // publishing, and reads the lane's pause as the last publish under this lock left it.
    recoverInterruptedPublications(workspace, own ? *own : *lease);
    if (turn)
        turn->checkWorkspace(workspace);

    workspace.catchUp();
    draft = currentDraft(workspace, fresh.draftID, fresh.revision);
    const std::optional<CompanionPost> claimed = co_await m_companion.claim(draft);

    WorkspaceRecord receipt;
    std::exception_ptr refused;
    try {
        receipt = beginPublication(workspace, fresh, automatic, fromAgent);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        if (claimed)
            co_await m_companion.release(*claimed);
        std::rethrow_exception(refused);
    }

    // From here on every failure is recorded before it reaches the caller.
    QList<PublicationStep> steps = recordedSteps(receipt);
    std::exception_ptr failure;
    try {
        const auto found = m_steps.steps.find(fresh.platform);
        if (found == m_steps.steps.end())
            throw WorkspaceError(portingSentence);
        StepInputs in{workspace, m_transport, fresh, account, receipt, steps, std::nullopt, automatic, m_videoProgress, m_r2};

        if (steps.size() >= fresh.posts.size()) {
            // Every post is confirmed already (a record whose last write failed): finish it without
            // a request, so nothing goes out twice.
            receipt.fields.insert(RecordField::steps, stepsJson(steps));
            receipt.fields.insert(RecordField::status, rawValue(PublicationStatus::published));
            if (receipt[RecordField::publishedAt].isEmpty())
                receipt.setText(RecordField::publishedAt, workspaceTimestamp(workspace.now()));
            updatePublication(workspace, receipt);
        } else {
            const bool uploadsVideo = fresh.platform == SocialPlatform::x || fresh.platform == SocialPlatform::linkedin;
            if (fresh.nativeVideo && uploadsVideo && steps.isEmpty()) {
                if (fresh.platform == SocialPlatform::linkedin && !fresh.linkedInDestination)
                    throw WorkspaceError(QStringLiteral("Choose a LinkedIn destination."));
                if (fresh.platform == SocialPlatform::x && readyVideoID)
                    in.videoID = readyVideoID;
                else
                    in.videoID = co_await m_steps.uploadVideo(in);
                if (automatic) {
                    workspace.catchUp();
                    if (!lookup::isOn(workspace.settings(), QStringLiteral("autoPost")))
                        throw WorkspaceError(QStringLiteral("Automatic posting was paused during the video upload."));
                }
            }
            if (const auto* recording = std::get_if<RecordingStep>(&found->second)) {
                receipt = co_await (*recording)(in);
            } else {
                const PublicationStep step = co_await std::get<SingleStep>(found->second)(in);
                // The confirmed step is what counts now, also for the record of a failed write.
                steps = {step};
                receipt.fields.insert(RecordField::steps, stepsJson(steps));
                receipt.fields.insert(RecordField::status, rawValue(PublicationStatus::published));
                receipt.setText(RecordField::publishedAt, workspaceTimestamp(workspace.now()));
                updatePublication(workspace, receipt);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QString message;
        const PublicationStatus status = outcomeOf(failure, !steps.isEmpty(), message);
        // Every confirmed step stays in the record, so a later attempt never repeats one.
        receipt.fields.insert(RecordField::steps, stepsJson(steps));
        receipt.fields.insert(RecordField::status, rawValue(status));
        receipt.setText(RecordField::error, message);
        try {
            updatePublication(workspace, receipt);
        } catch (...) {
            // The record stays "publishing"; the recovery pass settles it as uncertain.
        }
        if (turn)
            turn->recordInWorkspace(workspace, failure);
        std::rethrow_exception(failure);
    }
    if (turn)
        turn->recordInWorkspace(workspace, nullptr);
    co_return listedRecordOf(workspace, RecordKind::publication, receipt.id()).value_or(receipt);
}

XArticlePublisher SocialPublisher::articlePublisher() const
{
    const Authorize authorize = m_authorize;
    return XArticlePublisher(m_workspace, m_transport, [authorize]() { return authorize(SocialPlatform::x); });
}

XArticlePost SocialPublisher::articlePost()
{
    XArticlePost::Operations operations;
    operations.authorize = [this]() { return m_authorize(SocialPlatform::x); };
    operations.prepare = [this](WorkspaceRecord draft, ManagedSocialAccount account, QSet<QString> pending) {
        return prepare(std::move(draft), std::move(account), SocialPublishOptions(), std::move(pending));
    };
    operations.publish = [this](SocialPublishPlan plan, bool automatic, PublicationLease* lease,
                                std::optional<QString> readyVideoID) {
        return publish(std::move(plan), automatic, false, lease, std::move(readyVideoID));
    };
    operations.uploadVideo = [this](PostVideo video, QString token) -> QCoro::Task<QString> {
        // The run's own upload hook, handed the video and the token as the X step would be.
        SocialPublishPlan plan;
        plan.platform = SocialPlatform::x;
        plan.nativeVideo = std::move(video);
        ManagedSocialAccount account;
        account.session.accessToken = std::move(token);
        WorkspaceRecord receipt{QString(RecordKind::publication), QJsonObject()};
        QList<PublicationStep> steps;
        StepInputs in{m_workspace, m_transport, plan, account, receipt, steps, std::nullopt, false, m_videoProgress, m_r2};
        QCoro::Task<QString> uploading = m_steps.uploadVideo(in);
        const QString id = co_await std::move(uploading);
        co_return id;
    };
    operations.publishArticle = [this](XArticlePublishPlan plan, PublicationLease* lease) -> QCoro::Task<void> {
        XArticlePublisher publisher = articlePublisher();
        QCoro::Task<WorkspaceRecord> publishing = publisher.publish(std::move(plan), false, lease);
        co_await std::move(publishing);
    };
    return XArticlePost(m_workspace, std::move(operations));
}

QCoro::Task<std::optional<XArticlePostReview>> SocialPublisher::reviewXArticlePost(WorkspaceRecord draft,
                                                                                  ManagedSocialAccount account)
{
    XArticlePost post = articlePost();
    QCoro::Task<std::optional<XArticlePostReview>> reviewing = post.review(std::move(draft), std::move(account));
    std::optional<XArticlePostReview> review = co_await std::move(reviewing);
    co_return review;
}

QCoro::Task<std::optional<XArticlePostReview>> SocialPublisher::reviewXArticlePost(WorkspaceRecord draft)
{
    // The flow's own review asks for the X account only for an X draft.
    XArticlePost post = articlePost();
    QCoro::Task<std::optional<XArticlePostReview>> reviewing = post.review(std::move(draft));
    std::optional<XArticlePostReview> review = co_await std::move(reviewing);
    co_return review;
}

QCoro::Task<WorkspaceRecord> SocialPublisher::publishXArticlePost(XArticlePostReview reviewed, bool automatic)
{
    XArticlePost post = articlePost();
    QCoro::Task<WorkspaceRecord> publishing = post.publish(std::move(reviewed), automatic);
    WorkspaceRecord record = co_await std::move(publishing);
    co_return record;
}

} // namespace quillmere::publishing
