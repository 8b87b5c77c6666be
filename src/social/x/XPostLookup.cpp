/*
 * Turns a pasted X link into the post's text, author and canonical address. The link is checked
 * first, then the token is read, and only then is the post looked up, so a bad link costs neither
 * a token read nor a request. The answer must carry the id that was asked for before its text is
 * used.
 */
#include "social/x/XPostLookup.h"

#include "base/UnicodeText.h"
#include "social/x/XQuoteComposer.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillmere::social {

namespace {

const QString unreadablePost = QStringLiteral("X couldn\u2019t return this post. Paste its text instead.");

} // namespace

QCoro::Task<XPost> fetchXPost(QString link, social::XClient x, XReadToken readToken, CancellationToken cancellation)
{
    const std::optional<QUrl> canonical = x_quote_composer::postURL(link);
    if (!canonical)
        throw WorkspaceError(QStringLiteral("Enter a valid X post link."));
    // postURL puts the id last in the path, so "/i/web/status/42" gives "42".
    const QString id = canonical->path().section(QLatin1Char('/'), -1);

    std::optional<QString> token;
    if (readToken)
        token = co_await readToken();
    // A null reader, a reader that finds no token and an empty token all end here.
    if (!token || token->isEmpty())
        throw WorkspaceError(QStringLiteral("Connect X, add an X bearer token in Settings, or paste the post text."));
    const QJsonObject body = co_await x.lookUpPost(id, *token, std::move(cancellation));

    const QJsonObject data = body.value(QStringLiteral("data")).toObject();
    const QJsonValue dataID = data.value(QStringLiteral("id"));
    // A missing "data" object reads as an empty one, so its id is not a string and it is refused
    // here too.
    if (!dataID.isString() || dataID.toString() != id)
        throw WorkspaceError(unreadablePost);
    const QJsonValue longText = data.value(QStringLiteral("note_tweet")).toObject().value(QStringLiteral("text"));
    const QJsonValue text = longText.isString() ? longText : data.value(QStringLiteral("text"));
    if (!text.isString() || text.toString().isEmpty())
        throw WorkspaceError(unreadablePost);

    // The author is the user whose id equals the post's author id; without both ids there is none.
    QString author;
    const QJsonValue authorID = data.value(QStringLiteral("author_id"));
    if (authorID.isString()) {
        for (const QJsonValue& value : body.value(QStringLiteral("includes")).toObject().value(QStringLiteral("users")).toArray()) {
            const QJsonObject user = value.toObject();
            const QJsonValue userID = user.value(QStringLiteral("id"));
            if (userID.isString() && userID.toString() == authorID.toString()) {
                // A user without a username leaves the author empty, which does not fail the
                // lookup.
                author = user.value(QStringLiteral("username")).toString();
                break;
            }
        }
    }
    co_return XPost{unicodeText::leadingCharacters(text.toString(), 12'500), author, canonical->toString()};
}

} // namespace quillmere::social
