#pragma once
// The full-page review on which the writer sends one newsletter on Substack, now or at a chosen
// time. The first press asks the service for a review, which checks everything without changing
// Substack, and the page shows exactly what will go out; only the second press commits that one
// review, and the review leaves the page at that press, whatever the outcome, so a second press can
// never send again. The page also saves the Substack draft when it is behind the newsletter and
// cancels a release already scheduled. It follows the stored newsletter, so the outcome of any
// action, here or elsewhere, shows at once; an outcome nobody could confirm is shown as such and
// left to the writer. While any Substack action runs, every control that would start one is off,
// and Back and Escape wait for it. Failures show as one sentence on the page, never in a box.

#include "newsletters/NewsletterRoutes.h"
#include "newsletters/Substack.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMessageBox;
class QProgressBar;

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
class StudioDateTimePicker;
} // namespace quillmere

namespace quillmere::newsletters {

class NewsletterSendPage final : public QWidget {
    Q_OBJECT
public:
    NewsletterSendPage(NewsletterSendRoute route, Navigator& navigator, QWidget* parent = nullptr);

    static void registerIn(PageRegistry& registry);

    // The release time being chosen, the review being shown and whether a page action runs.
    const QDateTime& date() const { return m_date; }
    const std::optional<SubstackReview>& review() const { return m_review; }
    bool working() const { return m_working; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The one button in the primary style, decided afresh at every redraw.
    enum class Primary { none, publish, schedule, save, review };

    Substack substack() const;
    QString recordID() const;
    // The stored newsletter, out of the trash; nothing once it is gone.
    std::optional<WorkspaceRecord> item() const;
    bool busy() const;
    Primary primary(const std::optional<WorkspaceRecord>& item, const std::optional<SubstackPublication>& selected) const;
    void refresh();
    void pressPrimary();
    void prepare();
    void confirm();
    void askToCancelSchedule();
    void clearReview();
    // Runs `action` as the page's one action: nothing while one runs here or any Substack action
    // runs; otherwise the message goes, and a failure's sentence comes back in its place.
    using Action = std::function<QCoro::Task<void>(Substack)>;
    void run(Action action);
    // Where the keyboard goes when the control it was on goes away: the page's next step (the
    // primary action, else the way back).
    void keepFocus();
    void focusNextStep();

    NewsletterSendRoute m_route;
    Navigator& m_navigator;
    QDateTime m_date;
    std::optional<SubstackReview> m_review;
    bool m_working = false;
    bool m_shown = false;
    std::optional<QString> m_message;
    Primary m_shownPrimary = Primary::none;

    StudioButton* m_back = nullptr;
    StudioButton* m_primary = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_details = nullptr;
    QWidget* m_publicationRow = nullptr;
    QLabel* m_publicationName = nullptr;
    QLabel* m_noPublication = nullptr;
    StudioDateTimePicker* m_picker = nullptr;
    QLabel* m_hint = nullptr;
    StudioButton* m_cancelSchedule = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_reviewedPublication = nullptr;
    QLabel* m_reviewedAudience = nullptr;
    QLabel* m_reviewedEmail = nullptr;
    QWidget* m_reviewedScheduleRow = nullptr;
    QLabel* m_reviewedSchedule = nullptr;
    StudioButton* m_changeReview = nullptr;
    QLabel* m_messageLine = nullptr;
    QPointer<QMessageBox> m_cancelQuestion;
};

} // namespace quillmere::newsletters
