#pragma once
// The last step before a post leaves the studio, as a page over a ReviewSession: it shows exactly
// what the session's plan will send (the account, the posts, the pictures, the destination, the X
// articles that go out first) and the session's sentence, and hands the writer's presses to the
// session. X and LinkedIn drafts are reviewed as the page opens; Instagram, Reddit and TikTok
// drafts first ask for what the platform needs (ReviewPlatformFields). An attempt that may have
// gone out is never repeated until the writer, having checked the platform, allows another one
// here. A review opened with a slot queues the draft for that slot.

#include "publishing/PublicationRoutes.h"
#include "publishing/PublisherFactory.h"
#include "publishing/ReviewSession.h"
#include "publishing/SocialPublishPlan.h"
#include "publishing/x/XArticlePost.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
} // namespace quillmere

namespace quillmere::publishing {

class ReviewPlatformFields;

class PublicationReviewPage final : public QWidget {
    Q_OBJECT
public:
    // The companion claim of the page's publishers, made from the navigator's services by whoever
    // registers the page (publishing knows nothing of the companion); empty: no claim is made.
    using CompanionClaimsOf = std::function<PublisherFactory::CompanionClaims(Navigator&)>;
    // The schedule's way of queueing a draft for its slot, made from the navigator's services by
    // whoever registers the page (the schedule sits above publishing).
    using ScheduleOf = std::function<ReviewSession::Schedule(Navigator&)>;

    PublicationReviewPage(PublicationRoute route, Navigator& navigator, const CompanionClaimsOf& claims,
                          const ScheduleOf& schedule, QWidget* parent = nullptr);

    // Every publish the page starts claims its post in the phone's schedule through `claims`, and a
    // review opened with a slot queues its draft through `schedule`.
    static void registerIn(PageRegistry& registry, CompanionClaimsOf claims, ScheduleOf schedule);

    // The draft under review, as the route handed it over (saved, once a quick post was saved).
    const WorkspaceRecord& draft() const { return m_session->draft(); }
    const std::optional<SocialPublishPlan>& plan() const { return m_session->plan(); }
    const std::optional<QString>& message() const { return m_session->message(); }
    const std::optional<XArticlePostReview>& xArticleReview() const { return m_session->xArticleReview(); }
    // The platform's fields; none for X and LinkedIn.
    ReviewPlatformFields* fields() const { return m_fields; }
    bool isPublishing() const { return m_session->isPublishing(); }
    bool isReviewing() const { return m_session->isReviewing(); }

    void review();
    void publish();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The platforms whose review waits for the writer's fields.
    bool asksForFields() const;
    void refresh();
    void rebuildPlanCard();
    void allowAnotherAttempt();
    // The review ended, or a post failed: the focus goes to what is left to do.
    void focusAfterReview();
    void focusAfterFailure();
    void showCreator(const TikTokCreator& creator);
    void announce(const WorkspaceRecord& record);
    // Leaves the route: a quick post not yet saved goes back to its page with its words.
    void leave();
    // Leaves the review for the settings where the R2 bucket is saved.
    void openStorageSettings();

    Navigator& m_navigator;
    ReviewSession* m_session;
    bool m_opened = false;

    StudioButton* m_close;
    StudioButton* m_primary;
    QProgressBar* m_progress;
    ReviewPlatformFields* m_fields = nullptr;
    QWidget* m_checking;
    QWidget* m_planCard;
    QVBoxLayout* m_planLayout;
    QLabel* m_messageLabel;
    StudioButton* m_allowRetry;
};

} // namespace quillmere::publishing
