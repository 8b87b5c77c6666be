#pragma once
// LinkedIn as fakes on 127.0.0.1, answering from tests/fixtures/linkedin/: its API, and its web
// site with the developer-app token endpoint and the address image bytes are uploaded to.

#include "support/fakes/FakeSocialService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <memory>
#include <optional>

namespace quillmere::test {

class FakeLinkedInService : public FakeProviderService<ServiceEndpoints::Service::linkedInApi> {
public:
    using FakeProviderService::FakeProviderService;

    // A new image's upload instructions, answered with the fixture file `name`.
    void answerImageUpload(const QString& name, int status = 200)
    {
        answer("POST", QStringLiteral("/rest/images"), name, status);
    }
    // A new video's upload: `video` with its upload token, the part instructions as given and,
    // when one is given, the thumbnail's address; finalize answers 200 with no body.
    void answerVideoUpload(const QString& video, const QJsonArray& instructions,
                           const std::optional<QString>& thumbnailAddress = std::nullopt,
                           const QString& uploadToken = QStringLiteral("upload-token"))
    {
        QJsonObject value{{QStringLiteral("video"), video},
                          {QStringLiteral("uploadToken"), uploadToken},
                          {QStringLiteral("uploadInstructions"), instructions}};
        if (thumbnailAddress)
            value.insert(QStringLiteral("thumbnailUploadUrl"), *thumbnailAddress);
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("value"), value}}).toJson(QJsonDocument::Compact);
        on("POST", QStringLiteral("/rest/videos"), [body](const RecordedRequest& request) {
            if (request.query.queryItemValue(QStringLiteral("action")) == QLatin1String("finalizeUpload"))
                return test::answer(200);
            return test::answer(200, body);
        });
    }
    // The status checks of `video`, answered in turn with `statuses` (the last one again).
    void answerVideoStatus(const QString& video, const QList<QJsonObject>& statuses)
    {
        auto answers = std::make_shared<QList<QByteArray>>();
        for (const QJsonObject& status : statuses)
            *answers << QJsonDocument(status).toJson(QJsonDocument::Compact);
        auto checks = std::make_shared<std::atomic<qsizetype>>(0);
        on("GET", QStringLiteral("/rest/videos/") + video, [answers, checks](const RecordedRequest&) {
            return test::answer(200, answers->value(qMin<qsizetype>((*checks)++, answers->size() - 1)));
        });
    }
    // A new post: the fixture file `name`, and the post's URN in "x-restli-id" when one is given.
    void answerPost(const QString& name, int status = 201, const QByteArray& urn = {})
    {
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!urn.isEmpty())
            headers.append({"x-restli-id", urn});
        answer("POST", QStringLiteral("/rest/posts"), name, status, headers);
    }
};

class FakeLinkedInWebsite : public FakeProviderService<ServiceEndpoints::Service::linkedInWebsite> {
public:
    using FakeProviderService::FakeProviderService;

    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/oauth/v2/accessToken"), name, status); }
    // A part of a video PUT to `path`, answered with `status`, this ETag (none when empty) and no body.
    void answerVideoPart(const QString& path, const QByteArray& etag, int status = 200)
    {
        on("PUT", path, [etag, status](const RecordedRequest&) {
            QList<std::pair<QByteArray, QByteArray>> headers;
            if (!etag.isEmpty())
                headers.append({"ETag", etag});
            return test::answer(status, {}, headers);
        });
    }
    // The bytes of an image PUT to `path` (under "/dms-uploads/"), answered with `status` and no body.
    void answerImageBytes(const QString& path, int status = 201)
    {
        on("PUT", path, [status](const RecordedRequest&) { return test::answer(status); });
    }
};

} // namespace quillmere::test
