/*
 * Publishes an article in two steps: review() saves the editor, authorizes and leaves a plan in
 * m_reviewed; publish() takes that plan out and hands it to the publisher, while cancel() drops
 * it. Both steps finish in coroutines that may outlive the box, so they hold it through a QPointer
 * and share ownership of the publisher. m_busy keeps the two from overlapping. What is visible is
 * derived in refresh() from m_busy, m_reviewed, m_error and the stored article, so code that
 * changes one of these must call it afterwards.
 */
#include "publishing/ui/XArticlePublishControls.h"

#include "accounts/AccountSession.h"
#include "base/Error.h"
#include "base/TaskFailure.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/RemoveLater.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPlatformLabel.h"
#include "model/CompanionSchedule.h"
#include "pages/Navigator.h"
#include "platform/PlatformServices.h"
#include "social/x/XQuoteComposer.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quillmere::publishing {
namespace {

// The article's public link when it is an https address on X's web site.
std::optional<QUrl> publishedLink(const WorkspaceRecord& article)
{
    const std::optional<QUrl> url = CompanionPublication::postURL(article[RecordField::articleURL]);
    // The host has to match exactly: an address on a subdomain or another site gives none, and the
    // link stays hidden.
    if (!url || url->host() != QLatin1String(x_quote_composer::currentHost))
        return std::nullopt;
    return url;
}

} // namespace

// The controls are created without a parent and get one when the layouts below take them in. The
// closing refresh() decides which of them show, so a box opened on an article already being
// published starts in the right state.
XArticlePublishControls::XArticlePublishControls(Workspace& workspace, WorkspaceRecord article, Save save,
                                                 std::shared_ptr<XArticlePublisher> publisher, QWidget* parent)
    : StudioSurface(14, parent)
    , m_workspace(workspace)
    , m_article(std::move(article))
    , m_save(std::move(save))
    , m_publisher(std::move(publisher))
    , m_review(new StudioButton(QStringLiteral("Review & publish on X…"), QStringLiteral("paperplane")))
    , m_progress(new QProgressBar)
    , m_confirm(new QWidget)
    , m_question(studioTextLabel({}, StudioTextStyle::callout, StudioTextWrap::words))
    , m_cancel(new StudioButton(QStringLiteral("Cancel")))
    , m_publish(new StudioButton(QStringLiteral("Publish article now"), QStringLiteral("paperplane.fill")))
    , m_warning(studioTextLabel(QStringLiteral("X hasn’t confirmed the result. Check your X Articles before allowing "
                                               "another attempt in Publishing history."),
                                StudioTextStyle::callout, StudioTextWrap::words))
    , m_errorLine(studioSecondaryLabel({}, StudioTextStyle::callout, StudioTextWrap::words))
{
    setObjectName(QStringLiteral("article.controls"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new StudioPlatformLabel(QStringLiteral("x"), QStringLiteral("X article")), 0, Qt::AlignVCenter);
    m_review->setObjectName(QStringLiteral("article.reviewPublish"));
    m_review->setAutoDefault(true);
    connect(m_review, &QPushButton::clicked, this, &XArticlePublishControls::review);
    row->addWidget(m_review, 0, Qt::AlignVCenter);
    m_progress->setObjectName(QStringLiteral("article.progress"));
    // An empty range makes Qt draw a moving indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(64);
    m_progress->setAccessibleName(QStringLiteral("Publishing"));
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    // Starts with an empty address and stays hidden until refresh() finds a published link and
    // swaps in a new control.
    m_link = new StudioExternalLink(QStringLiteral("View published article"), QUrl());
    m_link->setObjectName(QStringLiteral("article.link"));
    row->addWidget(m_link, 0, Qt::AlignVCenter);
    row->addStretch(1);
    stack->addLayout(row);

    stack->addWidget(studioSecondaryLabel(QStringLiteral("Publishes the full article to your connected X account. "
                                                         "Requires X Article access and API credits."),
                                          StudioTextStyle::caption, StudioTextWrap::words));

    m_confirm->setObjectName(QStringLiteral("article.confirm"));
    // The question and its two buttons live in m_confirm, so one setVisible call shows or hides
    // them together.
    auto* confirm = new QHBoxLayout(m_confirm);
    confirm->setContentsMargins(0, 0, 0, 0);
    confirm->setSpacing(10);
    m_question->setObjectName(QStringLiteral("article.question"));
    confirm->addWidget(m_question, 1);
    m_cancel->setObjectName(QStringLiteral("article.cancel"));
    m_cancel->setAutoDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &XArticlePublishControls::cancel);
    confirm->addWidget(m_cancel);
    m_publish->setObjectName(QStringLiteral("article.publish"));
    m_publish->setAutoDefault(true);
    applyPrimaryActionStyle(*m_publish);
    connect(m_publish, &QPushButton::clicked, this, &XArticlePublishControls::publish);
    confirm->addWidget(m_publish);
    stack->addWidget(m_confirm);

    m_warning->setObjectName(QStringLiteral("article.uncertain"));
    stack->addWidget(m_warning);
    m_errorLine->setObjectName(QStringLiteral("article.publishError"));
    m_errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    stack->addWidget(m_errorLine);

    // Lets the box follow changes to the stored article while an attempt is still running, and
    // changes made elsewhere.
    connect(&m_workspace, &Workspace::recordsChanged, this, &XArticlePublishControls::refresh);
    refresh();
}

XArticlePublishControls* XArticlePublishControls::create(Navigator& navigator, const WorkspaceRecord& article, Save save)
{
    // The authorization callback keeps this bare pointer, so the session must outlive the
    // publisher and any coroutine still using it.
    accounts::AccountSession* session = &navigator.status<accounts::AccountSession>();
    auto publisher = std::make_shared<XArticlePublisher>(
        navigator.workspace(), SocialTransport(navigator.services().http()),
        [session] { return session->authorized(SocialPlatform::x); });
    return new XArticlePublishControls(navigator.workspace(), article, std::move(save), std::move(publisher));
}

WorkspaceRecord XArticlePublishControls::current() const
{
    // The copy is the fallback for an article the workspace no longer lists; its fields are as old
    // as the box.
    return listedRecordWithID(m_workspace, m_article.id()).value_or(m_article);
}

QString XArticlePublishControls::errorText() const
{
    // A failure seen by this box hides the one stored on the article until the next review()
    // clears it.
    if (m_error)
        return *m_error;
    return current()[RecordField::articlePublicationError];
}

void XArticlePublishControls::review()
{
    // m_busy is tested first, so a click during a running step does not save the editor again. A
    // failed save ends the review before an account is asked for.
    if (m_busy || !m_save())
        return;
    m_busy = true;
    m_error.reset();
    refresh();
    // The lambda captures nothing and takes its values as parameters, which the coroutine keeps in
    // its own frame. Captures would die with the local lambda when review() returns, while the
    // coroutine may still be suspended.
    auto run = [](QPointer<XArticlePublishControls> box, std::shared_ptr<XArticlePublisher> publisher,
                  WorkspaceRecord article) -> QCoro::Task<void> {
        // Declared outside the try block so the outcome can be applied after it. An exception from
        // the authorization or from the plan's constructor leaves it empty and fills failure.
        std::optional<XArticlePublishPlan> plan;
        QString failure;
        try {
            const ManagedSocialAccount account = co_await publisher->authorize()();
            plan.emplace(article, account);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        // The box can be destroyed during the wait above; the QPointer is then null and the result
        // is dropped.
        if (!box)
            co_return;
        box->m_busy = false;
        if (plan)
            box->m_reviewed = std::move(plan);
        else
            box->m_error = failure;
        box->refresh();
    };
    // The article as the save left it.
    QCoro::connect(run(this, m_publisher, current()), this, [] {});
}

void XArticlePublishControls::cancel()
{
    // Only the plan goes; edits saved by review() stay. A publish already started owns its plan
    // and is not stopped.
    m_reviewed.reset();
    refresh();
}

void XArticlePublishControls::publish()
{
    if (m_busy || !m_reviewed)
        return;
    // Moving out of an optional leaves it engaged, so the reset is needed to hide the
    // confirmation. It also means one review allows one attempt: a retry has to start from
    // review().
    XArticlePublishPlan plan = std::move(*m_reviewed);
    m_reviewed.reset();
    m_busy = true;
    refresh();
    auto run = [](QPointer<XArticlePublishControls> box, std::shared_ptr<XArticlePublisher> publisher,
                  XArticlePublishPlan plan) -> QCoro::Task<void> {
        // failureOf turns an exception into text, and false marks the attempt as not coming from
        // an agent. The publisher compares the plan with the stored article again, so an edit made
        // after the review comes back here as an error.
        QCoro::Task<std::optional<QString>> publishing = failureOf(publisher->publish(std::move(plan), false));
        const std::optional<QString> failure = co_await std::move(publishing);
        if (!box)
            co_return;
        box->m_busy = false;
        if (failure)
            box->m_error = *failure;
        box->refresh();
    };
    QCoro::connect(run(this, m_publisher, std::move(plan)), this, [] {});
}

void XArticlePublishControls::refresh()
{
    const WorkspaceRecord article = current();
    const QString state = article[RecordField::state];
    // During a review the state is still "draft": the button stays visible but disabled, beside
    // the progress indicator. Once the state is "publishing" the button disappears.
    m_review->setVisible(state == QLatin1String("draft"));
    m_review->setEnabled(!m_busy);
    // The stored state counts too, so an attempt this box did not start also shows as running.
    m_progress->setVisible(m_busy || state == QLatin1String("publishing"));
    const std::optional<QUrl> link = publishedLink(article);
    // Comparing addresses first keeps repeated refreshes from rebuilding an unchanged link.
    if (link && m_link->destination() != *link) {
        // The link's address is fixed: a new one takes the old one's place.
        auto* next = new StudioExternalLink(m_link->text(), *link);
        next->setObjectName(m_link->objectName());
        // replaceWidget searches nested layouts, which is how it finds the link inside the row. It
        // returns the old layout item, now owned by the caller; deleting that does not delete the
        // old widget, which removeLater handles.
        delete m_link->parentWidget()->layout()->replaceWidget(m_link, next);
        removeLater(m_link);
        m_link = next;
    }
    m_link->setVisible(link.has_value());
    m_confirm->setVisible(m_reviewed.has_value());
    if (m_reviewed)
        m_question->setText(QStringLiteral("Publish “") + m_reviewed->title + QStringLiteral("” publicly as ")
                            + m_reviewed->accountName + QStringLiteral("?"));
    // An earlier plan can still be on screen while a new review runs, so the button follows m_busy
    // as well.
    m_publish->setEnabled(!m_busy);
    // In this state the review button is hidden too, so the box offers no way to try again.
    m_warning->setVisible(state == QLatin1String("uncertain"));
    const QString error = errorText();
    m_errorLine->setText(error);
    m_errorLine->setVisible(!error.isEmpty());
}

} // namespace quillmere::publishing
