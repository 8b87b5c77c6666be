#include "publishing/ui/PublicationReviewPage.h"

#include "accounts/AccountSession.h"
#include "design/controls/PrimaryActionStyle.h"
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
#include "publishing/PostVideo.h"
#include "publishing/PublishingQueue.h"
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/r2/R2Hosting.h"
#include "scheduling/ScheduleListing.h"
#include "scheduling/SchedulingStatus.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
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

QLineEdit* field(const QString& name, const QString& accessible, const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(accessible);
    edit->setPlaceholderText(placeholder);
    studioInput(edit);
    return edit;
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
    , m_fields(new QWidget)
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
    // Escape closes the route through the window, as this button does.
    m_close->setObjectName(QStringLiteral("route.close"));
    connect(m_close, &QPushButton::clicked, this, [this] {
        Navigator& window = m_navigator;
        window.navigate([&window] { window.closeRoute(); });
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

    auto* form = new QFormLayout(m_fields);
    form->setContentsMargins(0, 0, 0, 0);
    if (platform() == SocialPlatform::instagram && needsNativePostVideo(m_route.draft)) {
        // A Reel's video goes through the writer's R2 bucket, which this build cannot reach yet:
        // the note says where to set it up, and no address is asked for.
        QLabel* note = studioMutedLabel(
            QStringLiteral("Set up R2 under Settings → Storage & backups → Instagram media hosting."),
            StudioTextStyle::callout, StudioTextWrap::words);
        note->setObjectName(QStringLiteral("review.reelNote"));
        form->addRow(note);
    } else if (platform() == SocialPlatform::instagram) {
        const QString label = QStringLiteral("Public HTTPS JPEG URL");
        m_imageURL = field(QStringLiteral("review.imageURL"), label, QStringLiteral("https://example.com/photo.jpg"));
        form->addRow(label, m_imageURL);
    } else if (platform() == SocialPlatform::reddit) {
        const QString subreddit = QStringLiteral("Subreddit (r/example)");
        const QString flair = QStringLiteral("Flair ID (optional)");
        m_subreddit = field(QStringLiteral("review.subreddit"), subreddit, QStringLiteral("r/example"));
        m_flair = field(QStringLiteral("review.flair"), flair, QString());
        form->addRow(subreddit, m_subreddit);
        form->addRow(flair, m_flair);
    }
    for (QLineEdit* edit : {m_imageURL, m_subreddit, m_flair})
        if (edit)
            connect(edit, &QLineEdit::returnPressed, this, &PublicationReviewPage::review);
    column->addWidget(m_fields);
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

bool PublicationReviewPage::asksForFields() const
{
    return platform() == SocialPlatform::instagram || platform() == SocialPlatform::reddit;
}

void PublicationReviewPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    if (asksForFields()) {
        if (QLineEdit* first = m_imageURL ? m_imageURL : m_subreddit)
            first->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_close->setFocus(Qt::OtherFocusReason);
    review();
}

void PublicationReviewPage::review()
{
    if (m_reviewing || m_publishing || m_plan)
        return;
    m_reviewing = true;
    m_message.reset();
    m_standingPublication.reset();
    refresh();
    SocialPublishOptions options;
    if (m_imageURL)
        options.imageURL = m_imageURL->text();
    if (m_subreddit)
        options.subreddit = m_subreddit->text();
    if (m_flair)
        options.flair = m_flair->text();
    auto run = [](QPointer<PublicationReviewPage> page, std::shared_ptr<SocialPublisher> publisher,
                  WorkspaceRecord draft, SocialPublishOptions options) -> QCoro::Task<void> {
        std::optional<SocialPublishPlan> plan;
        QString failure;
        try {
            plan = co_await publisher->review(std::move(draft), std::move(options));
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        if (!page)
            co_return;
        page->m_reviewing = false;
        if (plan)
            page->m_plan = std::move(plan);
        else
            page->m_message = failure;
        page->rebuildPlanCard();
        page->refresh();
        if (page->m_plan && page->m_primary->isEnabled())
            page->m_primary->setFocus(Qt::OtherFocusReason);
        else if (QLineEdit* first = page->m_imageURL ? page->m_imageURL : page->m_subreddit; first && !page->m_plan)
            first->setFocus(Qt::OtherFocusReason);
    };
    QCoro::connect(run(this, programPublisher(m_navigator), m_route.draft, std::move(options)), &m_navigator.workspace(),
                   [] {});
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
                  SocialPublishPlan plan, PublicationRoute route) -> QCoro::Task<void> {
        std::optional<WorkspaceRecord> result;
        QString failure;
        try {
            if (route.quickX) {
                // A quick post is stored first, then checked again as stored: it goes out only
                // when the account and the words are still the ones reviewed.
                const WorkspaceRecord stored = publisher->workspace().save(route.draft);
                SocialPublishPlan fresh = co_await publisher->review(stored, {});
                if (fresh.accountID != plan.accountID || fresh.posts != plan.posts || fresh.replyID)
                    throw WorkspaceError(QStringLiteral("The X account or post changed. Review the post before trying again."));
                result = co_await publisher->publish(std::move(fresh), false, false);
            } else {
                result = co_await publisher->publish(std::move(plan), false, false);
            }
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        if (result && route.completed)
            route.completed(*result);
        if (!page)
            co_return;
        page->m_publishing = false;
        if (result) {
            page->finished(*result);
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
    QCoro::connect(run(this, programPublisher(m_navigator), *m_plan, m_route), &m_navigator.workspace(), [] {});
}

void PublicationReviewPage::finished(const WorkspaceRecord& record)
{
    // The banner the schedule writes for a published receipt.
    if (const std::optional<PostResultNotice> notice = scheduling::postResultNotice(record))
        m_navigator.status<scheduling::SchedulingStatus>().setPostResultNotice(*notice);
    Navigator& window = m_navigator;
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
    if (!m_plan)
        return;
    const SocialPublishPlan& plan = *m_plan;
    const QString key = rawValue(plan.platform);
    m_planLayout->addWidget(new StudioPlatformLabel(key, platformName(key) + QStringLiteral(" · ") + plan.accountName));
    if (plan.subreddit)
        m_planLayout->addWidget(studioTextLabel(QStringLiteral("r/") + *plan.subreddit, StudioTextStyle::headline));
    if (plan.linkedInDestination && plan.linkedInDestination->kind != QStringLiteral("personal"))
        m_planLayout->addWidget(studioMutedLabel(QStringLiteral("Company page: ") + plan.linkedInDestination->name,
                                                 StudioTextStyle::callout));
    if (plan.publicImage) {
        QLabel* address = studioMutedLabel(*plan.publicImage, StudioTextStyle::callout, StudioTextWrap::words);
        address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_planLayout->addWidget(address);
    }
    for (qsizetype index = 0; index < plan.posts.size(); ++index) {
        QLabel* post = studioTextLabel(plan.posts.at(index), {}, StudioTextWrap::words);
        post->setObjectName(QStringLiteral("review.post"));
        post->setTextFormat(Qt::PlainText);
        post->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_planLayout->addWidget(post);
        if (plan.posts.size() >= 2 && index + 1 < plan.posts.size())
            m_planLayout->addWidget(new StudioRule);
    }
    if (plan.nativeVideo)
        m_planLayout->addWidget(studioMutedLabel(QStringLiteral("Video: ") + plan.nativeVideo->name, StudioTextStyle::callout));
    else if (plan.image)
        m_planLayout->addWidget(studioMutedLabel(QStringLiteral("Image: ") + QFileInfo(*plan.image).fileName(),
                                                 StudioTextStyle::callout));
}

void PublicationReviewPage::refresh()
{
    const bool fields = asksForFields() && !m_plan;
    // While a review runs its progress line takes the place of the fields.
    m_fields->setVisible(fields && !m_reviewing);
    m_checking->setVisible(!m_plan && m_reviewing);
    m_planCard->setVisible(m_plan.has_value());
    m_progress->setVisible(m_publishing);
    m_close->setEnabled(!m_publishing);
    if (m_plan) {
        m_primary->setVisible(true);
        m_primary->setText(QStringLiteral("Post now on ") + platformName(rawValue(m_plan->platform)));
        m_primary->setEnabled(!m_publishing && !m_message);
    } else {
        m_primary->setVisible(asksForFields());
        m_primary->setText(QStringLiteral("Review"));
        m_primary->setEnabled(!m_reviewing);
    }
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
    m_allowRetry->setVisible(m_standingPublication.has_value() && !m_publishing);
}

} // namespace quillmere::publishing
