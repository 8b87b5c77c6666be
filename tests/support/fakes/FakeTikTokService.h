#pragma once
// TikTok's API as a fake on 127.0.0.1, answering from tests/fixtures/tiktok/: the developer-app
// token endpoint and the content posting API (creator query, video and photo announcements,
// status), with a second server for the upload host the video announcement names, which takes
// the video's chunks.

#include "support/fakes/FakeSocialService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillmere::test {

class FakeTikTokService : public FakeProviderService<ServiceEndpoints::Service::tiktokApi> {
public:
    // The host of the upload addresses in the fixtures.
    static inline const QString uploadHost = QStringLiteral("open-upload.tiktokapis.com");

    explicit FakeTikTokService(bool tls = false)
        : FakeProviderService(tls)
        , uploads(FakeHttpServer::Options{tls, {uploadHost}})
    {
    }

    // The developer-app token endpoint, answered with the fixture file `name`.
    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/v2/oauth/token/"), name, status); }

    // The content posting API, each call answered with the fixture file `name`.
    void answerCreator(const QString& name, int status = 200) { answer("POST", publish("creator_info/query/"), name, status); }
    void answerVideoInit(const QString& name, int status = 200) { answer("POST", publish("video/init/"), name, status); }
    void answerPhotoInit(const QString& name, int status = 200) { answer("POST", publish("content/init/"), name, status); }
    void answerStatus(const QString& name, int status = 200) { answer("POST", publish("status/fetch/"), name, status); }

    static QString publish(const char* operation) { return QStringLiteral("/v2/post/publish/") + QLatin1String(operation); }

    // The requests of the posting API to `operation`.
    std::vector<RecordedRequest> calls(const char* operation) const
    {
        std::vector<RecordedRequest> matching;
        for (const RecordedRequest& request : requests()) {
            if (request.path == publish(operation))
                matching.push_back(request);
        }
        return matching;
    }

    // Both hosts sent to their servers (and the host of `also`, when given, to its own), and both
    // authorities.
    ServiceEndpoints endpointsWithUploads(const FakeSocialService* also = nullptr) const
    {
        QJsonObject hosts{{host(), apiTarget()}, {uploadHost, uploads.target()}};
        if (also)
            hosts.insert(also->host(), also->endpoints().targetFor(also->host())->toString(QUrl::StripTrailingSlash));
        const QJsonObject map{{QStringLiteral("hosts"), hosts}};
        return ServiceEndpoints::fromJson(QJsonDocument(map).toJson(), QStringLiteral("The fake TikTok host map"));
    }
    QList<QSslCertificate> authorities() const { return authority() + uploads.authority(); }

    // The upload host: every request is recorded; routes are set by the test.
    FakeHttpServer uploads;

private:
    QString apiTarget() const { return endpoints().targetFor(host())->toString(QUrl::StripTrailingSlash); }
};

} // namespace quillmere::test
