/*
 * Sends one request for the posts that mention an X account and returns the JSON value of the
 * answer. isID guards both ids, with different results: a malformed account id is refused, a
 * malformed since id is only dropped. One call asks for one page of up to 25 posts, and the caller
 * passes a pagination token to ask for another.
 */
#include "social/x/XClient.h"

#include "workspace/WorkspaceError.h"

#include <QRegularExpression>
#include <QUrl>

namespace quillmere::social {

bool XClient::isID(const QString& text)
{
    // "\z" matches only at the very end, so "123" followed by a line break fails, where "$" would
    // let it pass. Empty text fails too.
    static const QRegularExpression id(QStringLiteral("\\A[0-9]{1,25}\\z"));
    return id.match(text).hasMatch();
}

QCoro::Task<QJsonObject> XClient::mentions(QString accountID, std::optional<QString> sinceID, QString paginationToken,
                                           QString token) const
{
    // The account id becomes a path segment: nothing but an X id may go there, and it goes encoded.
    if (!isID(accountID))
        throw WorkspaceError(QStringLiteral("Connect X with read permission in Connections."));
    QList<std::pair<QString, QString>> items{
        {QStringLiteral("max_results"), QStringLiteral("25")},
        {QStringLiteral("tweet.fields"),
         QStringLiteral("author_id,created_at,conversation_id,in_reply_to_user_id,referenced_tweets")},
        {QStringLiteral("expansions"), QStringLiteral("author_id,referenced_tweets.id,referenced_tweets.id.author_id")},
        {QStringLiteral("user.fields"), QStringLiteral("name,username")}};
    // Without a usable since id the request goes out with no lower bound.
    if (sinceID && isID(*sinceID))
        items.append({QStringLiteral("since_id"), *sinceID});
    if (!paginationToken.isEmpty())
        items.append({QStringLiteral("pagination_token"), paginationToken});
    SocialRequest call;
    call.url = address(QStringLiteral("/2/users/") + QString::fromLatin1(QUrl::toPercentEncoding(accountID))
                           + QStringLiteral("/mentions"),
                       items);
    call.token = std::move(token);
    call.timeout = std::chrono::seconds(45);
    call.expectsJSON = true;
    const SocialResponse answer = co_await transport().request(std::move(call));
    co_return answer.value;
}

} // namespace quillmere::social
