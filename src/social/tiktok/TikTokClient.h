#pragma once
// The client of TikTok's open API: every TikTok call goes through it, over its transport
// and from its base address. Besides sign-in and identity it carries the content posting API: the
// creator query, the start of a video upload or of a photo post, the video's chunks sent to the
// upload address TikTok hands out, and the processing status of a post. TikTok's own error codes
// become the sentences the writer reads.

#include "social/SocialClient.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::social {

class TikTokClient : public ProviderClient<ServiceEndpoints::Service::tiktokApi> {
public:
    using ProviderClient::ProviderClient;

    // The OAuth 2 token request of a developer app: `fields` posted as a form to "/v2/oauth/token/";
    // the answer as TikTok gives it.
    QCoro::Task<QJsonObject> requestToken(QMap<QString, QString> fields, HttpHeaders headers = {}) const;
    // Who holds the token: "/v2/user/info/" with the open id, display name and avatar.
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;

    // One call of the content posting API: `fields` posted as JSON to "/v2/post/publish/" + `path`
    // with the bearer token; the answer's "data" object. An answer whose "error"."code" is not
    // "ok" fails with that code's sentence (never uncertain); an answer without "data" fails with
    // "TikTok did not confirm the request.", uncertain when the call `publishes`.
    QCoro::Task<QJsonObject> postingCall(QString path, QString token, QJsonObject fields, bool publishes) const;
    // What TikTok lets the token's creator post now ("creator_info/query/").
    QCoro::Task<QJsonObject> creatorInfo(QString token) const;
    // Announces a video sent as FILE_UPLOAD, or a photo post TikTok pulls from a public address
    // ("video/init/", "content/init/"); both publish.
    QCoro::Task<QJsonObject> initVideo(QJsonObject body, QString token) const;
    QCoro::Task<QJsonObject> initPhoto(QJsonObject body, QString token) const;
    // The processing status of a post ("status/fetch/").
    QCoro::Task<QJsonObject> publishStatus(QString publishID, QString token) const;

    // One range [first, end) of the video sent to TikTok's upload address as a PUT of the bytes
    // the caller read for it, without the bearer token. Every range but the last must be answered
    // 206 and the last 201; a lost connection and any other success status are uncertain, a
    // failing status as the transport tells it.
    struct Chunk {
        QUrl address;
        QByteArray bytes; // exactly end - first of them
        QString type; // the video's MIME type
        qint64 first = 0;
        qint64 end = 0;
        qint64 total = 0;
    };
    QCoro::Task<void> putChunk(Chunk chunk) const;

    // The sentence for one of TikTok's error codes.
    static QString failureMessage(const QString& code);
    // The "publish_id" of a "data" object: a string of 1 to 64 bytes; otherwise an uncertain
    // SocialRequestError, since TikTok accepted something.
    static QString publishID(const QJsonObject& data);
    // An upload address TikTok may hand out: https on a host below the API host's parent domain,
    // without user, password or port.
    bool isUploadAddress(const QUrl& address) const;

    // Analytics reads, 45 seconds each, failing as the transport does.
    // The creator's counts ("/v2/user/info/": open id, followers, following, likes, videos).
    QCoro::Task<QJsonObject> userCounts(QString token) const;
    // One page of the creator's videos, 20 at most ("/v2/video/list/", a POST of {"max_count": 20}
    // and, when given, the cursor of an earlier page).
    QCoro::Task<QJsonObject> videoPage(std::optional<qint64> cursor, QString token) const;
};

} // namespace quillmere::social
