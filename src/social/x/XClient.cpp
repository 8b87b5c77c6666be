/*
 * Turns each X operation into a SocialRequest or a get(), awaits it, and hands back X's JSON or an
 * id checked against a digits-only pattern. Nothing is kept here between calls, so the caller
 * carries ids from one step to the next: media ids into createPost, a draft id into
 * publishArticle, and a video's id from initialize through append and finalize to the status
 * reads. Calls that create a post or article are marked as publishing and report an unusable
 * answer as uncertain; uploads fail with a plain WorkspaceError. The coroutines take their
 * arguments by value because a reference could dangle once they suspend.
 */
#include "social/x/XClient.h"

#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>
#include <QUrlQuery>

#include <algorithm>

namespace quillmere::social {

// The caller chooses the limit here, where the other calls in these definitions fix their own.
QCoro::Task<QJsonObject> XClient::identity(QString token, std::chrono::milliseconds timeout) const
{
    co_return co_await get(QStringLiteral("/2/users/me"), {}, std::move(token), timeout);
}

QCoro::Task<QJsonObject> XClient::lookUpPost(QString id, QString token, CancellationToken cancellation) const
{
    // The id becomes part of the request path, so nothing but a post id may go there.
    static const QRegularExpression postID(QStringLiteral("\\A[0-9]{1,19}\\z"));
    // The pattern is anchored with \A and \z because $ would also accept a line break after the
    // digits. The throw happens inside the coroutine, so the caller sees it when it awaits the
    // task.
    if (!postID.match(id).hasMatch())
        throw WorkspaceError(QStringLiteral("Enter a valid X post link."));
    // These fields ask for the long text beside the ordinary one, and the expansion brings the
    // author's user object along so that the handle arrives in the same answer.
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

QCoro::Task<QJsonObject> XClient::searchRecent(QString query, QString token) const
{
    // The items in the order X documents them; the query itself is sent as given.
    const QList<std::pair<QString, QString>> items{
        {QStringLiteral("query"), query + QStringLiteral(" -is:retweet -is:reply")},
        {QStringLiteral("sort_order"), QStringLiteral("relevancy")},
        {QStringLiteral("max_results"), QStringLiteral("20")},
        {QStringLiteral("expansions"), QStringLiteral("author_id")},
        {QStringLiteral("tweet.fields"), QStringLiteral("author_id,public_metrics,created_at,note_tweet,referenced_tweets")},
        {QStringLiteral("user.fields"), QStringLiteral("username,public_metrics")}};
    SocialRequest call;
    // The list of pairs is passed rather than a QUrlQuery, which leaves a plus sign as it is; a
    // server may then read it as a space.
    call.url = address(QStringLiteral("/2/tweets/search/recent"), items);
    call.token = std::move(token);
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));
    co_return answer.value;
}

// Leaves out the members that don't apply instead of sending them empty. A reply "Hi" to post 12
// without media becomes {"text":"Hi","reply":{"in_reply_to_tweet_id":"12"}}. Only the presence of
// replyTo is tested, so a post of its own must leave it unset, not set to an empty string.
QJsonObject XClient::postBody(const XNewPost& post)
{
    QJsonObject body{{QStringLiteral("text"), post.text}};
    if (post.replyTo)
        body.insert(QStringLiteral("reply"), QJsonObject{{QStringLiteral("in_reply_to_tweet_id"), *post.replyTo}});
    if (!post.mediaIDs.isEmpty())
        body.insert(QStringLiteral("media"),
                    QJsonObject{{QStringLiteral("media_ids"), QJsonArray::fromStringList(post.mediaIDs)}});
    return body;
}

QCoro::Task<QString> XClient::createPost(XNewPost post, QString token) const
{
    // The id is stored and later becomes the reply target of the next post, so nothing but digits
    // may pass.
    static const QRegularExpression postID(QStringLiteral("\\A[0-9]{1,25}\\z"));
    SocialRequest call;
    call.url = address(QStringLiteral("/2/tweets"));
    call.token = std::move(token);
    call.method = "POST";
    call.json = postBody(post);
    call.publishes = true;
    call.expectsJSON = true;
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));
    // A "data" that is missing or not an object leaves the id undefined, which the text check
    // below refuses like any malformed id. The error's second argument marks the outcome as
    // uncertain: the request was answered, so a blind retry could post twice.
    const QJsonValue data = answer.value.value(QStringLiteral("data"));
    const QJsonValue id = data.isObject() ? data.toObject().value(QStringLiteral("id")) : QJsonValue();
    if (!id.isString() || !postID.match(id.toString()).hasMatch())
        throw SocialRequestError(QStringLiteral("X didn’t confirm a post ID. Check the account before retrying."), true);
    co_return id.toString();
}

namespace {

// X's ids of articles and posts: they go into request paths and post addresses.
bool isArticleID(const QJsonValue& value)
{
    // Taking a QJsonValue lets one test cover a missing member, a bare JSON number and malformed
    // text; all three are refused. A QString such as publishArticle's draft id converts to a JSON
    // string on the way in.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,19}\\z"));
    return value.isString() && digits.match(value.toString()).hasMatch();
}

// The settings that drafting and publishing an article share. The JSON body stays unset, so
// createArticleDraft adds its document and publishArticle goes out without one.
SocialRequest articleCall(QUrl url, QString token)
{
    SocialRequest call;
    call.url = std::move(url);
    call.token = std::move(token);
    call.method = "POST";
    call.publishes = true;
    call.expectsJSON = true;
    call.timeout = std::chrono::seconds(45);
    return call;
}

// Gives an undefined value when "data" is no object or lacks the name, so callers need only the
// one isArticleID test.
QJsonValue dataMember(const QJsonObject& answer, const QString& name)
{
    const QJsonValue data = answer.value(QStringLiteral("data"));
    return data.isObject() ? data.toObject().value(name) : QJsonValue();
}

} // namespace

// First of the two article steps: the returned id is what publishArticle needs. The document goes
// out as given, with no check of its shape here.
QCoro::Task<QString> XClient::createArticleDraft(QJsonObject document, QString token) const
{
    SocialRequest call = articleCall(address(QStringLiteral("/2/articles/draft")), std::move(token));
    call.json = std::move(document);
    const SocialResponse answer = co_await transport().request(std::move(call));
    const QJsonValue id = dataMember(answer.value, QStringLiteral("id"));
    if (!isArticleID(id))
        throw SocialRequestError(QStringLiteral("X didn’t confirm the article draft. Check Articles on X before retrying."), true);
    co_return id.toString();
}

QCoro::Task<QString> XClient::publishArticle(QString draftID, QString token) const
{
    // The id becomes a path segment, so it is checked before the address is built.
    if (!isArticleID(draftID))
        throw SocialRequestError(QStringLiteral("X didn’t confirm the article draft. Check Articles on X before retrying."), true);
    const SocialRequest call =
        articleCall(address(QStringLiteral("/2/articles/%1/publish").arg(draftID)), std::move(token));
    const SocialResponse answer = co_await transport().request(call);
    // Publishing answers with "post_id", the id of the new post, which is not the draft's id
    // passed in.
    const QJsonValue id = dataMember(answer.value, QStringLiteral("post_id"));
    if (!isArticleID(id))
        throw SocialRequestError(QStringLiteral("X didn’t confirm publication. Check your X profile before retrying."), true);
    co_return id.toString();
}

// Writes three parts, the category, the media type and the image itself. In each part a blank line
// (two line ends in a row) closes the headers; without it the value would be read as a header.
QByteArray XClient::imageUploadBody(const QByteArray& bytes, const QString& type, const QString& boundary)
{
    const QByteArray line = "\r\n";
    // Inside the body every boundary is preceded by two hyphens, while the Content-Type header
    // names it without them.
    const QByteArray separator = "--" + boundary.toUtf8() + line;
    QByteArray body;
    // The extra 512 bytes are room for the part headers and boundaries; it is only a reservation,
    // so longer text still fits.
    body.reserve(bytes.size() + 512);
    body += separator;
    body += "Content-Disposition: form-data; name=\"media_category\"" + line + line;
    body += "tweet_image" + line;
    body += separator;
    body += "Content-Disposition: form-data; name=\"media_type\"" + line + line;
    body += type.toUtf8() + line;
    body += separator;
    body += "Content-Disposition: form-data; name=\"media\"; filename=\"attachment\"" + line;
    body += "Content-Type: " + type.toUtf8() + line + line;
    // The line end after the bytes belongs to the next boundary, not to the image, so the image
    // arrives unchanged.
    body += bytes + line;
    // The two hyphens after the boundary mark the end of the whole body.
    body += "--" + boundary.toUtf8() + "--" + line;
    return body;
}

QCoro::Task<QString> XClient::uploadImage(QByteArray bytes, QString type, QString token) const
{
    // A new boundary for every upload: upper-case hexadecimal digits and hyphens after the name.
    const QString boundary =
        QStringLiteral("Quillmere") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    SocialRequest call;
    call.url = address(QStringLiteral("/2/media/upload"));
    call.token = std::move(token);
    call.method = "POST";
    // The body and the header below must use the same boundary, or the receiver can't find the
    // parts. The bytes are not searched for it; the random UUID makes a clash practically
    // impossible.
    call.body = imageUploadBody(bytes, type, boundary);
    call.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8()}};
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));

    // The id goes into the post's body, so only a media id of digits is taken; "data"."id" wins
    // whenever it is text.
    static const QRegularExpression mediaID(QStringLiteral("\\A[0-9]{1,25}\\z"));
    // toObject() gives an empty object for anything else, so a missing "data" ends as an undefined
    // value rather than an error.
    const QJsonValue nested = answer.value.value(QLatin1String("data")).toObject().value(QLatin1String("id"));
    const QJsonValue top = answer.value.value(QLatin1String("media_id_string"));
    // The choice depends on type alone: a nested id that is text but not all digits fails, even if
    // "media_id_string" would have passed.
    const QJsonValue found = nested.isString() ? nested : top;
    if (!found.isString() || !mediaID.match(found.toString()).hasMatch())
        throw WorkspaceError(QStringLiteral("X didn\u2019t return an uploaded image ID."));
    co_return found.toString();
}

namespace {

// A media id goes into the path of every later call and into the post, so only digits pass.
bool isVideoMediaID(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]{1,19}\\z"));
    return pattern.match(id).hasMatch();
}

// An empty object stands for a missing or non-object "data", so callers can look up members
// without testing first.
QJsonObject dataOf(const QJsonObject& answer)
{
    return answer.value(QLatin1String("data")).toObject();
}

} // namespace

// Must come first in a video upload, since the later calls are addressed by the id it returns. The
// size is declared here, before any segment is sent.
QCoro::Task<QString> XClient::initializeVideoUpload(qint64 totalBytes, QString token) const
{
    SocialRequest call;
    call.url = address(QStringLiteral("/2/media/upload/initialize"));
    call.token = std::move(token);
    call.method = "POST";
    call.json = QJsonObject{{QStringLiteral("total_bytes"), totalBytes},
                            {QStringLiteral("media_type"), QStringLiteral("video/mp4")},
                            {QStringLiteral("media_category"), QStringLiteral("tweet_video")}};
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));
    const QJsonValue id = dataOf(answer.value).value(QLatin1String("id"));
    if (!id.isString() || !isVideoMediaID(id.toString()))
        throw WorkspaceError(QStringLiteral("X didn\u2019t confirm a video upload ID."));
    co_return id.toString();
}

QCoro::Task<void> XClient::appendVideoSegment(QString mediaID, int index, QByteArray segment, QString token,
                                              std::function<void(qint64 sent, qint64 total)> progress,
                                              CancellationToken cancellation) const
{
    if (!isVideoMediaID(mediaID))
        throw WorkspaceError(QStringLiteral("X didn\u2019t confirm a video upload ID."));
    // The object's text is written here rather than through a QJsonObject, which would hold the
    // Base64 text twice more (as a string and as the written text). Neither the index nor Base64
    // needs escaping.
    const QByteArray head = "{\"segment_index\":" + QByteArray::number(index) + ",\"media\":\"";
    const QByteArray tail = "\"}";
    const qint64 length = segment.size();
    // Base64 turns each started group of three bytes into four characters: 5 bytes give (5 + 2) /
    // 3 * 4 = 8, and an empty segment gives 0. Being exact, it lets the reservation below hold the
    // whole body without growing.
    const qint64 encoded = (length + 2) / 3 * 4;
    QByteArray body;
    body.reserve(head.size() + encoded + tail.size());
    body += head;
    // Whole groups of three bytes encode alone, so the pieces join into the segment's Base64.
    constexpr qsizetype piece = 3 * 16 * 1024;
    // Each full piece of 49,152 bytes becomes 65,536 characters. Only the last piece may be
    // shorter, so padding can appear only at the very end. fromRawData reads the segment in place
    // without copying it.
    for (qsizetype at = 0; at < segment.size(); at += piece)
        body += QByteArray::fromRawData(segment.constData() + at, std::min(piece, segment.size() - at)).toBase64();
    // Drops this coroutine's hold on the raw bytes before the long send; from here on only the
    // length is needed.
    segment = QByteArray();
    body += tail;

    SocialRequest call;
    call.url = address(QStringLiteral("/2/media/upload/") + mediaID + QStringLiteral("/append"));
    call.token = std::move(token);
    call.method = "POST";
    call.body = std::move(body);
    call.headers = {{"Content-Type", "application/json"}};
    call.sendOnce = true;
    call.timeout = std::chrono::seconds(120);
    call.cancellation = std::move(cancellation);
    if (progress) {
        // The Base64 text goes out four characters for every three of the segment's bytes.
        call.uploadProgress = [progress = std::move(progress), head = qint64(head.size()), encoded, length](qint64 sent, qint64) {
            const qint64 text = std::clamp<qint64>(sent - head, 0, encoded);
            // For segment 0 the head is 28 bytes. With a 5-byte segment, 32 bytes sent means 4
            // characters, reported as 3 bytes; at the end 8 characters would give 6, so the result
            // is capped at 5. The clamp hides the head and tail, and the transport's own total is
            // ignored.
            progress(encoded > 0 ? std::min(length, text * 3 / 4) : 0, length);
        };
    }
    const SocialResponse answer = co_await transport().request(std::move(call));
    // A request that was answered can still carry errors in its body, so they are looked for here.
    // An answer without the array counts as accepted.
    const QJsonValue errors = answer.value.value(QLatin1String("errors"));
    if (errors.isArray() && !errors.toArray().isEmpty())
        throw WorkspaceError(QStringLiteral("X rejected part of the video upload."));
}

// Call it after the last segment has been appended, with the id initializeVideoUpload returned.
// The request has no body.
QCoro::Task<QJsonObject> XClient::finalizeVideoUpload(QString mediaID, QString token) const
{
    SocialRequest call;
    call.url = address(QStringLiteral("/2/media/upload/") + mediaID + QStringLiteral("/finalize"));
    call.token = std::move(token);
    call.method = "POST";
    call.timeout = std::chrono::seconds(45);
    const SocialResponse answer = co_await transport().request(std::move(call));
    co_return dataOf(answer.value);
}

// A read on the path that image uploads post to; here the id travels as a query item instead of a
// path segment.
QCoro::Task<QJsonObject> XClient::videoUploadStatus(QString mediaID, QString token) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("media_id"), mediaID);
    const QJsonObject answer = co_await get(QStringLiteral("/2/media/upload"), query, std::move(token), std::chrono::seconds(45));
    co_return dataOf(answer);
}

} // namespace quillmere::social
