#pragma once
// The client of LinkedIn's API (its REST API and the OpenID user information): every LinkedIn call
// goes through it, over its transport and from its base address (the token endpoint lies on
// LinkedIn's web site). Calls under "/rest/" carry the version headers.

#include "social/SocialClient.h"

#include "base/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace quillmere::social {

class LinkedInClient : public ProviderClient<ServiceEndpoints::Service::linkedInApi> {
public:
    using ProviderClient::ProviderClient;

    // The OAuth 2 token request of a developer app: `fields` posted as a form to LinkedIn's web
    // site, "/oauth/v2/accessToken"; the answer as LinkedIn gives it.
    QCoro::Task<QJsonObject> requestToken(QMap<QString, QString> fields, HttpHeaders headers = {}) const;
    // Sent on every call to a path under "/rest/".
    static HttpHeaders restHeaders();

    // Who holds the token: the OpenID user information, "/v2/userinfo".
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;
    // One page of the member's approved role assignments, 100 from `start`.
    QCoro::Task<QJsonObject> organizationAcls(QString token, int start) const;
    // One company page by its id, which must be 1 to 24 digits (checked before anything is sent).
    QCoro::Task<QJsonObject> organization(QString token, QString pageID) const;

    // Where LinkedIn takes the bytes of a new image, and the image's URN.
    struct ImageUpload {
        QString image;
        QUrl address;
    };
    // Registers a new image owned by `owner` ("/rest/images?action=initializeUpload", not a
    // publishing call). Fails with "LinkedIn didn’t return valid image upload instructions." unless
    // the answer names an image URN and a plain https address on LinkedIn's web site under
    // "/dms-uploads/"; otherwise as the transport does.
    QCoro::Task<ImageUpload> initializeImageUpload(QString token, QString owner) const;
    // PUTs the bytes to the upload address with their type, the token along; the answer is not read.
    // An address that is not one initializeImageUpload accepts fails as it does, with nothing sent.
    QCoro::Task<void> uploadImage(QUrl address, QByteArray bytes, QString type, QString token) const;
    // Creates a post from `body` ("/rest/posts", a publishing call, 45 seconds); the answer with its
    // headers, which carry the new post's URN.
    QCoro::Task<SocialResponse> createPost(QString token, QJsonObject body) const;
    // The post's public address on LinkedIn's web site: "/feed/update/" + urn + "/".
    static QString postAddress(const QString& urn);

    // The calls of a video upload, none of them a publishing call; each fails as the transport
    // does. What LinkedIn answers to a new video: the video's URN, the upload token to hand back,
    // the part instructions as given (checked by the caller as it walks them) and, when a
    // thumbnail was asked for, the address it goes to.
    struct VideoUpload {
        QString video;
        QString uploadToken;
        QJsonArray instructions;
        QJsonValue thumbnailAddress;
    };
    // Registers a video of `size` bytes owned by `owner` ("/rest/videos?action=initializeUpload",
    // 45 seconds). Fails with "LinkedIn didn’t confirm the video upload instructions." unless the
    // answer names a video URN, a text upload token and at least one instruction.
    QCoro::Task<VideoUpload> initializeVideoUpload(QString token, QString owner, qint64 size, bool thumbnail) const;
    // Whether `address` may take a video's part (LinkedIn's web site under "/dms-uploads/"), or a
    // thumbnail (also the alternate upload host and "/dms-mpf-uploads/", and plain https only).
    static bool isVideoPartAddress(const QUrl& address);
    static bool isThumbnailAddress(const QUrl& address);
    // PUTs one part's bytes without the token (120 seconds), at most once (a connection that ends
    // before the answer fails it); the part's ETag without its quotes. An answer without one fails
    // with "LinkedIn couldn’t confirm a video upload part."
    QCoro::Task<QString> uploadVideoPart(QUrl address, QByteArray part,
                                         std::function<void(qint64 sent, qint64 total)> progress,
                                         CancellationToken cancellation = {}) const;
    // PUTs the thumbnail's JPEG without the token (120 seconds).
    QCoro::Task<void> uploadVideoThumbnail(QUrl address, QByteArray jpeg) const;
    // Finalizes the video with the part receipts in part order (45 seconds).
    QCoro::Task<void> finalizeVideoUpload(QString token, QString video, QString uploadToken, QStringList parts) const;
    // The video's status: "/rest/videos/" + the URN with each ":" as "%3A" (45 seconds).
    QCoro::Task<QJsonObject> videoStatus(QString token, QString video) const;

    // The member's follower count ("/rest/memberFollowersCount", "q" "me"), 45 seconds; fails as
    // the transport does.
    QCoro::Task<QJsonObject> memberFollowersCount(QString token) const;
};

} // namespace quillmere::social
