#include "social/x/XClient.h"

#include "workspace/WorkspaceError.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace quillmere::social {

QCoro::Task<QJsonObject> XClient::identity(QString token, std::chrono::milliseconds timeout) const
{
    co_return co_await get(QStringLiteral("/2/users/me"), {}, std::move(token), timeout);
}

QCoro::Task<QJsonObject> XClient::lookUpPost(QString id, QString token, CancellationToken cancellation) const
{
    // The id becomes part of the request path, so nothing but a post id may go there.
    static const QRegularExpression postID(QStringLiteral("\\A[0-9]{1,19}\\z"));
    if (!postID.match(id).hasMatch())
        throw WorkspaceError(QStringLiteral("Enter a valid X post link."));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tweet.fields"), QStringLiteral("author_id,note_tweet"));
    query.addQueryItem(QStringLiteral("expansions"), QStringLiteral("author_id"));
    query.addQueryItem(QStringLiteral("user.fields"), QStringLiteral("username"));
    SocialRequest call;
    call.url = address(QStringLiteral("/2/tweets/") + id, query);
    call.token = std::move(token);
    call.timeout = std::chrono::seconds(45);
    call.cancellation = std::move(cancellation);
    const SocialResponse answer = co_await transport().request(std::move(call));
    co_return answer.value;
}

} // namespace quillmere::social
