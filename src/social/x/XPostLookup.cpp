#include "social/x/XPostLookup.h"

#include "base/UnicodeText.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ServiceEndpoints.h"
#include "social/x/XQuoteComposer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace quillmere::writing {

namespace {

const QString unreadablePost = QStringLiteral("X couldn\u2019t return this post. Paste its text instead.");

QString statusSentence(int status)
{
    if (status == 401 || status == 403)
        return QStringLiteral("The account or requested permission was declined. Check Connections.");
    if (status == 429)
        return QStringLiteral("The platform reached a rate limit. Wait before retrying.");
    return QStringLiteral("The social service returned HTTP %1.").arg(status);
}

std::optional<QString> providerCode(const QByteArray& body)
{
    const QJsonValue code = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject().value(
        QStringLiteral("code"));
    return code.isString() ? std::optional<QString>(code.toString()) : std::nullopt;
}

} // namespace

QCoro::Task<XPost> fetchXPost(QString link, HttpClient& client, XReadToken readToken, CancellationToken cancellation)
{
    const std::optional<QUrl> canonical = x_quote_composer::postURL(link);
    if (!canonical)
        throw WorkspaceError(QStringLiteral("Enter a valid X post link."));
    const QString id = canonical->path().section(QLatin1Char('/'), -1);

    QUrl endpoint = ServiceEndpoints::base(ServiceEndpoints::Service::xApi);
    endpoint.setPath(QStringLiteral("/2/tweets/") + id);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tweet.fields"), QStringLiteral("author_id,note_tweet"));
    query.addQueryItem(QStringLiteral("expansions"), QStringLiteral("author_id"));
    query.addQueryItem(QStringLiteral("user.fields"), QStringLiteral("username"));
    endpoint.setQuery(query);

    std::optional<QString> token;
    if (readToken)
        token = co_await readToken();
    if (!token || token->isEmpty())
        throw WorkspaceError(QStringLiteral("Connect X, add an X bearer token in Settings, or paste the post text."));
    if (endpoint.scheme() != QLatin1String("https") || !endpoint.userInfo().isEmpty())
        throw XPostLookupError(QStringLiteral("Invalid social service address."));

    HttpRequest request;
    request.url = endpoint;
    request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
    request.timeLimit = std::chrono::seconds(45);
    request.cancellation = cancellation;
    HttpResponse response;
    try {
        response = co_await client.send(std::move(request));
    } catch (const std::exception&) {
        throw XPostLookupError(QStringLiteral("Couldn\u2019t reach the social service."));
    }
    if (response.status < 200 || response.status > 299)
        throw XPostLookupError(statusSentence(response.status), response.status, providerCode(response.body));

    QJsonObject body;
    if (!response.body.isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            throw XPostLookupError(QStringLiteral("The service returned an unreadable response."));
        body = document.object();
    }

    const QJsonObject data = body.value(QStringLiteral("data")).toObject();
    const QJsonValue dataID = data.value(QStringLiteral("id"));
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
                author = user.value(QStringLiteral("username")).toString();
                break;
            }
        }
    }
    co_return XPost{unicodeText::leadingCharacters(text.toString(), 12'500), author, canonical->toString()};
}

} // namespace quillmere::writing
