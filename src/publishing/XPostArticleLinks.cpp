/*
 * Matches the article links of an X post to records and later writes the articles' addresses into
 * the posts. xDraftPosts splits the draft, xLinkedRecords gathers the records its links may name,
 * and the constructor checks the links and keeps the opening's and the replies' articles.
 * articles() lists them, and resolve() replaces reply markers with addresses. Replies are kept by
 * their position among the posts, so resolve() needs the posts in the same order as the
 * constructor had them.
 */
#include "publishing/XPostArticleLinks.h"

#include "model/PostFormat.h"
#include "model/XThreadText.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"
#include "social/x/XQuoteComposer.h"

#include <QRegularExpression>

namespace quillmere {

namespace {

const QString replyMessage = QStringLiteral("Choose an available X article for this reply.");

// The reference of every well-formed article marker in the text, wherever it stands: each marker
// is read as the end of a post, as XReplyArticle reads it, so the posts' own are among them.
QStringList markedReferences(const QString& text)
{
    QStringList references;
    // The search resumes one character after the last hit, so a marker that starts inside an
    // unclosed one is found too.
    for (qsizetype at = text.indexOf(XReplyArticle::prefix); at >= 0;
         at = text.indexOf(XReplyArticle::prefix, at + 1)) {
        // With the prefix at 10 and the closing brackets at 30, mid takes 22 characters, brackets
        // included. When no brackets follow, no later prefix can be closed either, so the loop
        // ends.
        const qsizetype close = text.indexOf(QLatin1String("]]"), at);
        if (close < 0)
            break;
        if (const std::optional<QString> reference = XReplyArticle(text.mid(at, close + 2 - at)).reference)
            references << *reference;
    }
    return references;
}

} // namespace

XPostArticleLinks::XPostArticleLinks(const WorkspaceRecord& draft, const QStringList& posts, const Workspace& workspace)
    : XPostArticleLinks(draft, posts, publishing::xLinkedRecords(workspace, draft, posts))
{
}

XPostArticleLinks::XPostArticleLinks(const WorkspaceRecord& draft, const QStringList& posts,
                                     const QList<WorkspaceRecord>& records)
{
    // Narrowed to X articles of the draft's project, so a link into another project fails just
    // like a link to a missing article.
    QList<WorkspaceRecord> candidates;
    for (const WorkspaceRecord& record : records) {
        const QString platform = record[RecordField::platform];
        if (record.kind == RecordKind::article
            && isXOrMissing(platform)
            && record[RecordField::projectId] == draft[RecordField::projectId])
            candidates << record;
    }
    const QString openingID = draft[RecordField::xArticleID];
    if (!openingID.isEmpty()) {
        for (const WorkspaceRecord& candidate : candidates) {
            if (candidate[RecordField::id] == openingID) {
                m_opening = candidate;
                break;
            }
        }
        if (!m_opening)
            throw WorkspaceError(QStringLiteral("Choose an available X article for the opening post."));
    }
    for (int index = 0; index < posts.size(); ++index) {
        if (!posts[index].contains(XReplyArticle::prefix))
            continue;
        // The opening post links through xArticleID, so a marker in it is an error.
        if (index == 0)
            throw WorkspaceError(replyMessage);
        const XReplyArticle split(posts[index]);
        // A prefix left in the copy means a second marker, or one that does not end the post; a
        // reply may carry one article.
        if (!split.reference || split.copy.contains(XReplyArticle::prefix))
            throw WorkspaceError(replyMessage);
        const WorkspaceRecord* found = nullptr;
        for (const WorkspaceRecord& candidate : candidates) {
            const QString reference = candidate[RecordField::referenceId];
            if (!reference.isEmpty() && reference == *split.reference) {
                found = &candidate;
                break;
            }
        }
        if (!found)
            throw WorkspaceError(replyMessage);
        // Posts without a marker are skipped, so the keys can have gaps: with links in posts 1 and
        // 3 the map holds just 1 and 3.
        m_replies.insert(index, *found);
    }
    // When the draft names no opening article and all linking replies name the same one, the
    // opening post gets it too. Links to A in posts 1 and 3 make A the opening; links to A and B
    // leave it unset.
    if (!m_opening && !m_replies.isEmpty()) {
        QSet<QString> ids;
        for (const WorkspaceRecord& article : std::as_const(m_replies))
            ids.insert(article[RecordField::id]);
        if (ids.size() == 1)
            m_opening = m_replies.first();
    }
}

QString XPostArticleLinks::pendingURL()
{
    return QStringLiteral("https://%1/i/web/status/0").arg(QLatin1String(x_quote_composer::currentHost));
}

QList<WorkspaceRecord> XPostArticleLinks::articles() const
{
    QList<WorkspaceRecord> ordered;
    if (m_opening)
        ordered << *m_opening;
    // A QMap gives its values in key order, which here is post order.
    ordered += m_replies.values();
    QList<WorkspaceRecord> unique;
    QSet<QString> seen;
    for (const WorkspaceRecord& article : ordered) {
        // Needed above all when the opening was taken from the replies, as that article would
        // otherwise be listed twice.
        if (!seen.contains(article[RecordField::id])) {
            seen.insert(article[RecordField::id]);
            unique << article;
        }
    }
    return unique;
}

QStringList XPostArticleLinks::resolve(const QStringList& posts, const QSet<QString>& pending) const
{
    // The anchors make the whole address match, so a trailing query or an id of 20 digits is
    // refused. The host is escaped because its dots would match any character.
    static const QRegularExpression published(
        QStringLiteral("\\Ahttps://%1/i/web/status/[0-9]{1,19}\\z")
            .arg(QRegularExpression::escape(QLatin1String(x_quote_composer::currentHost))));
    QStringList resolved;
    for (int index = 0; index < posts.size(); ++index) {
        const WorkspaceRecord* article = nullptr;
        if (index == 0 && m_opening)
            article = &*m_opening;
        else if (index > 0 && m_replies.contains(index))
            article = &m_replies.find(index).value();
        if (!article) {
            resolved << posts[index];
            continue;
        }
        QString link;
        // An article going out in the same operation has no address yet, so the check for a
        // published one is skipped.
        if (pending.contains((*article)[RecordField::id])) {
            link = pendingURL();
        } else {
            link = (*article)[RecordField::articleURL];
            if (article->longFormState() != LongFormState::published
                || !published.match(link).hasMatch())
                throw WorkspaceError(QStringLiteral("Publish the X article “%1” before sending its link.")
                                         .arg(article->title()));
        }
        // The opening text stays whole, as the constructor allows no marker there, while a reply
        // loses its marker. The copy "Read this" becomes "Read this", a line break and the link; a
        // reply that was just a marker becomes the link alone.
        const QString keep = index == 0 ? posts[index] : XReplyArticle(posts[index]).copy;
        resolved << (keep.isEmpty() ? link : keep + QLatin1Char('\n') + link);
    }
    return resolved;
}

} // namespace quillmere

namespace quillmere::publishing {

QStringList xDraftPosts(const WorkspaceRecord& draft)
{
    // Any other format is one post at index 0, so a reply marker in it is refused by
    // XPostArticleLinks.
    if (isThreadLike(draft.postFormat()))
        return XThreadText::posts(draft[RecordField::content]);
    return {draft[RecordField::content]};
}

QList<WorkspaceRecord> xLinkedRecords(const Workspace& workspace, const WorkspaceRecord& draft, const QStringList& texts)
{
    // Read lists are walked in memory: they also hold what was written since the open gave every
    // article its reference.
    if (workspace.recordsRead())
        return workspace.records();
    // Kept without duplicates, so an article named by both the opening and a reply is read once.
    QStringList ids;
    if (const QString opening = draft[RecordField::xArticleID]; !opening.isEmpty())
        ids << opening;
    for (const QString& text : texts) {
        for (const QString& reference : markedReferences(text)) {
            // Every article keeps its content reference in the store's table of them (an open
            // gives any without one its own), so the table names the one record a marker can.
            std::optional<QString> id;
            try {
                id = workspace.recordIDOfReference(reference);
            } catch (const std::exception&) {
                return workspace.records(); // the lists report what the store could not
            }
            if (id && !ids.contains(*id))
                ids << *id;
        }
    }
    QList<WorkspaceRecord> named;
    // An id with no listed record is dropped here without an error; XPostArticleLinks then finds
    // no candidate for that link and throws.
    for (const QString& id : std::as_const(ids))
        if (std::optional<WorkspaceRecord> record = listedRecordWithID(workspace, id))
            named << std::move(*record);
    return named;
}

} // namespace quillmere::publishing
