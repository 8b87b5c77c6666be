/*
 * Puts one ReviewSession on screen and turns the writer's presses into calls on it. The session
 * holds the plan, the message and the running states. A review yields a plan, the plan fills the
 * card, and the primary button, which until then asked for a review, publishes it. The session
 * answers by signals: a change redraws the page, the end of a review also rebuilds the card, and a
 * finished session closes the route. Drafts that need no fields are reviewed on the first show;
 * the others wait for the writer.
 */
#include "publishing/ui/PublicationReviewPage.h"

#include "accounts/AccountSession.h"
#include "base/LocalTime.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PlatformName.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "pages/RoutePageLayout.h"
#include "pages/SettingsRequest.h"
#include "platform/PlatformServices.h"
#include "publishing/DraftMedia.h"
#include "publishing/PublisherFactory.h"
#include "publishing/PublishingQueue.h"
#include "publishing/ui/ReviewPlanCard.h"
#include "publishing/ui/ReviewPlatformFields.h"
#include "records/SchedulingStatus.h"
#include "records/WrittenRecords.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quillmere::publishing {
namespace {

// The slot as the writer reads it: the abbreviated date and the short time, in the local zone.
QString slotText(const QDateTime& at)
{
    const QLocale locale;
    // The zone is changed before date and time are taken apart, so both describe the same local
    // moment: 23:30 UTC on March 4 reads as March 5 for a writer two hours ahead.
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + localtime::shortTimeText(local.time(), locale);
}

// A small busy bar for work of unknown length.
QProgressBar* busyBar(const QString& accessible)
{
    auto* bar = new QProgressBar;
    // An empty range, 0 to 0, is what makes QProgressBar show movement instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(64);
    // The bar shows no text, so this name is what tells a screen reader which work is running.
    bar->setAccessibleName(accessible);
    return bar;
}

// The session's services in the program: its publishers, claiming in the phone's schedule, its
// keyring and recovery copies, and the schedule's own way of queueing a draft for its slot.
ReviewSession::Services sessionServices(Navigator& navigator, const PublicationReviewPage::CompanionClaimsOf& claims,
                                        const PublicationReviewPage::ScheduleOf& schedule)
{
    // An empty `claims` is swapped for a default CompanionClaims, because calling an empty
    // std::function throws. `schedule` is called without such a check, so whoever registers the
    // page must supply one.
    return {.publishers = PublisherFactory(navigator.services(), navigator.status<accounts::AccountSession>(),
                                           navigator.status<PublishingQueue>(),
                                           claims ? claims(navigator) : PublisherFactory::CompanionClaims()),
            .secrets = navigator.services().secrets(),
            .copies = &navigator.services().recoveryCopies(),
            .schedule = schedule(navigator)};
}

} // namespace

PublicationReviewPage::PublicationReviewPage(PublicationRoute route, Navigator& navigator,
                                             const CompanionClaimsOf& claims, const ScheduleOf& schedule, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_session(new ReviewSession(std::move(route), navigator.workspace(), sessionServices(navigator, claims, schedule), this))
    , m_progress(busyBar(QStringLiteral("Posting")))
    , m_checking(new QWidget)
    , m_planCard(new QWidget)
    , m_planLayout(new QVBoxLayout(m_planCard))
    , m_allowRetry(new StudioButton(QStringLiteral("Allow another attempt…")))
{
    setObjectName(QStringLiteral("publicationReview"));
    // `route` was moved into the session by the initializer list, so from here on it is read back
    // through the session.
    const PublicationRoute& opened = m_session->route();
    auto* frame = new RoutePageLayout({.title = opened.scheduleAt ? QStringLiteral("Review & schedule")
                                                                  : QStringLiteral("Review & publish"),
                                       .leaveText = QStringLiteral("Close"),
                                       .leaveName = QStringLiteral("route.close"),
                                       .primaryText = QString(),
                                       .primaryName = QStringLiteral("review.primary")});
    // Neither button pointer has a value before this; the connections below and refresh() rely on
    // both.
    m_close = frame->leaveButton();
    m_primary = frame->primaryButton();
    // Escape does what Close does, and nothing while a post is on its way (Close is disabled then).
    connect(m_close, &QPushButton::clicked, this, &PublicationReviewPage::leave);
    m_progress->setObjectName(QStringLiteral("review.progress"));
    frame->addProgress(m_progress);
    // Return or Enter presses whichever of the page's buttons has the focus.
    for (StudioButton* button : {m_close, m_primary, m_allowRetry})
        button->setAutoDefault(true);
    // Whether to review or publish is decided at the press, from the same plan that refresh()
    // takes the button's text from.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_session->plan())
            publish();
        else
            review();
    });

    if (opened.scheduleAt) {
        auto* slot = new StudioIconLabel(StudioImage::symbol(QStringLiteral("calendar")), slotText(*opened.scheduleAt));
        slot->setObjectName(QStringLiteral("review.slot"));
        slot->setAccessibleName(slot->text());
        frame->addToBody(slot, Qt::AlignLeading);
    }
    // The fields are made once, here, and m_fields stays null for platforms that ask for nothing.
    // showEvent() uses m_fields after asking asksForFields() again, so the answer must not change
    // while the page lives.
    if (asksForFields()) {
        m_fields = new ReviewPlatformFields(opened.draft, attachedFile(m_navigator.workspace(), opened.draft));
        // Each change redraws the page because readyForReview() decides whether the primary button
        // can be pressed.
        connect(m_fields, &ReviewPlatformFields::changed, this, &PublicationReviewPage::refresh);
        connect(m_fields, &ReviewPlatformFields::submitted, this, &PublicationReviewPage::review);
        connect(m_fields, &ReviewPlatformFields::openStorageSettings, this, &PublicationReviewPage::openStorageSettings);
        frame->addToBody(m_fields);
    }
    // The progress line of a running review: a busy bar and what is being checked.
    m_checking->setObjectName(QStringLiteral("review.checking"));
    auto* checkingRow = new QHBoxLayout(m_checking);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->setSpacing(8);
    checkingRow->addWidget(busyBar(QStringLiteral("Checking")));
    checkingRow->addWidget(studioMutedLabel(QStringLiteral("Checking the connected account…"), StudioTextStyle::callout));
    checkingRow->addStretch(1);
    frame->addToBody(m_checking);
    m_planCard->setObjectName(QStringLiteral("review.plan"));
    m_planLayout->setContentsMargins(0, 0, 0, 0);
    m_planLayout->setSpacing(12);
    frame->addToBody(m_planCard);
    m_messageLabel = frame->addSentenceLine(QStringLiteral("review.message"));
    // The sentence can be selected, and so copied, with the mouse or the keyboard.
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_allowRetry->setObjectName(QStringLiteral("review.allowRetry"));
    connect(m_allowRetry, &QPushButton::clicked, this, &PublicationReviewPage::allowAnotherAttempt);
    frame->addToBody(m_allowRetry, Qt::AlignLeading);

    connect(m_session, &ReviewSession::changed, this, &PublicationReviewPage::refresh);
    connect(m_session, &ReviewSession::reviewed, this, &PublicationReviewPage::focusAfterReview);
    connect(m_session, &ReviewSession::published, this, &PublicationReviewPage::announce);
    connect(m_session, &ReviewSession::finished, this, [this] {
        // The closure handed to navigate() holds the navigator and not the page, so it doesn't
        // depend on the page outliving the closed route.
        Navigator& window = m_navigator;
        window.navigate([&window] { window.closeRoute(); });
    });
    connect(m_session, &ReviewSession::publishFailed, this, &PublicationReviewPage::focusAfterFailure);
    connect(m_session, &ReviewSession::r2Loaded, this, [this](const std::optional<R2Configuration>& bucket) {
        if (m_fields)
            m_fields->setR2(bucket);
    });
    connect(m_session, &ReviewSession::creatorLoaded, this, &PublicationReviewPage::showCreator);
    connect(m_session, &ReviewSession::creatorFailed, this, [this] {
        if (m_fields)
            m_fields->setCreatorFailed();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    // This comes last because refresh() writes to the label and buttons set above, and because a
    // Qt widget made visible without a parent would open as a window of its own.
    refresh();
}

void PublicationReviewPage::registerIn(PageRegistry& registry, CompanionClaimsOf claims, ScheduleOf schedule)
{
    // The callbacks are captured by value: the registry calls this function later, when the
    // parameters of registerIn() are gone. Each call builds a new page without a parent, for the
    // caller to place.
    registry.addEditor<PublicationRoute>([claims, schedule](const PublicationRoute& route, Navigator& navigator) -> QWidget* {
        return new PublicationReviewPage(route, navigator, claims, schedule);
    });
}

bool PublicationReviewPage::asksForFields() const { return ReviewPlatformFields::asksForFields(m_session->draft()); }

void PublicationReviewPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time a hidden page appears again. Without this flag, every return
    // to the page would load the options and start the review once more.
    if (m_opened)
        return;
    m_opened = true;
    // What the fields need as the page opens: the R2 bucket for Instagram, the creator's options for TikTok.
    if (m_session->platform() == SocialPlatform::instagram)
        m_session->loadR2();
    else if (m_session->platform() == SocialPlatform::tiktok)
        m_session->loadCreator();
    // With fields on the page, no review starts by itself. If there is no field to start in yet,
    // Close takes the focus, and showCreator() can move it on once the creator's options arrive.
    if (asksForFields()) {
        if (QWidget* first = m_fields->firstField())
            first->setFocus(Qt::OtherFocusReason);
        else
            m_close->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Close has the focus while the review runs; focusAfterReview() moves it on when a plan is
    // ready to send.
    m_close->setFocus(Qt::OtherFocusReason);
    review();
}

void PublicationReviewPage::showCreator(const TikTokCreator& creator)
{
    if (!m_fields)
        return;
    // The creator is set before firstField() is asked, so the answer takes the new options into
    // account.
    m_fields->setCreator(creator);
    // The writer starts in the first field, unless the focus went somewhere meanwhile.
    if (QWidget* first = m_fields->firstField(); first && QApplication::focusWidget() == m_close)
        first->setFocus(Qt::OtherFocusReason);
}

void PublicationReviewPage::review()
{
    // Readiness is checked here as well as on the button, since the fields' own submit signal and
    // outside callers reach this method without pressing it.
    if (m_fields && !m_fields->readyForReview())
        return;
    m_session->review(m_fields ? m_fields->options() : SocialPublishOptions{});
}

void PublicationReviewPage::publish() { m_session->publish(); }

void PublicationReviewPage::focusAfterReview()
{
    // The card is filled first, then refresh() shows it and settles what is enabled, and only then
    // is the focus placed. A plan without a message focuses the primary button; a plan with a
    // message leaves the focus where it is, as that button is disabled; no plan leads back to the
    // first field, if there is one.
    rebuildPlanCard();
    refresh();
    if (m_session->plan() && m_primary->isEnabled())
        m_primary->setFocus(Qt::OtherFocusReason);
    else if (QWidget* first = m_fields ? m_fields->firstField() : nullptr; first && !m_session->plan())
        first->setFocus(Qt::OtherFocusReason);
}

// Relies on the visibility refresh() last gave m_allowRetry and doesn't redraw the page itself, so
// the failed state has to be drawn before this runs.
void PublicationReviewPage::focusAfterFailure()
{
    // The disabled primary action can't keep the focus: it goes to what is left to do.
    (m_allowRetry->isVisible() ? m_allowRetry : m_close)->setFocus(Qt::OtherFocusReason);
}

void PublicationReviewPage::announce(const WorkspaceRecord& record)
{
    // The banner the schedule writes for a published or queued post, in place of any notice.
    if (const std::optional<PostResultNotice> notice = scheduling::postResultNotice(record)) {
        Workspace& workspace = m_navigator.workspace();
        // A notice that is already empty is left alone, so the workspace isn't told of a change
        // that isn't one.
        if (workspace.notice())
            workspace.setNotice(std::nullopt);
        m_navigator.status<scheduling::SchedulingStatus>().setPostResultNotice(*notice);
    }
}

void PublicationReviewPage::leave()
{
    // Disabling Close stops the click; this check stops any other call while a post is being sent.
    if (m_session->isPublishing())
        return;
    Navigator& window = m_navigator;
    if (m_session->route().quickX) {
        // The quick post's words go back to its page, unsaved as they were.
        const QuickXRoute back{.text = m_session->draft()[RecordField::content]};
        window.showRoute(back);
        return;
    }
    window.navigate([&window] { window.closeRoute(); });
}

void PublicationReviewPage::openStorageSettings()
{
    if (m_session->isReviewing() || m_session->isPublishing())
        return;
    // The review closes for the settings section where the R2 bucket is saved.
    Navigator& window = m_navigator;
    // Both steps share one closure, and closing comes first: in the other order, closeRoute()
    // would run with the settings already shown.
    window.navigate([&window] {
        window.closeRoute();
        window.showRoute(SettingsSectionRoute{settings::SettingsSections::storageAndBackups});
    });
}

void PublicationReviewPage::allowAnotherAttempt()
{
    if (!m_session->standingPublication() || m_session->isPublishing())
        return;
    // A single arg() call is enough for the question below, since it replaces every %1 in the
    // text.
    const QString name = platformName(rawValue(m_session->platform()));
    QMessageBox ask(QMessageBox::Warning, QStringLiteral("Allow another attempt?"),
                    QStringLiteral("%1 may already show this post. Check the account on %1 first: another attempt "
                                   "could post it twice.")
                        .arg(name),
                    QMessageBox::NoButton, window());
    QPushButton* allow = ask.addButton(QStringLiteral("Allow another attempt"), QMessageBox::AcceptRole);
    ask.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // The default is picked by its place at the end of buttons(), here Cancel, so Return keeps the
    // attempt standing. Another button added to the box could change which one that is.
    ask.setDefaultButton(qobject_cast<QPushButton*>(ask.buttons().constLast()));
    ask.exec();
    // Only a press on `allow` reaches the session; Cancel and Escape end here, and so does a
    // refusal by the session.
    if (ask.clickedButton() != allow || !m_session->allowAnotherAttempt())
        return;
    // A fresh review: the plan is checked again against what is stored now.
    rebuildPlanCard();
    // Without fields, the primary button is hidden as long as there is no plan, so the review has
    // to start here or the writer would have no way to ask for it. With fields, the writer presses
    // Review again.
    if (!asksForFields())
        review();
}

void PublicationReviewPage::rebuildPlanCard()
{
    // takeAt() returns null once the layout is empty, which ends the loop. It hands over the item,
    // but deleting an item doesn't delete its widget, so the two are released separately.
    while (QLayoutItem* item = m_planLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (m_session->plan())
        fillReviewPlanCard(m_planLayout, *m_session->plan(), m_session->xArticleReview(), m_session->draft());
}

void PublicationReviewPage::refresh()
{
    const std::optional<SocialPublishPlan>& plan = m_session->plan();
    const bool reviewing = m_session->isReviewing();
    const bool publishing = m_session->isPublishing();
    const std::optional<QString>& message = m_session->message();
    // The fields exist only while there is no plan; a running review's progress line takes their place.
    if (m_fields)
        m_fields->setVisible(!plan && !reviewing);
    // One of three things shows at a time: the fields (no plan, no review running), this line (no
    // plan, review running) or the plan card. While posting, the card stays, the progress bar
    // appears, and Close and the primary button are disabled.
    m_checking->setVisible(!plan && reviewing);
    m_planCard->setVisible(plan.has_value());
    m_progress->setVisible(publishing);
    m_close->setEnabled(!publishing);
    // The order of the cases matters: an X article review sets the text even when the route has a
    // slot.
    if (plan) {
        m_primary->setVisible(true);
        if (m_session->xArticleReview())
            m_primary->setText(QStringLiteral("Publish together on X"));
        else if (m_session->route().scheduleAt)
            m_primary->setText(QStringLiteral("Schedule TikTok post"));
        else
            m_primary->setText(QStringLiteral("Post now on ") + platformName(rawValue(plan->platform)));
        // A message beside a plan blocks the press until the session clears it.
        m_primary->setEnabled(!publishing && !message);
    } else {
        m_primary->setVisible(asksForFields());
        m_primary->setText(QStringLiteral("Review"));
        m_primary->setEnabled(!reviewing && (!m_fields || m_fields->readyForReview()));
    }
    m_messageLabel->setVisible(message.has_value());
    m_messageLabel->setText(message.value_or(QString()));
    m_allowRetry->setVisible(m_session->standingPublication().has_value() && !publishing);
}

} // namespace quillmere::publishing
