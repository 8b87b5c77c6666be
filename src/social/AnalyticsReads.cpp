// The analytics reads of every provider's client: audience figures and pages of the account's own
// posts. An account's id or name that becomes part of a path is checked against the platform's
// form first, so nothing else can reach the path, and is sent percent-encoded.
#include "social/instagram/InstagramClient.h"
#include "social/linkedin/LinkedInClient.h"
#include "social/reddit/RedditClient.h"
#include "social/tiktok/TikTokClient.h"
#include "social/x/XClient.h"

#include <QRegularExpression>
#include <QUrl>

namespace quillmere::social {

namespace {

// Passed as the time limit of each request made below.
constexpr std::chrono::seconds readLimit{45};

// The path part of an account's id or name that matched `form`; otherwise the sentence that tells
// the writer to connect the platform again.
QString pathPart(const QString& value, const QRegularExpression& form, const QString& refusal)
{
    // hasMatch() is also true for a match in the middle of the value, so a form must be anchored
    // with \A and \z to cover all of it. The throw happens while the path is being built, before a
    // request is sent.
    if (!form.match(value).hasMatch())
        throw WorkspaceError(refusal);
    // The forms below allow only letters, digits, "_" and "-", which encoding leaves as they are;
    // it would matter if a form were widened.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString xUserPath(const QString& userID)
{
    // One to 25 ASCII digits: "42" gives "/2/users/42", while an empty id or "42/x" is refused.
    // \z, unlike $, also refuses a trailing line break.
    static const QRegularExpression form(QStringLiteral("\\A[0-9]{1,25}\\z"));
    return QStringLiteral("/2/users/")
           + pathPart(userID, form, QStringLiteral("The connected X account has an invalid id. Connect X again."));
}

QString instagramPath(const QString& accountID)
{
    // The same check with room for 30 digits: "17" gives "/v25.0/17".
    static const QRegularExpression form(QStringLiteral("\\A[0-9]{1,30}\\z"));
    return QStringLiteral("/v25.0/")
           + pathPart(accountID, form, QStringLiteral("The connected Instagram account has an invalid id. Connect Instagram again."));
}

const QRegularExpression& redditName()
{
    // Built on first use and shared by isAccountName() and submittedPage(), so a name the first
    // accepts is not refused by the second.
    static const QRegularExpression form(QStringLiteral("\\A[A-Za-z0-9_-]{1,30}\\z"));
    return form;
}

} // namespace

// The arguments are taken by value because a coroutine can outlive the caller's own strings while
// it is suspended. An exception from the id check is kept in the task and reaches the caller when
// it awaits.
QCoro::Task<QJsonObject> XClient::userMetrics(QString userID, QString token) const
{
    const QString path = xUserPath(userID);
    QList<std::pair<QString, QString>> query{{QStringLiteral("user.fields"), QStringLiteral("public_metrics")}};
    co_return co_await getOrdered(path, std::move(query), std::move(token), readLimit);
}

QCoro::Task<QJsonObject> XClient::ownPosts(QString userID, QString paginationToken, QString token) const
{
    const QString path = xUserPath(userID) + QStringLiteral("/tweets");
    QList<std::pair<QString, QString>> query{{QStringLiteral("max_results"), QStringLiteral("25")},
                                             {QStringLiteral("exclude"), QStringLiteral("retweets")},
                                             {QStringLiteral("tweet.fields"), QStringLiteral("created_at,public_metrics")}};
    // An empty token asks for the first page, so the parameter is left out instead of being sent
    // empty.
    if (!paginationToken.isEmpty())
        query.append({QStringLiteral("pagination_token"), paginationToken});
    co_return co_await getOrdered(path, std::move(query), std::move(token), readLimit);
}

QCoro::Task<QJsonObject> LinkedInClient::memberFollowersCount(QString token) const
{
    const QString path = QStringLiteral("/rest/memberFollowersCount");
    // The member is the one the token belongs to. No id enters the path, so there is nothing to
    // check first.
    QList<std::pair<QString, QString>> query{{QStringLiteral("q"), QStringLiteral("me")}};
    HttpHeaders headers = restHeaders();
    co_return co_await getOrdered(path, std::move(query), std::move(token), readLimit, std::move(headers));
}

QCoro::Task<QJsonObject> InstagramClient::profileCounts(QString accountID, QString token) const
{
    const QString path = instagramPath(accountID);
    // The service answers with the fields named here, so a caller that needs another figure must
    // have it added to this list.
    QList<std::pair<QString, QString>> query{{QStringLiteral("fields"), QStringLiteral("id,followers_count,follows_count,media_count")}};
    co_return co_await getOrdered(path, std::move(query), std::move(token), readLimit);
}

QCoro::Task<QJsonObject> InstagramClient::mediaPage(QString accountID, QString after, QString token) const
{
    const QString path = instagramPath(accountID) + QStringLiteral("/media");
    QList<std::pair<QString, QString>> query{
        {QStringLiteral("fields"), QStringLiteral("id,caption,timestamp,permalink,like_count,comments_count")},
        {QStringLiteral("limit"), QStringLiteral("25")}};
    // As with X, an empty cursor means the first page and is not sent.
    if (!after.isEmpty())
        query.append({QStringLiteral("after"), after});
    co_return co_await getOrdered(path, std::move(query), std::move(token), readLimit);
}

bool RedditClient::isAccountName(const QString& username)
{
    // Gives a plain yes or no where submittedPage() throws, so a name can be tested before it is
    // used.
    return redditName().match(username).hasMatch();
}

QCoro::Task<QJsonObject> RedditClient::submittedPage(QString username, QString after, QString token) const
{
    // "some_user" gives "/user/some_user/submitted"; a name with a slash, a space or more than 30
    // characters throws instead.
    const QString path = QStringLiteral("/user/")
                         + pathPart(username, redditName(),
                                    QStringLiteral("The connected Reddit account has an invalid username. Connect Reddit again."))
                         + QStringLiteral("/submitted");
    // raw_json=1 makes Reddit return "<", ">" and "&" as they are instead of as HTML entities.
    QList<std::pair<QString, QString>> query{{QStringLiteral("limit"), QStringLiteral("25")},
                                             {QStringLiteral("raw_json"), QStringLiteral("1")}};
    if (!after.isEmpty())
        query.append({QStringLiteral("after"), after});
    co_return co_await getOrdered(path, std::move(query), std::move(token), readLimit, redditHeaders());
}

QCoro::Task<QJsonObject> TikTokClient::userCounts(QString token) const
{
    const QString path = QStringLiteral("/v2/user/info/");
    QList<std::pair<QString, QString>> query{
        {QStringLiteral("fields"), QStringLiteral("open_id,follower_count,following_count,likes_count,video_count")}};
    co_return co_await getOrdered(path, std::move(query), std::move(token), readLimit);
}

QCoro::Task<QJsonObject> TikTokClient::videoPage(std::optional<qint64> cursor, QString token) const
{
    // This read is a POST with a JSON body, so the request is put together here instead of going
    // through getOrdered(). The field list still travels in the address; page size and cursor go
    // in the body.
    SocialRequest call;
    call.url = address(QStringLiteral("/v2/video/list/"),
                       QList<std::pair<QString, QString>>{
                           {QStringLiteral("fields"), QStringLiteral("id,title,video_description,create_time,share_url,like_count,"
                                                                     "comment_count,share_count,view_count")}});
    call.token = std::move(token);
    call.method = "POST";
    QJsonObject body{{QStringLiteral("max_count"), 20}};
    // Tests whether a cursor was given, not its value, so a cursor of 0 is still sent.
    if (cursor)
        body.insert(QStringLiteral("cursor"), QJsonValue(*cursor));
    call.json = std::move(body);
    call.timeout = readLimit;
    // The request is moved away here, so call must not be read afterwards.
    const SocialResponse answer = co_await transport().request(std::move(call));
    co_return answer.value;
}

} // namespace quillmere::social
