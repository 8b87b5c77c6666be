#pragma once
// The client of the Instagram Graph API: every Instagram call goes through it, over its transport
// and from its base address (the first token of a sign-in comes from the login host).

#include "social/SocialClient.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace quillmere::social {

class InstagramClient : public ProviderClient<ServiceEndpoints::Service::instagramApi> {
public:
    using ProviderClient::ProviderClient;

    // The OAuth 2 token request of a developer app: `fields` posted as a form to the login host,
    // "/oauth/access_token"; the answer as Instagram gives it.
    QCoro::Task<QJsonObject> requestToken(QMap<QString, QString> fields, HttpHeaders headers = {}) const;
    // The long-lived token for a short-lived one: a GET of "/access_token" with the grant type
    // "ig_exchange_token", the app's secret and the short-lived token, without Authorization header.
    QCoro::Task<QJsonObject> longLivedToken(QString clientSecret, QString shortLivedToken) const;
    // Who holds the token: "/v25.0/me" with the user id, username and account type.
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;
    // The long-lived token exchanged for a fresh one while it is still valid. The token travels in
    // the query, as Instagram asks, so this address is never logged or shown.
    QCoro::Task<QJsonObject> refreshAccessToken(QString token) const;

    // Publishing goes in two stages: a media container that points at a public copy of the media,
    // then the publishing of that container once Instagram has processed it.
    // A container for `fields` (caption and media addresses) on the account's media; the answer
    // holds its "id". Nothing is public yet, so a lost answer leaves no doubt.
    QCoro::Task<QJsonObject> createContainer(QString accountID, QMap<QString, QString> fields, QString token) const;
    // The container's processing state: the answer's "status_code".
    QCoro::Task<QJsonObject> containerStatus(QString containerID, QString token) const;
    // Publishes the processed container; the answer's "id" is the published media. A failure that
    // may have published all the same is uncertain.
    QCoro::Task<QJsonObject> publishContainer(QString accountID, QString containerID, QString token) const;
    // The published media's "permalink".
    QCoro::Task<QJsonObject> permalink(QString mediaID, QString token) const;

    // Analytics reads, 45 seconds each, failing as the transport does. The account's id becomes a
    // path part: one that is not 1 to 30 digits fails with "The connected Instagram account has an
    // invalid id. Connect Instagram again." before anything is sent.
    // The account's follower, following and media counts ("/v25.0/<id>").
    QCoro::Task<QJsonObject> profileCounts(QString accountID, QString token) const;
    // One page of the account's media with captions, times, links and counts, 25 at most
    // ("/v25.0/<id>/media"); `after` continues an earlier page.
    QCoro::Task<QJsonObject> mediaPage(QString accountID, QString after, QString token) const;
};

} // namespace quillmere::social
