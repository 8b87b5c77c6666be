#pragma once
// One publication review without its widgets: it asks the publishing engine for a checked plan of
// the draft (together with the X articles an X post links and that still have to go out first),
// then posts the plan, or, for a review opened with a slot, queues the draft for that slot. A quick
// X post is stored only when it is posted, checked once more as stored, and its words stop being
// unsaved writing as they are stored: their copy goes. A failure is one sentence; an attempt that
// may have gone out stands in the way of another until the writer allows one. The review page
// shows this state and follows its signals; a run started here finishes and records its outcome
// even when the page (and this session with it) is gone meanwhile.

#include "publishing/PublicationRoutes.h"
#include "publishing/PublisherFactory.h"
#include "publishing/SocialPublishPlan.h"
#include "publishing/r2/R2Profile.h"
#include "publishing/tiktok/TikTokReview.h"
#include "publishing/x/XArticlePost.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class RecoveryCopies;
class RecoveryKeeper;
class SecretStore;
class Workspace;
} // namespace quillmere

namespace quillmere::publishing {

class SocialPublisher;

class ReviewSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewSession)
public:
    // Stores the draft for the slot with the reviewed plan's choices and returns it as stored. The
    // scheduling feature does that, which sits above publishing, so whoever opens a review hands
    // it in.
    using Schedule = std::function<QCoro::Task<WorkspaceRecord>(WorkspaceRecord draft, QDateTime at, SocialPublishPlan plan)>;

    struct Services {
        PublisherFactory publishers;
        // The keyring the saved R2 bucket is read from.
        SecretStore& secrets;
        // Where the quick X post's words are kept until the post is stored; none keeps no copy.
        RecoveryCopies* copies = nullptr;
        // Queues a review opened with a slot.
        Schedule schedule;
    };

    ReviewSession(PublicationRoute route, Workspace& workspace, Services services, QObject* parent = nullptr);
    ~ReviewSession() override;

    // The route as it was opened; once a quick post is stored, its draft is the stored one and it
    // is no longer a quick post.
    const PublicationRoute& route() const { return m_route; }
    const WorkspaceRecord& draft() const { return m_route.draft; }
    SocialPlatform platform() const;
    const std::optional<SocialPublishPlan>& plan() const { return m_plan; }
    const std::optional<XArticlePostReview>& xArticleReview() const { return m_xArticleReview; }
    // The last refusal or failure, as one sentence.
    const std::optional<QString>& message() const { return m_message; }
    // The publication that stands in the way of another attempt, when the last failure met one.
    const std::optional<QString>& standingPublication() const { return m_standingPublication; }
    bool isReviewing() const { return m_reviewing; }
    bool isPublishing() const { return m_publishing; }

    // A fresh plan with the platform's choices, unless a review or a publish is under way or
    // there is a plan already.
    void review(SocialPublishOptions options = {});
    // Posts (or queues) the plan; nothing while there is no plan, a run is under way or a
    // sentence stands.
    void publish();
    // The writer checked the platform: the standing publication no longer blocks, and the plan
    // is dropped so that the next review checks the draft as it is now. False, with the sentence,
    // when the workspace refused.
    bool allowAnotherAttempt();

    // What the page fetches as it opens: the saved R2 bucket (r2Loaded: none when it is not set up
    // or cannot be read), and the TikTok creator's posting options (creatorLoaded, or the sentence
    // and creatorFailed).
    void loadR2();
    void loadCreator();

Q_SIGNALS:
    // Any of the state above changed.
    void changed();
    // A review ended with a plan or a sentence.
    void reviewed();
    // The post went out, or was queued for its slot; emitted before the route's completion runs.
    void published(const WorkspaceRecord& record);
    // After published: the review has nothing left to do.
    void finished();
    // The post did not go out: the sentence says why.
    void publishFailed();
    void r2Loaded(const std::optional<R2Configuration>& bucket);
    void creatorLoaded(const TikTokCreator& creator);
    void creatorFailed();

private:
    static QCoro::Task<void> runReview(QPointer<ReviewSession> self, std::shared_ptr<SocialPublisher> publisher,
                                       PublisherFactory publishers, WorkspaceRecord draft, SocialPublishOptions options,
                                       bool linksArticles);
    static QCoro::Task<void> runPublish(QPointer<ReviewSession> self, std::shared_ptr<SocialPublisher> publisher,
                                        SocialPublishPlan plan, std::optional<XArticlePostReview> articles,
                                        PublicationRoute route, Schedule schedule, RecoveryCopies* copies);
    // The quick post was stored: its words are no longer unsaved, and the review goes on with the stored draft.
    void quickPostStored(const WorkspaceRecord& stored);

    PublicationRoute m_route;
    Workspace& m_workspace;
    Services m_services;
    std::optional<SocialPublishPlan> m_plan;
    std::optional<XArticlePostReview> m_xArticleReview;
    std::optional<QString> m_message;
    std::optional<QString> m_standingPublication;
    bool m_reviewing = false;
    bool m_publishing = false;
    // A quick X post's words until they are stored: the unsaved-writing guard covers them.
    RecoveryKeeper* m_quickXWords = nullptr;
};

} // namespace quillmere::publishing
