#pragma once
// The client of the X API: every X call goes through it, over its transport and from its base
// address.

#include "base/CancellationToken.h"
#include "social/SocialClient.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::social {

// One post to create: its text exactly as it goes out, the post it answers (none: a post of its
// own) and the ids of media already uploaded to X.
struct XNewPost {
    QString text;
    std::optional<QString> replyTo;
    QStringList mediaIDs;
};

class XClient : public ProviderClient<ServiceEndpoints::Service::xApi> {
public:
    using ProviderClient::ProviderClient;

    // The post lookup of one post id with its long text and its author's handle; the answer as
    // X gives it (an empty object for an empty answer). An id that is not 1 to 19 digits fails with
    // "Enter a valid X post link." before anything is sent; otherwise fails as the transport does.
    // Who holds the token: "/2/users/me".
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;

    QCoro::Task<QJsonObject> lookUpPost(QString id, QString token, CancellationToken cancellation = {}) const;
    // The recent search ("/2/tweets/search/recent") for `query` with retweets and replies left out,
    // ranked by relevancy: at most 20 posts with their authors, metrics, creation times, long texts
    // and references. Every value is sent percent-encoded whole, so "C++" arrives as written. The
    // answer as X gives it (an empty object for an empty answer); fails as the transport does.
    QCoro::Task<QJsonObject> searchRecent(QString query, QString token) const;

    // One page of the posts that mention the account ("/2/users/<account>/mentions"): at most 25
    // with their authors and the posts they answer, newer than `sinceID` when it is given, and the
    // page named by `paginationToken` when that is not empty. The account id becomes a path
    // segment, so only 1 to 25 digits pass ("Connect X with read permission in Connections."
    // otherwise, nothing sent); every query value goes percent-encoded whole. A 45-second read that
    // expects a JSON object; the answer as X gives it, and fails as the transport does.
    QCoro::Task<QJsonObject> mentions(QString accountID, std::optional<QString> sinceID, QString paginationToken,
                                      QString token) const;
    // Whether the text is an X id: 1 to 25 ASCII digits and nothing else.
    static bool isID(const QString& text);

    // The OAuth 2 token request of a developer app: `fields` posted as a form to "/2/oauth2/token"
    // with the client's own authentication in `headers`; the answer as X gives it.
    QCoro::Task<QJsonObject> requestToken(QMap<QString, QString> fields, HttpHeaders headers) const;

    // Creates one post ("/2/tweets"), a reply when `post.replyTo` is set, and returns the id X
    // confirmed. A publishing call with a 45-second limit, sent exactly once. An answer without
    // "data"."id" of 1 to 25 digits fails as uncertain, since the post may exist all the same;
    // otherwise fails as the transport does.
    QCoro::Task<QString> createPost(XNewPost post, QString token) const;
    // The body of that request.
    static QJsonObject postBody(const XNewPost& post);
    // Creates a draft article from an X article document ("/2/articles/draft") and returns the
    // draft's id. A publishing call with a 45-second limit, sent exactly once. An answer without
    // "data"."id" of 1 to 19 digits fails as uncertain, since the draft may exist all the same.
    QCoro::Task<QString> createArticleDraft(QJsonObject document, QString token) const;
    // Publishes a draft article ("/2/articles/<id>/publish", no body) and returns the id of the
    // post that carries it. A publishing call as above; an answer without "data"."post_id" of 1 to
    // 19 digits fails as uncertain. A draft id that is not 1 to 19 digits is refused unsent.
    QCoro::Task<QString> publishArticle(QString draftID, QString token) const;
    // One image for a post: a multipart POST of the bytes and their type ("image/png" or
    // "image/jpeg") to "/2/media/upload" under a fresh boundary, not a publishing call. The media id
    // X gives back, 1 to 25 digits; any other answer fails with "X didn’t return an uploaded image
    // ID.", and the request fails as the transport does.
    QCoro::Task<QString> uploadImage(QByteArray bytes, QString type, QString token) const;
    // The multipart body of uploadImage under `boundary`.
    static QByteArray imageUploadBody(const QByteArray& bytes, const QString& type, const QString& boundary);

    // The calls of a chunked video upload on "/2/media/upload", none of them a publishing call;
    // each fails as the transport does. Starts an upload of `totalBytes` of "video/mp4" and returns
    // its media id, 1 to 19 digits; any other answer fails with "X didn’t confirm a video upload ID."
    QCoro::Task<QString> initializeVideoUpload(qint64 totalBytes, QString token) const;
    // Sends segment `index` of the upload as the JSON object {"segment_index": index, "media": the
    // segment's bytes in standard Base64 without line breaks}, 120 seconds, at most once (a
    // connection that ends before the answer fails it); `progress` sees the segment's bytes only.
    // Only the segment and its Base64 text are held. An answer with a non-empty "errors" array
    // fails with "X rejected part of the video upload."
    QCoro::Task<void> appendVideoSegment(QString mediaID, int index, QByteArray segment, QString token,
                                         std::function<void(qint64 sent, qint64 total)> progress,
                                         CancellationToken cancellation = {}) const;
    // Ends the upload; the answer's "data" object (empty when there is none).
    QCoro::Task<QJsonObject> finalizeVideoUpload(QString mediaID, QString token) const;
    // The processing status of the upload; the answer's "data" object (empty when there is none).
    QCoro::Task<QJsonObject> videoUploadStatus(QString mediaID, QString token) const;

    // Analytics reads, 45 seconds each, failing as the transport does. The account's id becomes a
    // path part: one that is not 1 to 25 digits fails with "The connected X account has an invalid
    // id. Connect X again." before anything is sent.
    // The account's public metrics: "/2/users/<id>" with its "public_metrics".
    QCoro::Task<QJsonObject> userMetrics(QString userID, QString token) const;
    // One page of the account's own posts, 25 at most and no reposts, with their creation times and
    // public metrics ("/2/users/<id>/tweets"); `paginationToken` continues an earlier page.
    QCoro::Task<QJsonObject> ownPosts(QString userID, QString paginationToken, QString token) const;
};

} // namespace quillmere::social
