#include "publishing/ui/PublicationReviewPage.h"

#include "accounts/AccountSession.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioTextStyles.h"
#include "editors/ui/StudioEditorPage.h"
#include "model/PlatformName.h"
#include "model/PublicationStatus.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "publishing/PostVideo.h"
#include "publishing/PublishingQueue.h"
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/DraftMedia.h"
#include "publishing/r2/R2Profile.h"
#include "publishing/tiktok/TikTokPublishing.h"
#include "publishing/ui/ReviewPlanCard.h"
#include "publishing/ui/ReviewPlatformFields.h"
#include "model/XThreadText.h"
#include "scheduling/WorkspaceScheduling.h"
#include "publishing/r2/R2Hosting.h"
#include "scheduling/ScheduleListing.h"
#include "scheduling/SchedulingStatus.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QMessageBox>
#include <QProgressBar>
#include <QJsonObject>
#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include <memory>

namespace quillmere::publishing {
namespace {

// A publisher over the program's HTTP client, taking tokens from the program's account session.
// It is shared with the task that uses it, so a run outlives the page that started it.
std::shared_ptr<SocialPublisher> programPublisher(Navigator& navigator)
{
    accounts::AccountSession* session = &navigator.status<accounts::AccountSession>();
    auto publisher = std::make_shared<SocialPublisher>(
        navigator.workspace(), SocialTransport(navigator.services().http()),
        [session](SocialPlatform platform) { return session->authorized(platform); },
        savedR2(navigator.services().secrets(), navigator.services().http(), navigator.services().wallClock()));
    publisher->setQueue(&navigator.status<PublishingQueue>());
    return publisher;
}

// The slot as the writer reads it: the abbreviated date and the short time, in the local zone.
QString slotText(const QDateTime& at)
{
    const QLocale locale;
    const QDateTime local = at.toLocalTime();
    // The locale's short time, without the seconds some locales put in it.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QRegularExpression(QStringLiteral("[:.]ss")));
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + locale.toString(local.time(), time);
}

// A small busy bar for work of unknown length.
QProgressBar* busyBar(const QString& accessible)
{
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(64);
    bar->setAccessibleName(accessible);
    return bar;
}

} // namespace

PublicationReviewPage::PublicationReviewPage(PublicationRoute route, Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_route(std::move(route))
    , m_navigator(navigator)
    , m_close(new StudioButton(QStringLiteral("Close")))
    , m_primary(new StudioButton(QString()))
    , m_progress(busyBar(QStringLiteral("Posting")))
    , m_checking(new QWidget)
    , m_planCard(new QWidget)
    , m_planLayout(new QVBoxLayout(m_planCard))
    , m_messageLabel(followStudioTextColor(studioTextLabel({}, StudioTextStyle::callout, StudioTextWrap::words),
                                          [](const StudioPalette& palette) { return palette.shade(0xB44036, 0xF18D85, 0xBA413A); }))
    , m_allowRetry(new StudioButton(QStringLiteral("Allow another attempt…")))
{
    setObjectName(QStringLiteral("publicationReview"));
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(12);
    m_close->setObjectName(QStringLiteral("route.close"));
    connect(m_close, &QPushButton::clicked, this, &PublicationReviewPage::leave);
    // Escape does what Close does, and nothing while a post is on its way; the window leaves the
    // key to a route page with a shortcut of its own.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!m_publishing)
            leave();
    });
    actionRow->addWidget(m_close);
    m_progress->setObjectName(QStringLiteral("review.progress"));
    actionRow->addWidget(m_progress);
    m_primary->setObjectName(QStringLiteral("review.primary"));
    applyPrimaryActionStyle(*m_primary);
    // Return or Enter presses whichever of the page's buttons has the focus.
    for (StudioButton* button : {m_close, m_primary, m_allowRetry})
        button->setAutoDefault(true);
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_plan)
            publish();
        else
            review();
    });
    actionRow->addWidget(m_primary);

    auto* content = new QWidget;
    content->setMaximumWidth(920);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    if (m_route.scheduleAt) {
        auto* slot = new StudioIconLabel(StudioImage::symbol(QStringLiteral("calendar")), slotText(*m_route.scheduleAt));
        slot->setObjectName(QStringLiteral("review.slot"));
        slot->setAccessibleName(slot->text());
        column->addWidget(slot, 0, Qt::AlignLeading);
    }
    if (asksForFields()) {
        m_fields = new ReviewPlatformFields(m_route.draft, attachedFile(m_navigator.workspace(), m_route.draft));
        connect(m_fields, &ReviewPlatformFields::changed, this, &PublicationReviewPage::refresh);
        connect(m_fields, &ReviewPlatformFields::submitted, this, &PublicationReviewPage::review);
        column->addWidget(m_fields);
    }
    // The progress line of a running review: a busy bar and what is being checked.
    m_checking->setObjectName(QStringLiteral("review.checking"));
    auto* checkingRow = new QHBoxLayout(m_checking);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->setSpacing(8);
    checkingRow->addWidget(busyBar(QStringLiteral("Checking")));
    checkingRow->addWidget(studioMutedLabel(QStringLiteral("Checking the connected account…"), StudioTextStyle::callout));
    checkingRow->addStretch(1);
    column->addWidget(m_checking);
    m_planCard->setObjectName(QStringLiteral("review.plan"));
    m_planLayout->setContentsMargins(0, 0, 0, 0);
    m_planLayout->setSpacing(12);
    column->addWidget(m_planCard);
    m_messageLabel->setObjectName(QStringLiteral("review.message"));
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_messageLabel);
    m_allowRetry->setObjectName(QStringLiteral("review.allowRetry"));
    connect(m_allowRetry, &QPushButton::clicked, this, &PublicationReviewPage::allowAnotherAttempt);
    column->addWidget(m_allowRetry, 0, Qt::AlignLeading);
    column->addStretch(1);

    if (m_route.quickX) {
        // The quick post's words stay unsaved writing until the post is saved: the guard asks
        // about them, and the copy kept over a crash continues the quick post page's.
        const QString words = m_route.draft[RecordField::content];
        m_quickXWords = new RecoveryKeeper(
            &m_navigator.services().recoveryCopies(), QString::fromLatin1(quickXRecoveryEditor),
            QString::fromLatin1(quickXRecoveryEditor),
            [words]() -> std::optional<QJsonObject> { return QJsonObject{{QStringLiteral("text"), words}}; }, this,
            QStringLiteral("This quick X post"));
    }

    const QString title = m_route.scheduleAt ? QStringLiteral("Review & schedule") : QStringLiteral("Review & publish");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new editors::StudioEditorPage(title, actions, StudioPage::scrolling(content)));
    refresh();
}

void PublicationReviewPage::registerIn(PageRegistry& registry)
{
    registry.addEditor<PublicationRoute>([](const PublicationRoute& route, Navigator& navigator) -> QWidget* {
        return new PublicationReviewPage(route, navigator);
    });
}

SocialPlatform PublicationReviewPage::platform() const
{
    return fromRaw<SocialPlatform>(m_route.draft[RecordField::platform]).value_or(SocialPlatform::x);
}

bool PublicationReviewPage::asksForFields() const { return ReviewPlatformFields::asksForFields(m_route.draft); }

void PublicationReviewPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    if (platform() == SocialPlatform::instagram)
        loadR2();
    else if (platform() == SocialPlatform::tiktok)
        loadCreator();
    if (asksForFields()) {
        if (QWidget* first = m_fields->firstField())
            first->setFocus(Qt::OtherFocusReason);
        else
            m_close->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_close->setFocus(Qt::OtherFocusReason);
    review();
}

void PublicationReviewPage::loadR2()
{
    // A bucket that is not set up, or cannot be read, only leaves the switch out.
    auto run = [](QPointer<PublicationReviewPage> page, SecretStore* keyring) -> QCoro::Task<void> {
        std::optional<R2Configuration> configuration;
        try {
            const std::optional<R2Profile> profile = co_await R2Profile::saved(*keyring);
            if (profile)
                configuration = profile->configuration;
        } catch (const std::exception&) {
        }
        if (page && page->m_fields)
            page->m_fields->setR2(configuration);
    };
    QCoro::connect(run(this, &m_navigator.services().secrets()), this, [] {});
}

void PublicationReviewPage::loadCreator()
{
    accounts::AccountSession* session = &m_navigator.status<accounts::AccountSession>();
    auto run = [](QPointer<PublicationReviewPage> page, std::shared_ptr<SocialPublisher> publisher,
                  accounts::AccountSession* session) -> QCoro::Task<void> {
        std::optional<TikTokCreator> creator;
        QString failure;
        try {
            const ManagedSocialAccount account = co_await session->authorized(SocialPlatform::tiktok);
            creator = co_await tikTokCreator(publisher->transport(), account);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        if (!page || !page->m_fields)
            co_return;
        if (creator) {
            page->m_fields->setCreator(*creator);
            // The writer starts in the first field, unless the focus went somewhere meanwhile.
            if (QWidget* first = page->m_fields->firstField(); first && QApplication::focusWidget() == page->m_close)
                first->setFocus(Qt::OtherFocusReason);
        } else {
            page->m_message = failure;
            page->m_fields->setCreatorFailed();
        }
        page->refresh();
    };
    QCoro::connect(run(this, programPublisher(m_navigator), session), this, [] {});
}

void PublicationReviewPage::review()
{
    if (m_reviewing || m_publishing || m_plan)
        return;
    if (m_fields && !m_fields->readyForReview())
        return;
    m_reviewing = true;
    m_message.reset();
    m_standingPublication.reset();
    refresh();
    const SocialPublishOptions options = m_fields ? m_fields->options() : SocialPublishOptions{};
    // An X post that links X articles still to be published goes out together with them; a
    // scheduled review never does.
    const bool linksArticles = !m_route.scheduleAt && platform() == SocialPlatform::x
        && (!m_route.draft[RecordField::xArticleID].isEmpty()
            || m_route.draft[RecordField::content].contains(XReplyArticle::prefix));
    auto run = [](QPointer<PublicationReviewPage> page, std::shared_ptr<SocialPublisher> publisher,
                  accounts::AccountSession* session, WorkspaceRecord draft, SocialPublishOptions options,
                  bool linksArticles) -> QCoro::Task<void> {
        std::optional<SocialPublishPlan> plan;
        std::optional<XArticlePostReview> articles;
        QString failure;
        try {
            if (linksArticles) {
                const ManagedSocialAccount account = co_await session->authorized(SocialPlatform::x);
                articles = co_await publisher->reviewXArticlePost(draft, account);
                if (articles)
                    plan = articles->post;
            }
            if (!plan)
                plan = co_await publisher->review(std::move(draft), std::move(options));
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        if (!page)
            co_return;
        page->m_reviewing = false;
        if (plan) {
            page->m_plan = std::move(plan);
            page->m_xArticleReview = std::move(articles);
        } else {
            page->m_message = failure;
        }
        page->rebuildPlanCard();
        page->refresh();
        if (page->m_plan && page->m_primary->isEnabled())
            page->m_primary->setFocus(Qt::OtherFocusReason);
        else if (QWidget* first = page->m_fields ? page->m_fields->firstField() : nullptr; first && !page->m_plan)
            first->setFocus(Qt::OtherFocusReason);
    };
    QCoro::connect(run(this, programPublisher(m_navigator), &m_navigator.status<accounts::AccountSession>(),
                       m_route.draft, options, linksArticles),
                   &m_navigator.workspace(), [] {});
}

void PublicationReviewPage::publish()
{
    if (m_publishing || !m_plan || m_message)
        return;
    m_publishing = true;
    refresh();
    // The run belongs to the workspace, not to this page: closing the window meanwhile neither
    // cancels it nor loses its record.
    auto run = [](QPointer<PublicationReviewPage> page, std::shared_ptr<SocialPublisher> publisher,
                  SocialPublishPlan plan, std::optional<XArticlePostReview> articles, PublicationRoute route,
                  SecretStore* keyring, RecoveryCopies* copies) -> QCoro::Task<void> {
        std::optional<WorkspaceRecord> result;
        QString failure;
        try {
            if (route.scheduleAt) {
                // Queued for the slot, with the reviewed plan as its TikTok choices, in one transaction.
                result = co_await scheduling::scheduleDraft(publisher->workspace(), *keyring, route.draft,
                                                            *route.scheduleAt, plan, std::nullopt, std::nullopt, false);
            } else if (route.quickX) {
                // A quick post is stored first, then checked again as stored: it goes out only
                // when the account and the words are still the ones reviewed.
                const WorkspaceRecord stored = publisher->workspace().save(route.draft);
                // Saved, the words are no longer unsaved writing: no copy is offered again. The
                // page's keeper removes the copy; without the page, it goes here.
                if (page) {
                    page->m_quickXWords->stored();
                    page->m_route.draft = stored;
                    page->m_route.quickX = false;
                } else {
                    copies->remove(QString::fromLatin1(quickXRecoveryEditor), QString::fromLatin1(quickXRecoveryEditor));
                }
                SocialPublishPlan fresh = co_await publisher->review(stored, {});
                if (fresh.accountID != plan.accountID || fresh.posts != plan.posts || fresh.replyID)
                    throw WorkspaceError(QStringLiteral("The X account or post changed. Review the post before trying again."));
                result = co_await publisher->publish(std::move(fresh), false, false);
            } else if (articles) {
                result = co_await publisher->publishXArticlePost(std::move(*articles), false);
            } else {
                result = co_await publisher->publish(std::move(plan), false, false);
            }
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        if (result && page)
            page->announce(*result);
        if (result && route.completed)
            route.completed(*result);
        if (!page)
            co_return;
        page->m_publishing = false;
        if (result) {
            Navigator& window = page->m_navigator;
            window.navigate([&window] { window.closeRoute(); });
            co_return;
        }
        page->m_message = failure;
        // An attempt that may have gone out stands in the way of another until the writer allows it.
        const QString draftID = page->m_plan ? page->m_plan->draftID : route.draft.id();
        for (const WorkspaceRecord& record : publisher->workspace().records())
            if (record.kind == RecordKind::publication && record[RecordField::draftId] == draftID
                && (record.publicationStatus() == PublicationStatus::uncertain
                    || record.publicationStatus() == PublicationStatus::publishing))
                page->m_standingPublication = record.id();
        page->refresh();
        // The disabled primary action can't keep the focus: it goes to what is left to do.
        (page->m_allowRetry->isVisible() ? page->m_allowRetry : page->m_close)->setFocus(Qt::OtherFocusReason);
    };
    QCoro::connect(run(this, programPublisher(m_navigator), *m_plan, m_xArticleReview, m_route,
                       &m_navigator.services().secrets(), &m_navigator.services().recoveryCopies()),
                   &m_navigator.workspace(), [] {});
}

void PublicationReviewPage::announce(const WorkspaceRecord& record)
{
    // The banner the schedule writes for a published or queued post, in place of any notice.
    if (const std::optional<PostResultNotice> notice = scheduling::postResultNotice(record)) {
        Workspace& workspace = m_navigator.workspace();
        if (workspace.notice())
            workspace.setNotice(std::nullopt);
        m_navigator.status<scheduling::SchedulingStatus>().setPostResultNotice(*notice);
    }
}

void PublicationReviewPage::leave()
{
    if (m_publishing)
        return;
    Navigator& window = m_navigator;
    if (m_route.quickX) {
        // The quick post's words go back to its page, unsaved as they were.
        const QuickXRoute back{.text = m_route.draft[RecordField::content]};
        window.showRoute(back);
        return;
    }
    window.navigate([&window] { window.closeRoute(); });
}

void PublicationReviewPage::allowAnotherAttempt()
{
    if (!m_standingPublication || m_publishing)
        return;
    const QString name = platformName(rawValue(platform()));
    QMessageBox ask(QMessageBox::Warning, QStringLiteral("Allow another attempt?"),
                    QStringLiteral("%1 may already show this post. Check the account on %1 first: another attempt "
                                   "could post it twice.")
                        .arg(name),
                    QMessageBox::NoButton, window());
    QPushButton* allow = ask.addButton(QStringLiteral("Allow another attempt"), QMessageBox::AcceptRole);
    ask.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    ask.setDefaultButton(qobject_cast<QPushButton*>(ask.buttons().constLast()));
    ask.exec();
    if (ask.clickedButton() != allow)
        return;
    try {
        allowPublicationRetry(m_navigator.workspace(), *m_standingPublication);
    } catch (const std::exception& error) {
        m_message = errorDescription(error);
        refresh();
        return;
    }
    // A fresh review: the plan is checked again against what is stored now.
    m_standingPublication.reset();
    m_message.reset();
    m_plan.reset();
    m_xArticleReview.reset();
    rebuildPlanCard();
    if (asksForFields())
        refresh();
    else
        review();
}

void PublicationReviewPage::rebuildPlanCard()
{
    while (QLayoutItem* item = m_planLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (m_plan)
        fillReviewPlanCard(m_planLayout, *m_plan, m_xArticleReview, m_route.draft);
}

void PublicationReviewPage::refresh()
{
    // The fields exist only while there is no plan; a running review's progress line takes their place.
    if (m_fields)
        m_fields->setVisible(!m_plan && !m_reviewing);
    m_checking->setVisible(!m_plan && m_reviewing);
    m_planCard->setVisible(m_plan.has_value());
    m_progress->setVisible(m_publishing);
    m_close->setEnabled(!m_publishing);
    if (m_plan) {
        m_primary->setVisible(true);
        if (m_xArticleReview)
            m_primary->setText(QStringLiteral("Publish together on X"));
        else if (m_route.scheduleAt)
            m_primary->setText(QStringLiteral("Schedule TikTok post"));
        else
            m_primary->setText(QStringLiteral("Post now on ") + platformName(rawValue(m_plan->platform)));
        m_primary->setEnabled(!m_publishing && !m_message);
    } else {
        m_primary->setVisible(asksForFields());
        m_primary->setText(QStringLiteral("Review"));
        m_primary->setEnabled(!m_reviewing && (!m_fields || m_fields->readyForReview()));
    }
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
    m_allowRetry->setVisible(m_standingPublication.has_value() && !m_publishing);
}

} // namespace quillmere::publishing
