/*
 * Publishes an X post together with the unpublished articles it links. review() reads the stored
 * draft and builds the plans; publish() claims the lock, runs the same review again and goes on
 * only if the result matches what was reviewed. It then uploads any video, sends the articles in
 * order and prepares the post anew before sending it. Network work goes through m_operations, and
 * the single lease is passed down to the steps that publish.
 */
#include "publishing/x/XArticlePost.h"

#include "model/SocialPlatform.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/XPostArticleLinks.h"
#include "workspace/ListedRecord.h"
#include "workspace/PublicationLease.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"


#include <exception>

namespace quillmere::publishing {

namespace {

const QString changedAtPublishing = QStringLiteral("The post, article or X account changed. Open the review again.");
const QString existingAttempt = QStringLiteral("Check the existing X publishing attempt before retrying.");

} // namespace

XArticlePost::XArticlePost(Workspace& workspace, Operations operations)
    : m_workspace(workspace)
    , m_operations(std::move(operations))
{
}

std::optional<WorkspaceRecord> XArticlePost::currentDraft(const QString& id) const
{
    // What is stored now, by this process or another; read by its id, so that the look never
    // reads every record. Any project's draft outside Trash: the post need not belong to the
    // project on screen.
    m_workspace.catchUp();
    return listedRecordOf(m_workspace, RecordKind::draft, id);
}

QCoro::Task<std::optional<XArticlePostReview>> XArticlePost::review(WorkspaceRecord draft)
{
    if (fromRaw<SocialPlatform>(draft[RecordField::platform]) != SocialPlatform::x)
        co_return std::nullopt;
    // The account is needed before the links are looked at, so an X draft without unpublished
    // articles also asks for it.
    ManagedSocialAccount account = co_await m_operations.authorize();
    co_return co_await review(std::move(draft), std::move(account));
}

QCoro::Task<std::optional<XArticlePostReview>> XArticlePost::review(WorkspaceRecord given, ManagedSocialAccount account)
{
    // The given draft supplies only its id and revision; the plans are built from the stored
    // record.
    const std::optional<WorkspaceRecord> found = currentDraft(given.id());
    if (!found || (*found)[RecordField::updatedAt] != given[RecordField::updatedAt])
        throw WorkspaceError(QStringLiteral("The post changed. Open the review again."));
    const WorkspaceRecord draft = *found;

    const XPostArticleLinks links(draft, xDraftPosts(draft), m_workspace);
    QList<WorkspaceRecord> unpublished;
    // Any state other than "published" counts as unpublished, "uncertain" included. The order of
    // the links is kept.
    for (const WorkspaceRecord& article : links.articles()) {
        if (article[RecordField::state] != QLatin1String("published"))
            unpublished << article;
    }
    // This comes before the checks for earlier attempts, so a post with nothing pending gives none
    // and does not throw.
    if (unpublished.isEmpty())
        co_return std::nullopt;

    const std::optional<ScheduleStatus> schedule = draft.scheduleState();
    // A queued draft passes, as it must: automatic publishing requires that state.
    if (schedule == ScheduleStatus::posting || schedule == ScheduleStatus::posted || schedule == ScheduleStatus::uncertain)
        throw WorkspaceError(existingAttempt);
    // Catches an earlier attempt that has a publication record but does not show in the draft's
    // schedule state.
    if (findPublication(m_workspace, draft.id(), blocksANewAttempt))
        throw WorkspaceError(existingAttempt);

    XArticlePostReview result;
    QSet<QString> pending;
    for (const WorkspaceRecord& article : std::as_const(unpublished)) {
        result.articles << XArticlePublishPlan(article, account);
        pending.insert(article.id());
    }
    result.accountKey = account.connectionKey();
    // The pending ids tell the preparation which linked articles may still lack a public address.
    result.post = co_await m_operations.prepare(draft, account, pending);
    co_return result;
}

QCoro::Task<WorkspaceRecord> XArticlePost::publish(XArticlePostReview reviewed, bool automatic)
{
    const ManagedSocialAccount account = co_await m_operations.authorize();
    // The lease lives in this coroutine's frame, so it is held across the waits below until the
    // attempt returns or throws. Authorizing first means a failed sign-in never claims it.
    PublicationLease lease = m_workspace.claimPublication();
    // Nobody else is publishing now: what a killed process left open is settled first.
    recoverInterruptedPublications(m_workspace, lease);
    const std::optional<WorkspaceRecord> found = currentDraft(reviewed.post.draftID);
    if (!found || (*found)[RecordField::updatedAt] != reviewed.post.revision
        || account.connectionKey() != reviewed.accountKey)
        throw WorkspaceError(changedAtPublishing);
    const WorkspaceRecord draft = *found;

    // Reviewing again under the lock also refuses if another attempt was recorded in the meantime.
    const std::optional<XArticlePostReview> fresh = co_await review(draft, account);
    // Compares one field of both lists position by position. The size test guards the indexing:
    // two reviewed articles against one still unpublished gives false. It dereferences fresh, so
    // the !fresh test below has to come first.
    auto same = [&](auto field) {
        if (fresh->articles.size() != reviewed.articles.size())
            return false;
        for (qsizetype index = 0; index < reviewed.articles.size(); ++index) {
            if (field(fresh->articles[index]) != field(reviewed.articles[index]))
                return false;
        }
        return true;
    };
    if (!fresh || fresh->post.fingerprint != reviewed.post.fingerprint
        || !same([](const XArticlePublishPlan& plan) { return plan.revision; })
        || !same([](const XArticlePublishPlan& plan) { return plan.fingerprint; }))
        throw WorkspaceError(changedAtPublishing);

    std::optional<QString> videoID;
    // Uploaded before the first article and outside the try block, so a failed upload leaves
    // nothing published and its error passes through unchanged.
    if (fresh->post.nativeVideo)
        videoID = co_await m_operations.uploadVideo(*fresh->post.nativeVideo, account.session.accessToken);

    QStringList published;
    std::exception_ptr failure;
    try {
        for (const XArticlePublishPlan& article : std::as_const(reviewed.articles)) {
            // The draft can change during each wait, so it is read again before every article.
            const std::optional<WorkspaceRecord> current = currentDraft(draft.id());
            if (!current || (*current)[RecordField::updatedAt] != reviewed.post.revision)
                throw WorkspaceError(QStringLiteral("The post changed. Review it again."));
            // Turning autoPost off or unscheduling the post while the first of three articles goes
            // out stops the run before the second.
            if (automatic
                && !(lookup::isOn(m_workspace.settings(), QStringLiteral("autoPost"))
                     && current->scheduleState() == ScheduleStatus::queued))
                throw WorkspaceError(QStringLiteral("Automatic posting is paused or this post was unscheduled."));
            co_await m_operations.publishArticle(article, &lease);
            // Reached only after the publication succeeded, so a failing article is not listed as
            // published.
            published << article.title;
        }
        // The reviewed plan still holds placeholders for the articles. With all of them out, the
        // post is planned again with nothing pending.
        SocialPublishPlan plan = co_await m_operations.prepare(draft, account, {});
        co_return co_await m_operations.publish(std::move(plan), automatic, &lease, videoID);
    } catch (...) {
        // With nothing out yet, the original exception keeps its type for the caller.
        if (published.isEmpty())
            throw;
        failure = std::current_exception();
    }
    QString sentence;
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        sentence = error.message();
    } catch (const std::exception& error) {
        sentence = QString::fromUtf8(error.what());
    }
    // With A and B out, the text begins "Published on X: A, B." and ends with the error. Both
    // values go into one arg call, so a "%2" inside a title is not replaced.
    throw WorkspaceError(QStringLiteral("Published on X: %1. The remaining items need attention. %2")
                             .arg(published.join(QStringLiteral(", ")), sentence));
}

} // namespace quillmere::publishing
