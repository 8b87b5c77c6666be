#include "publishing/ReviewSession.h"

#include "model/XThreadText.h"
#include "platform/preferences/RecoveryCopies.h"
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/tiktok/TikTokPublishing.h"
#include "workspace/RecordKinds.h"
#include "workspace/ListedRecord.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonObject>

namespace quillmere::publishing {

ReviewSession::ReviewSession(PublicationRoute route, Workspace& workspace, Services services, QObject* parent)
    : QObject(parent)
    , m_route(std::move(route))
    , m_workspace(workspace)
    , m_services(std::move(services))
{
    if (m_route.quickX) {
        // The quick post's words stay unsaved writing until the post is stored: the guard asks
        // about them, and the copy kept over a crash continues the quick post page's.
        const QString words = m_route.draft[RecordField::content];
        m_quickXWords = new RecoveryKeeper(
            m_services.copies, QString::fromLatin1(quickXRecoveryEditor), QString::fromLatin1(quickXRecoveryEditor),
            [words]() -> std::optional<QJsonObject> { return QJsonObject{{QStringLiteral("text"), words}}; }, this,
            QStringLiteral("This quick X post"));
    }
}

ReviewSession::~ReviewSession() = default;

SocialPlatform ReviewSession::platform() const { return m_route.draft.platform().value_or(SocialPlatform::x); }

void ReviewSession::review(SocialPublishOptions options)
{
    if (m_reviewing || m_publishing || m_plan)
        return;
    m_reviewing = true;
    m_message.reset();
    m_standingPublication.reset();
    Q_EMIT changed();
    // An X post that links X articles still to be published goes out together with them; a
    // scheduled review never does.
    const bool linksArticles = !m_route.scheduleAt && platform() == SocialPlatform::x
        && (!m_route.draft[RecordField::xArticleID].isEmpty()
            || m_route.draft[RecordField::content].contains(XReplyArticle::prefix));
    // The run belongs to the workspace, not to the page that asked for it.
    QCoro::connect(runReview(this, m_services.publishers.make(m_workspace), m_services.publishers, m_route.draft,
                             std::move(options), linksArticles),
                   &m_workspace, [] {});
}

QCoro::Task<void> ReviewSession::runReview(QPointer<ReviewSession> self, std::shared_ptr<SocialPublisher> publisher,
                                           PublisherFactory publishers, WorkspaceRecord draft,
                                           SocialPublishOptions options, bool linksArticles)
{
    std::optional<SocialPublishPlan> plan;
    std::optional<XArticlePostReview> articles;
    QString failure;
    try {
        if (linksArticles) {
            const ManagedSocialAccount account = co_await publishers.authorized(SocialPlatform::x);
            articles = co_await publisher->reviewXArticlePost(draft, account);
            if (articles)
                plan = articles->post;
        }
        if (!plan)
            plan = co_await publisher->review(std::move(draft), std::move(options));
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    self->m_reviewing = false;
    if (plan) {
        self->m_plan = std::move(plan);
        self->m_xArticleReview = std::move(articles);
    } else {
        self->m_message = failure;
    }
    Q_EMIT self->changed();
    Q_EMIT self->reviewed();
}

void ReviewSession::publish()
{
    if (m_publishing || !m_plan || m_message)
        return;
    m_publishing = true;
    Q_EMIT changed();
    // The run belongs to the workspace, not to the page: closing the window meanwhile neither
    // cancels it nor loses its record.
    QCoro::connect(runPublish(this, m_services.publishers.make(m_workspace), *m_plan, m_xArticleReview, m_route,
                              m_services.schedule, m_services.copies),
                   &m_workspace, [] {});
}

QCoro::Task<void> ReviewSession::runPublish(QPointer<ReviewSession> self, std::shared_ptr<SocialPublisher> publisher,
                                            SocialPublishPlan plan, std::optional<XArticlePostReview> articles,
                                            PublicationRoute route, Schedule schedule, RecoveryCopies* copies)
{
    std::optional<WorkspaceRecord> result;
    QString failure;
    try {
        if (route.scheduleAt) {
            // Queued for the slot, with the reviewed plan as its TikTok choices, in one transaction.
            result = co_await schedule(route.draft, *route.scheduleAt, plan);
        } else if (route.quickX) {
            // A quick post is stored first, then checked again as stored: it goes out only when
            // the account and the words are still the ones reviewed.
            const WorkspaceRecord stored = publisher->workspace().save(route.draft);
            // Stored, the words are no longer unsaved writing: no copy is offered again. The
            // session's keeper removes the copy; without the session, it goes here.
            if (self)
                self->quickPostStored(stored);
            else if (copies)
                copies->remove(QString::fromLatin1(quickXRecoveryEditor), QString::fromLatin1(quickXRecoveryEditor));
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
    if (result && self)
        Q_EMIT self->published(*result);
    if (result && route.completed)
        route.completed(*result);
    if (!self)
        co_return;
    self->m_publishing = false;
    if (result) {
        Q_EMIT self->changed();
        Q_EMIT self->finished();
        co_return;
    }
    self->m_message = failure;
    // An attempt that may have gone out stands in the way of another until the writer allows it.
    const QString draftID = self->m_plan ? self->m_plan->draftID : route.draft.id();
    if (const std::optional<WorkspaceRecord> standing = findPublication(self->m_workspace, draftID, awaitsTheWriter))
        self->m_standingPublication = standing->id();
    Q_EMIT self->changed();
    Q_EMIT self->publishFailed();
}

void ReviewSession::quickPostStored(const WorkspaceRecord& stored)
{
    if (m_quickXWords)
        m_quickXWords->stored();
    m_route.draft = stored;
    m_route.quickX = false;
}

bool ReviewSession::allowAnotherAttempt()
{
    if (!m_standingPublication || m_publishing)
        return false;
    try {
        allowPublicationRetry(m_workspace, *m_standingPublication);
    } catch (const std::exception& error) {
        m_message = errorDescription(error);
        Q_EMIT changed();
        return false;
    }
    // A fresh review: the plan is checked again against the draft as stored now, which the
    // attempt and its release changed.
    if (std::optional<WorkspaceRecord> stored = listedRecordOf(m_workspace, RecordKind::draft, m_route.draft.id()))
        m_route.draft = std::move(*stored);
    m_standingPublication.reset();
    m_message.reset();
    m_plan.reset();
    m_xArticleReview.reset();
    Q_EMIT changed();
    return true;
}

void ReviewSession::loadR2()
{
    // A bucket that is not set up, or cannot be read, is no bucket.
    auto run = [](QPointer<ReviewSession> self, SecretStore* keyring) -> QCoro::Task<void> {
        std::optional<R2Configuration> configuration;
        try {
            const std::optional<R2Profile> profile = co_await R2Profile::saved(*keyring);
            if (profile)
                configuration = profile->configuration;
        } catch (const std::exception&) {
        }
        if (self)
            Q_EMIT self->r2Loaded(configuration);
    };
    QCoro::connect(run(this, &m_services.secrets), this, [] {});
}

void ReviewSession::loadCreator()
{
    auto run = [](QPointer<ReviewSession> self, PublisherFactory publishers) -> QCoro::Task<void> {
        std::optional<TikTokCreator> creator;
        QString failure;
        try {
            const ManagedSocialAccount account = co_await publishers.authorized(SocialPlatform::tiktok);
            const SocialTransport transport = publishers.transport();
            creator = co_await tikTokCreator(transport, account);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        if (!self)
            co_return;
        if (creator) {
            Q_EMIT self->creatorLoaded(*creator);
        } else {
            self->m_message = failure;
            Q_EMIT self->creatorFailed();
        }
        Q_EMIT self->changed();
    };
    QCoro::connect(run(this, m_services.publishers), this, [] {});
}

} // namespace quillmere::publishing
