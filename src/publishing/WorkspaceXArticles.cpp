/*
 * Ties X articles to the posts that link them and takes an article through its publishing states.
 * A phone's request waits on a draft article until beginXArticlePublication swaps it for a
 * publication record and marks both "publishing"; updateXArticlePublication then copies later
 * outcomes of that record back onto the article. The writing functions read the stored record
 * again inside withChanges, so their checks and writes see the same state and not the caller's
 * older copy. The article's state and updatedAt are the guard: an attempt or a request is accepted
 * for a draft whose updatedAt still equals the revision the caller saw.
 */
#include "publishing/WorkspaceXArticles.h"

#include "base/Json.h"
#include "model/PostFormat.h"
#include "model/SocialPlatform.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/XArticlePublishPlan.h"
#include "publishing/XPostArticleLinks.h"
#include "workspace/ListedRecord.h"
#include "workspace/PublicationLease.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QSet>

#include <exception>
#include <optional>

namespace quillmere::publishing {

namespace {

const QString unavailable = QStringLiteral("The workspace is unavailable.");

// Called ahead of withChanges, so a closed workspace is reported with this sentence before a
// transaction is tried.
void requireOpen(const Workspace& workspace)
{
    if (!workspace.database())
        throw WorkspaceError(unavailable);
}

// The X article with the id, read by its id.
std::optional<WorkspaceRecord> findXArticle(const Workspace& workspace, const QString& id)
{
    // An id that names another platform's article gives none, so callers handle it just like a
    // missing article.
    std::optional<WorkspaceRecord> found = listedRecordOf(workspace, RecordKind::article, id);
    return found && isXArticle(*found) ? found : std::nullopt;
}

} // namespace

bool isXArticle(const WorkspaceRecord& record)
{
    return record.kind == RecordKind::article && isXOrMissing(record[RecordField::platform]);
}

QList<WorkspaceRecord> xReplyArticles(const Workspace& workspace, const WorkspaceRecord& post, const QString& text)
{
    // Article markers belong to replies, which a single post does not have, so other formats stop
    // before any lookup.
    if (post.platform() != SocialPlatform::x || !isThreadLike(post.postFormat()))
        return {};
    QSet<QString> linked;
    try {
        WorkspaceRecord current = post;
        // The text may be an edit that is not stored yet, so it goes onto a copy and the caller's
        // post stays as it is.
        current.setText(RecordField::content, text);
        const XPostArticleLinks links(current, xDraftPosts(current), workspace);
        for (const WorkspaceRecord& article : links.replyArticles())
            linked.insert(article.id());
    } catch (const std::exception&) {
        return {}; // reply links are shown only when every link of the post resolves
    }
    // In the order of records(): walked there once the lists are read, else picked by their ids.
    const QList<WorkspaceRecord> ordered = workspace.recordsRead()
        ? workspace.records()
        : listedRecordsWithIDs(workspace, QStringList(linked.cbegin(), linked.cend()));
    // The set has no order of its own, so the walk over the ordered list decides the order. Two
    // replies that link one article yield it once.
    QList<WorkspaceRecord> articles;
    for (const WorkspaceRecord& record : ordered) {
        if (record.kind == RecordKind::article && linked.contains(record.id()))
            articles << record;
    }
    return articles;
}

WorkspaceRecord linkedArticleDraft(Workspace& workspace, const WorkspaceRecord& post)
{
    // One transaction covers the new article and the link to it, so a failure cannot leave an
    // article that its post does not name.
    return workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> found = listedRecordOf(workspace, RecordKind::draft, post.id());
        // A draft without a schedule compares unequal to all three states, because an empty
        // optional never equals a value. An uncertain post counts as on its way, since it may
        // already be out.
        const std::optional<ScheduleStatus> schedule = found ? found->scheduleState() : std::nullopt;
        const bool onItsWay = schedule == ScheduleStatus::posting || schedule == ScheduleStatus::posted
            || schedule == ScheduleStatus::uncertain;
        // The article is made from the stored text, so that text must be the one the writer sees.
        if (!found || found->fields != post.fields || found->platform() != SocialPlatform::x
            || found->postFormat() == PostFormat::reply || (*found)[RecordField::content].trimmed().isEmpty() || onItsWay)
            throw WorkspaceError(QStringLiteral("Save the current X post text before creating an article."));
        WorkspaceRecord stored = *found;
        const QString linkedID = stored[RecordField::xArticleID];
        if (!linkedID.isEmpty()) {
            // A link to anything else is replaced.
            const std::optional<WorkspaceRecord> linked = findXArticle(workspace, linkedID);
            // Returns before any write, so asking twice for the same post gives the same article.
            // One that now sits in another project falls through, and the post gets a new article
            // and link.
            if (linked && linked->projectID() == stored.projectID())
                return *linked;
        }
        // For a thread of three posts the list has three parts and the article body takes the
        // first. An empty list falls back to the whole content, as first() must not be called on
        // it.
        const QStringList parts = xDraftPosts(stored);
        WorkspaceRecord article = WorkspaceRecord::newRecord(RecordKind::article, stored.projectID(), workspace.now());
        article.setText(RecordField::title, stored.title());
        article.setText(RecordField::body, parts.isEmpty() ? stored[RecordField::content] : parts.first());
        // The article points back to its post by the content reference, or by the record id when
        // the post has none.
        article.setText(RecordField::sourceContentID, stored.referenceID().value_or(stored.id()));
        const WorkspaceRecord saved = workspace.save(article);
        // Read again after the article was saved, so the link is added to the post as it stands
        // now in the transaction.
        WorkspaceRecord linked = listedRecordOf(workspace, RecordKind::draft, post.id()).value_or(stored);
        linked.setText(RecordField::xArticleID, saved.id());
        workspace.save(linked);
        return saved;
    });
}

WorkspaceRecord beginXArticlePublication(Workspace& workspace, const XArticlePublishPlan& plan, bool fromAgent)
{
    requireOpen(workspace);
    // The article's attempts as the store finds them now; the caller holds the publishing lock.
    const std::optional<QList<WorkspaceRecord>> named = recordsNaming(workspace, plan.articleID);
    return workspace.withChanges([&] {
        // The plan holds the text the writer reviewed. An edit since then changes updatedAt, so it
        // no longer equals plan.revision and the attempt stops before anything is written.
        const std::optional<WorkspaceRecord> found = findXArticle(workspace, plan.articleID);
        if (!found || (*found)[RecordField::state] != QLatin1String("draft")
            || (*found)[RecordField::updatedAt] != plan.revision)
            throw WorkspaceError(QStringLiteral("The article changed or has an unresolved publishing attempt."));
        WorkspaceRecord article = *found;
        // An agent needs both settings on. They are read inside the transaction, so switching one
        // off also stops an agent whose plan was made earlier.
        if (fromAgent
            && !(lookup::isOn(workspace.settings(), QStringLiteral("mcpEnabled"))
                 && lookup::isOn(workspace.settings(), QStringLiteral("mcpAllowPosting"))))
            throw WorkspaceError(QStringLiteral("Immediate agent posting is off in Quillmere Settings."));

        // The loop runs on after a match, because a later record may still block the attempt. The
        // first failed record with the plan's fingerprint is reused; since the fingerprint covers
        // the account, a retry through another account gets a new record.
        std::optional<WorkspaceRecord> reused;
        for (const WorkspaceRecord& record : publicationsOf(workspace, article.id(), named)) {
            if (blocksANewAttempt(record.publicationStatus()))
                throw WorkspaceError(QStringLiteral("Check the existing X Article publishing attempt before retrying."));
            if (!reused && record[QStringLiteral("fingerprint")] == plan.fingerprint
                && record.publicationStatus() == PublicationStatus::failed)
                reused = record;
        }
        // A reused record keeps X's draft id and its phase, so a retry publishes that draft.
        WorkspaceRecord receipt =
            reused ? *reused : WorkspaceRecord::newRecord(RecordKind::publication, article.projectID(), workspace.now());
        // This id is how updateXArticlePublication finds the article again. The fields below are
        // set on a reused record too, which clears the error of its failed attempt.
        receipt.setText(RecordField::draftId, article.id());
        receipt.setText(QStringLiteral("contentKind"), RecordKind::article);
        receipt.setText(RecordField::platform, rawValue(SocialPlatform::x));
        receipt.setText(RecordField::title, plan.title);
        receipt.setText(RecordField::accountId, plan.accountKey);
        receipt.setText(QStringLiteral("accountName"), plan.accountName);
        receipt.setText(QStringLiteral("fingerprint"), plan.fingerprint);
        // Stored before this function returns to its caller. If the attempt is then cut short, the
        // record still says "publishing" and keeps a second attempt from starting.
        receipt.setText(RecordField::status, rawValue(PublicationStatus::publishing));
        receipt.setText(RecordField::error, QString());
        const WorkspaceRecord written = workspace.put(receipt);

        // The article leaves "draft" here, so a second call with the same plan fails the state
        // check above.
        article.setText(RecordField::state, rawValue(LongFormState::publishing));
        article.setText(article_field::publicationId, written.id());
        // The attempt now stands in for the phone's request; left in place, the request could be
        // taken up again.
        article.fields.remove(article_field::publishRequest);
        // put does not stamp the record, so updatedAt still names the text that was reviewed.
        workspace.put(article);
        return listedRecordOf(workspace, RecordKind::publication, written.id()).value_or(written);
    });
}

// The stamp goes onto a copy: the caller's record keeps its old updatedAt.
void updateXArticlePublication(Workspace& workspace, const WorkspaceRecord receipt)
{
    requireOpen(workspace);
    workspace.withChanges([&] {
        WorkspaceRecord updated = receipt;
        updated.markUpdated(workspace.now());
        // The record is stored before the article is looked up, so the outcome is kept even when
        // the article is gone.
        workspace.put(updated);
        const std::optional<WorkspaceRecord> found = listedRecordOf(workspace, RecordKind::article, updated[RecordField::draftId]);
        if (!found)
            return;
        WorkspaceRecord article = *found;
        const QString status = updated[RecordField::status];
        // A failed attempt puts the article back to "draft", which beginXArticlePublication
        // requires, so it can be tried again; the mirror status below still reads "failed". Other
        // statuses become the state as they are: "uncertain" keeps the article out of "draft" and
        // so closed to a new attempt.
        const bool failed = updated.publicationStatus() == PublicationStatus::failed;
        article.setText(RecordField::state, failed ? QString(rawValue(LongFormState::draft)) : status);
        article.setText(RecordField::articlePublicationStatus, status);
        article.setText(RecordField::articlePublicationError, updated[RecordField::error]);
        if (updated.publicationStatus() == PublicationStatus::published) {
            // The address comes from the first recorded step. With no steps the article's address
            // is set to empty text, replacing an older one.
            const QJsonArray steps = updated.fields.value(RecordField::steps).toArray();
            article.setText(RecordField::articleURL,
                            steps.isEmpty() ? QString() : steps.first().toObject().value(RecordField::url).toString());
            article.setText(article_field::publishedAt, updated[RecordField::publishedAt]);
        }
        workspace.put(article);
    });
}

void queueXArticlePublication(Workspace& workspace, const QString& articleID, const QString& revision,
                              const QString& accountKey, const QString& requestID)
{
    requireOpen(workspace);
    workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> found = findXArticle(workspace, articleID);
        // An empty body or account key is refused with the same sentence as a changed article, so
        // a request is not stored that has nothing to send or no account to send it through.
        if (!found || (*found)[RecordField::updatedAt] != revision || (*found)[RecordField::state] != QLatin1String("draft")
            || (*found)[RecordField::body].isEmpty() || accountKey.isEmpty())
            throw WorkspaceError(QStringLiteral("The article changed. Review the latest text before publishing."));
        WorkspaceRecord article = *found;
        const QJsonValue waiting = article.fields.value(article_field::publishRequest);
        if (waiting.isObject()) {
            // A repeat still passes the revision check above, because storing the request left
            // updatedAt alone. It returns without a write; a request with another id is refused
            // while the first one waits.
            if (waiting.toObject().value(QStringLiteral("id")) == QJsonValue(requestID))
                return; // the same phone request delivered twice
            throw WorkspaceError(QStringLiteral("This article is already waiting for your computer to publish."));
        }
        // The revision and account stay with the request, so whoever carries it out knows which
        // text and account were meant. All three members are text, the form xArticlePublishRequest
        // accepts.
        article.fields.insert(article_field::publishRequest,
                              QJsonObject{{QStringLiteral("id"), requestID},
                                          {QStringLiteral("revision"), revision},
                                          {QStringLiteral("account"), accountKey}});
        // Just the mirror status says "queued". The state stays "draft", or
        // beginXArticlePublication would refuse the article.
        article.setText(RecordField::articlePublicationStatus, QStringLiteral("queued"));
        article.setText(RecordField::articlePublicationError, QString());
        workspace.put(article);
    });
}

std::optional<QJsonObject> xArticlePublishRequest(const WorkspaceRecord& article)
{
    return json::textObject(article.fields.value(article_field::publishRequest));
}

void failXArticlePublishRequest(Workspace& workspace, const QString& articleID, const QString& sentence)
{
    workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> stored = listedRecordOf(workspace, RecordKind::article, articleID);
        // An attempt that opened wrote its own outcome; only a draft still shows the request.
        if (!stored || (*stored)[RecordField::state] != QLatin1String("draft"))
            return;
        WorkspaceRecord changed = *stored;
        // With the request gone the article can be queued again; while it stays,
        // queueXArticlePublication refuses a request with another id. The revision is not
        // compared, so the failure also reaches an article edited in the meantime.
        changed.fields.remove(article_field::publishRequest);
        changed.setText(RecordField::articlePublicationStatus, rawValue(PublicationStatus::failed));
        changed.setText(RecordField::articlePublicationError, sentence);
        workspace.put(changed);
    });
}

} // namespace quillmere::publishing
