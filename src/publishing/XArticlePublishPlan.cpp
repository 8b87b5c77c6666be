/*
 * Freezes what is about to be published. The constructor checks the article and the account first,
 * then copies their fields, builds the document for X and hashes it together with the account.
 * beginXArticlePublication later compares the revision with the stored article and the fingerprint
 * with earlier failed attempts.
 */
#include "publishing/XArticlePublishPlan.h"

#include "publishing/WorkspaceXArticles.h"
#include "social/x/XArticleDocument.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

namespace quillmere::publishing {

namespace {

// An account with no recorded scopes is let through, as nothing shows the permission is missing.
// Scopes "tweet.read users.read" are refused, since the list must hold the exact word.
bool mayPost(const ManagedSocialAccount& account)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList scopes = account.session.scopes.value_or(QString()).split(space, Qt::SkipEmptyParts);
    return scopes.isEmpty() || scopes.contains(QStringLiteral("tweet.write"));
}

} // namespace

XArticlePublishPlan::XArticlePublishPlan(const WorkspaceRecord& article, const ManagedSocialAccount& account)
{
    if (!isXArticle(article) || article[RecordField::state] != QLatin1String("draft"))
        throw WorkspaceError(
            QStringLiteral("Choose an unpublished X article. Check any previous publishing attempt before retrying."));
    if (!mayPost(account))
        throw WorkspaceError(QStringLiteral("Reconnect X in Connections with permission to publish."));
    articleID = article.id();
    revision = article[RecordField::updatedAt];
    title = article.title();
    body = article[RecordField::body];
    accountKey = account.connectionKey();
    accountName = account.username.isEmpty() ? account.name : QStringLiteral("@") + account.username;
    payload = social::x_article_document::payload(title, body);
    // The revision is left out, so an article saved again with the same title and body keeps its
    // fingerprint for the same account.
    const QJsonObject covered{{QStringLiteral("account"), accountKey}, {QStringLiteral("payload"), payload}};
    // QJsonObject keeps its keys sorted, so the compact text is the canonical one.
    fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(covered).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
}

} // namespace quillmere::publishing
