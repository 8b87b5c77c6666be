#include "publishing/x/XArticlePublisher.h"

#include "publishing/WorkspacePublications.h"
#include "publishing/WorkspaceXArticles.h"
#include "social/x/XClient.h"
#include "social/x/XQuoteComposer.h"
#include "workspace/ListedRecord.h"
#include "workspace/PublicationLease.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>
#include <optional>

namespace quillmere::publishing {

namespace {

const QString changedSincePlan = QStringLiteral("The article or X account changed. Review it again before publishing.");

// The publication record as stored, after the write that carries its state to the article.
WorkspaceRecord store(Workspace& workspace, const WorkspaceRecord& publication)
{
    updateXArticlePublication(workspace, publication);
    return listedRecordOf(workspace, RecordKind::publication, publication.id()).value_or(publication);
}

// What a failure after the record opened leaves the attempt as, and the sentence the writer reads.
// Only a refusal X answered surely left nothing behind.
std::pair<PublicationStatus, QString> outcomeOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SocialRequestError& error) {
        QString message = error.errorDescription();
        switch (error.statusCode().value_or(0)) {
        case 401:
            message = QStringLiteral("Reconnect your X account in Connections, then review the article again.");
            break;
        case 402:
            message = QStringLiteral("X requires API credits to publish this article. Add credits in the X Developer "
                                     "Console, then retry. Your draft is safe.");
            break;
        case 403:
            message = QStringLiteral("X declined Article access. Check that this account can publish Articles and the "
                                     "connection has posting permission. Your draft is safe.");
            break;
        default:
            break;
        }
        return {error.uncertain() ? PublicationStatus::uncertain : PublicationStatus::failed, message};
    } catch (const std::exception& error) {
        return {PublicationStatus::uncertain, errorDescription(error)};
    } catch (...) {
    }
    return {PublicationStatus::uncertain,
            QStringLiteral("Publishing stopped unexpectedly. Check your X profile before retrying.")};
}

} // namespace

XArticlePublisher::XArticlePublisher(Workspace& workspace, SocialTransport transport, Authorize authorize)
    : m_workspace(workspace)
    , m_transport(std::move(transport))
    , m_authorize(std::move(authorize))
{
}

QCoro::Task<WorkspaceRecord> XArticlePublisher::publish(XArticlePublishPlan plan, bool fromAgent, PublicationLease* lease)
{
    Workspace& workspace = m_workspace;
    QCoro::Task<ManagedSocialAccount> authorizing = m_authorize();
    const ManagedSocialAccount account = co_await std::move(authorizing);

    // Held from here to the end of the attempt; a lease the caller passed stays the caller's.
    std::optional<PublicationLease> own;
    if (!lease)
        own.emplace(workspace.claimPublication());
    // Nobody else is publishing now: what a killed process left open is settled first.
    recoverInterruptedPublications(workspace, own ? *own : *lease);

    // What is stored now, by this process or another; the article is read by its id.
    workspace.catchUp();
    std::optional<WorkspaceRecord> found = listedRecordOf(workspace, RecordKind::article, plan.articleID);
    if (found && !isXArticle(*found))
        found.reset();
    if (!found || (*found)[RecordField::updatedAt] != plan.revision)
        throw WorkspaceError(changedSincePlan);
    if (XArticlePublishPlan(*found, account).fingerprint != plan.fingerprint)
        throw WorkspaceError(changedSincePlan);

    WorkspaceRecord publication = beginXArticlePublication(workspace, plan, fromAgent);

    // From here on every failure is recorded before it reaches the caller.
    std::exception_ptr failure;
    try {
        const social::XClient client(m_transport);
        const QString token = account.session.accessToken;
        if (publication[article_field::remoteArticleId].isEmpty()) {
            publication.setText(article_field::phase, article_phase::creatingDraft);
            publication = store(workspace, publication);
            const QString draftID = co_await client.createArticleDraft(plan.payload, token);
            publication.setText(article_field::remoteArticleId, draftID);
            publication.setText(article_field::phase, article_phase::draftCreated);
            publication = store(workspace, publication);
        }
        publication.setText(article_field::phase, article_phase::publishingArticle);
        publication = store(workspace, publication);
        const QString postID = co_await client.publishArticle(publication[article_field::remoteArticleId], token);

        const QString at = workspaceTimestamp(workspace.now());
        const QString address =
            QStringLiteral("https://%1/i/web/status/%2").arg(QLatin1String(x_quote_composer::currentHost), postID);
        publication.setText(RecordField::status, rawValue(PublicationStatus::published));
        publication.setText(article_field::phase, article_phase::published);
        publication.setText(RecordField::publishedAt, at);
        publication.fields.insert(
            RecordField::steps,
            QJsonArray{QJsonObject{{QStringLiteral("id"), postID}, {QStringLiteral("url"), address}, {QStringLiteral("at"), at}}});
        publication = store(workspace, publication);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        const WorkspaceRecord done = publication;
        co_return done;
    }

    const auto [status, message] = outcomeOf(failure);
    publication.setText(RecordField::status, rawValue(status));
    publication.setText(RecordField::error, message);
    try {
        updateXArticlePublication(workspace, publication);
    } catch (...) {
        // The record stays "publishing"; the recovery pass settles it as uncertain.
    }
    throw SocialRequestError(message, status == PublicationStatus::uncertain);
}

QCoro::Task<void> publishPendingXArticles(Workspace& workspace, XArticlePublisher& publisher)
{
    // Requests stored after this look wait for the next call. Only articles hold one: the store
    // picks them by their summaries.
    const QList<WorkspaceRecord> snapshot =
        pickedOrListedRecords(workspace, {{.kind = RecordKind::article, .scheduleStates = {}, .longFormStates = {}}});
    for (const WorkspaceRecord& article : snapshot) {
        if (!isXArticle(article))
            continue;
        const std::optional<QJsonObject> request = xArticlePublishRequest(article);
        if (!request)
            continue;
        std::exception_ptr failure;
        try {
            QCoro::Task<ManagedSocialAccount> authorizing = publisher.authorize()();
            const ManagedSocialAccount account = co_await std::move(authorizing);
            const XArticlePublishPlan plan(article, account);
            if (request->value(QStringLiteral("revision")) != QJsonValue(plan.revision)
                || request->value(QStringLiteral("account")) != QJsonValue(plan.accountKey))
                throw WorkspaceError(
                    QStringLiteral("The article or connected X account changed. Review it again before publishing."));
            QCoro::Task<WorkspaceRecord> publishing = publisher.publish(plan, false);
            co_await std::move(publishing);
        } catch (const PublicationLeaseBusy&) {
            // Another attempt holds the lock: the request waits for the next call, untouched.
            continue;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        try {
            failXArticlePublishRequest(
                workspace, article.id(),
                errorDescription(failure,
                                 QStringLiteral("Publishing stopped unexpectedly. Check your X profile before retrying.")));
        } catch (...) {
            // The failure stays unwritten; the request is tried again on the next call.
        }
    }
}

} // namespace quillmere::publishing
