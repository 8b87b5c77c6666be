#pragma once
// The last step before a post leaves the studio: the review asks the publishing engine for a
// checked plan of the draft on its platform, shows exactly what will be sent (the account, the
// posts, the pictures, the destination, the X articles that go out first), and posts it when the
// writer says so, or, opened with a slot, queues the draft for that slot with its reviewed TikTok
// choices. X and LinkedIn drafts are reviewed as the page opens; Instagram, Reddit and TikTok
// drafts first ask for what the platform needs (ReviewPlatformFields). A quick X post is saved
// only when it is posted, and checked once more as saved. A refusal or a failed post is one
// sentence on the page; an attempt that may have gone out is never repeated until the writer,
// having checked the platform, allows another one here.

#include "publishing/PublicationRoutes.h"
#include "publishing/SocialPublishPlan.h"
#include "publishing/x/XArticlePost.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QShortcut;

namespace quillmere {
class Navigator;
class PageRegistry;
class RecoveryKeeper;
class StudioButton;
} // namespace quillmere

namespace quillmere::publishing {

class ReviewPlatformFields;

class PublicationReviewPage final : public QWidget {
    Q_OBJECT
public:
    PublicationReviewPage(PublicationRoute route, Navigator& navigator, QWidget* parent = nullptr);

    static void registerIn(PageRegistry& registry);

    // The draft under review, as the route handed it over (saved, once a quick post was saved).
    const WorkspaceRecord& draft() const { return m_route.draft; }
    const std::optional<SocialPublishPlan>& plan() const { return m_plan; }
    const std::optional<QString>& message() const { return m_message; }
    const std::optional<XArticlePostReview>& xArticleReview() const { return m_xArticleReview; }
    // The platform's fields; none for X and LinkedIn.
    ReviewPlatformFields* fields() const { return m_fields; }
    bool isPublishing() const { return m_publishing; }
    bool isReviewing() const { return m_reviewing; }

    void review();
    void publish();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The platforms whose review waits for the writer's fields.
    bool asksForFields() const;
    SocialPlatform platform() const;
    // What the page fetches as it opens: the R2 bucket for Instagram, the creator's options for TikTok.
    void loadR2();
    void loadCreator();
    void refresh();
    void rebuildPlanCard();
    void allowAnotherAttempt();
    void announce(const WorkspaceRecord& record);
    // Leaves the route: a quick post not yet saved goes back to its page with its words.
    void leave();

    PublicationRoute m_route;
    Navigator& m_navigator;
    std::optional<SocialPublishPlan> m_plan;
    std::optional<XArticlePostReview> m_xArticleReview;
    std::optional<QString> m_message;
    // The publication that stands in the way of a new attempt, when the last refusal named one.
    std::optional<QString> m_standingPublication;
    bool m_publishing = false;
    bool m_reviewing = false;
    bool m_opened = false;

    StudioButton* m_close;
    StudioButton* m_primary;
    QProgressBar* m_progress;
    ReviewPlatformFields* m_fields = nullptr;
    // A quick X post's words until they are saved: the unsaved-writing guard covers them.
    RecoveryKeeper* m_quickXWords = nullptr;
    QWidget* m_checking;
    QWidget* m_planCard;
    QVBoxLayout* m_planLayout;
    QLabel* m_messageLabel;
    StudioButton* m_allowRetry;
};

} // namespace quillmere::publishing
