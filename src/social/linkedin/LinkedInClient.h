#pragma once
// The client of LinkedIn's API (its REST API and the OpenID user information): every LinkedIn call
// goes through it, over its transport and from its base address (the token endpoint lies on
// LinkedIn's web site). Calls under "/rest/" carry the version headers.

#include "social/SocialClient.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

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
};

} // namespace quillmere::social
