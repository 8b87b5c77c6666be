#pragma once
// The client of Reddit's OAuth API: every Reddit call goes through it, over its transport
// and from its base address (the token endpoint lies on Reddit's web site).

#include "social/SocialClient.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>

namespace quillmere::social {

class RedditClient : public ProviderClient<ServiceEndpoints::Service::redditApi> {
public:
    using ProviderClient::ProviderClient;

    // The OAuth 2 token request of a developer app: `fields` posted as a form to Reddit's web site,
    // "/api/v1/access_token", with the client's authentication and User-Agent in `headers`; the
    // answer as Reddit gives it.
    QCoro::Task<QJsonObject> requestToken(QMap<QString, QString> fields, HttpHeaders headers) const;
    // The "User-Agent" Reddit asks every client to send: this program and the product's site.
    static QByteArray userAgent();

    // Who holds the token: "/api/v1/me".
    QCoro::Task<QJsonObject> identity(QString token, std::chrono::milliseconds timeout) const;

    // The headers of every publishing call to the API: the User-Agent alone.
    static const HttpHeaders& redditHeaders();

    // Submits a post: `fields` form-encoded to "/api/submit". A failure that may have posted all
    // the same is uncertain.
    QCoro::Task<QJsonObject> submit(QMap<QString, QString> fields, QString token) const;

    // Uploads an image to Reddit's media storage: a lease from "/api/media/asset.json", then the
    // image posted with the lease's form fields to the storage address the lease names, which must
    // be Reddit's own bucket over plain https. Returns the uploaded image's address. Fails with
    // one sentence when the lease is unusable; nothing of this is public, so nothing is uncertain.
    QCoro::Task<QUrl> uploadImage(QByteArray bytes, QString type, QString token) const;

    // Reddit's web domain, without "www."; posts live on it and its "www" subdomain.
    static QString webDomain();
    // The public link of a listed post: https, Reddit's www host and the post's "permalink" path.
    // A post without a permalink path (absent, not text, or not starting with "/") has no link:
    // the empty text, never the site's front page, which would pass for the post's own link.
    static QString postLink(const QJsonValue& permalink);
    // The host pattern of Reddit's media storage: its bucket's label, ".s3", an optional region
    // and the storage service's domain.
    static const char* const uploadBucket;
    static const char* const storageDomain;

    // One page of the account's own submissions, 25 at most ("/user/<name>/submitted"), 45 seconds,
    // with the User-Agent; `after` continues an earlier page. The name becomes a path part: one
    // that breaks Reddit's name rule (1 to 30 of A-Z, a-z, 0-9, "_" and "-") fails with "The
    // connected Reddit account has an invalid username. Connect Reddit again." before anything is
    // sent; otherwise fails as the transport does.
    QCoro::Task<QJsonObject> submittedPage(QString username, QString after, QString token) const;
    // Whether `username` keeps Reddit's name rule.
    static bool isAccountName(const QString& username);
};

} // namespace quillmere::social
