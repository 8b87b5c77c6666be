#pragma once
// The last step before a post leaves the studio: the review asks the publishing engine for a
// checked plan of the draft on its platform, shows exactly what will be sent (the account, the
// posts, the image, the destination), and posts it when the writer says so. X and LinkedIn drafts
// are reviewed as the page opens; Instagram and Reddit drafts first ask for what the platform
// needs (the public image address, the subreddit and flair). A refusal or a failed post is one
// sentence on the page; an attempt that may have gone out is never repeated until the writer,
// having checked the platform, allows another one here.

#include "publishing/PublicationRoutes.h"
#include "publishing/SocialPublishPlan.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
} // namespace quillmere

namespace quillmere::publishing {

class PublicationReviewPage final : public QWidget {
    Q_OBJECT
public:
    PublicationReviewPage(PublicationRoute route, Navigator& navigator, QWidget* parent = nullptr);

    static void registerIn(PageRegistry& registry);

    const std::optional<SocialPublishPlan>& plan() const { return m_plan; }
    const std::optional<QString>& message() const { return m_message; }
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
    void refresh();
    void rebuildPlanCard();
    void allowAnotherAttempt();
    void finished(const WorkspaceRecord& record);

    PublicationRoute m_route;
    Navigator& m_navigator;
    std::optional<SocialPublishPlan> m_plan;
    std::optional<QString> m_message;
    // The publication that stands in the way of a new attempt, when the last refusal named one.
    std::optional<QString> m_standingPublication;
    bool m_publishing = false;
    bool m_reviewing = false;
    bool m_opened = false;

    StudioButton* m_close;
    StudioButton* m_primary;
    QProgressBar* m_progress;
    QWidget* m_fields;
    QLineEdit* m_imageURL = nullptr;
    QLineEdit* m_subreddit = nullptr;
    QLineEdit* m_flair = nullptr;
    QWidget* m_checking;
    QWidget* m_planCard;
    QVBoxLayout* m_planLayout;
    QLabel* m_messageLabel;
    StudioButton* m_allowRetry;
};

} // namespace quillmere::publishing
