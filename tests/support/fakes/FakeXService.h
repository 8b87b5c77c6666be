#pragma once
// The X API as a fake on 127.0.0.1, answering from tests/fixtures/x/.

#include "accounts/ManagedSocialAccount.h"
#include "support/fakes/FakeSocialService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quillmere::test {

// An X account connected with the writer's own app, whose token the tests expect as the bearer.
inline ManagedSocialAccount fakeXAccount()
{
    ManagedSocialAccount account;
    account.id = QStringLiteral("9");
    account.name = QStringLiteral("Writer");
    account.ownApp = true;
    account.connectedAt = QStringLiteral("2026-01-01T00:00:00.000Z");
    account.session.accessToken = QStringLiteral("x-token");
    return account;
}

class FakeXService : public FakeProviderService<ServiceEndpoints::Service::xApi> {
public:
    using FakeProviderService::FakeProviderService;

    // The post lookup of post `id`, answered with the fixture file `name`.
    void answerPostLookup(const QString& id, const QString& name, int status = 200)
    {
        answer("GET", QStringLiteral("/2/tweets/") + id, name, status);
    }
    // The developer-app token endpoint, answered with the fixture file `name`.
    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/2/oauth2/token"), name, status); }

    // X's article draft of the articles API and the publishing of a draft, answered with fixtures.
    static inline const QString articleDraftID = QStringLiteral("1850000000000000001");
    static inline const QString articlePostID = QStringLiteral("1850000000000000777");
    void answerArticleDraft(const QString& name = QStringLiteral("articles-draft-created.json"), int status = 200)
    {
        answer("POST", QStringLiteral("/2/articles/draft"), name, status);
    }
    void answerArticlePublish(const QString& name = QStringLiteral("articles-published.json"), int status = 200,
                              const QString& draftID = articleDraftID)
    {
        answer("POST", QStringLiteral("/2/articles/%1/publish").arg(draftID), name, status);
    }

    // One answer of the post endpoint: a fixture file and its status.
    struct PostAnswer {
        QString name;
        int status = 200;
    };
    // Answers the posts ("/2/tweets") in the order they arrive with `answers` (the last one again
    // for any later post). A created post's "data"."id" is numbered from `firstID` by arrival, so
    // each post of a thread has an id of its own.
    void answerPosts(const QList<PostAnswer>& answers, qint64 firstID = 1001)
    {
        struct Script {
            QList<FakeResponse> responses;
            std::atomic<qint64> arrived{0};
            qint64 firstID = 0;
        };
        auto script = std::make_shared<Script>();
        script->firstID = firstID;
        for (const PostAnswer& answer : answers) {
            QFile file(QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(QStringLiteral("x/") + answer.name));
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("a fixture answer is missing: x/" + answer.name.toStdString());
            script->responses << test::answer(answer.status, file.readAll());
        }
        on("POST", QStringLiteral("/2/tweets"), [script](const RecordedRequest&) {
            const qint64 index = script->arrived++;
            FakeResponse response = script->responses.value(qMin<qint64>(index, script->responses.size() - 1));
            QJsonObject body = QJsonDocument::fromJson(response.body).object();
            QJsonObject data = body.value(QStringLiteral("data")).toObject();
            if (response.status / 100 == 2 && data.value(QStringLiteral("id")) == QStringLiteral("0")) {
                data.insert(QStringLiteral("id"), QString::number(script->firstID + index));
                body.insert(QStringLiteral("data"), data);
                response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
            }
            return response;
        });
    }

    // A chunked video upload of media `id`: initialize answers the id, each append 204 with no
    // body (400 when its body is not a JSON segment, see appendedSegment; the segments taken are
    // kept in arrival order for segments()), finalize {"data": finalize} and each status check
    // {"data": ...} with the next of `statuses` (the last one again for any later check).
    void answerVideoUpload(const QString& id, const QJsonObject& finalize, const QList<QJsonObject>& statuses = {})
    {
        const auto wrapped = [](const QJsonObject& data) {
            return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
        };
        const QByteArray initialized = wrapped(QJsonObject{{QStringLiteral("id"), id}});
        on("POST", QStringLiteral("/2/media/upload/initialize"),
           [initialized](const RecordedRequest&) { return test::answer(200, initialized); });
        on("POST", QStringLiteral("/2/media/upload/") + id + QStringLiteral("/append"),
           [taken = m_segments](const RecordedRequest& request) {
               const std::optional<Segment> segment = appendedSegment(request);
               if (!segment)
                   return test::answer(400, R"({"errors":[{"message":"not a JSON segment"}]})");
               const std::lock_guard lock(taken->mutex);
               taken->segments << *segment;
               return test::answer(204);
           });
        const QByteArray finalized = wrapped(finalize);
        on("POST", QStringLiteral("/2/media/upload/") + id + QStringLiteral("/finalize"),
           [finalized](const RecordedRequest&) { return test::answer(200, finalized); });
        auto answers = std::make_shared<QList<QByteArray>>();
        for (const QJsonObject& status : statuses)
            *answers << wrapped(status);
        auto checks = std::make_shared<std::atomic<qsizetype>>(0);
        on("GET", QStringLiteral("/2/media/upload"), [answers, checks](const RecordedRequest&) {
            if (answers->isEmpty())
                return test::answer(404);
            return test::answer(200, answers->value(qMin<qsizetype>((*checks)++, answers->size() - 1)));
        });
    }

    // One appended segment as X takes it: a body with "Content-Type" "application/json" holding
    // exactly {"segment_index": an integer from 0, "media": the bytes in standard Base64 with its
    // padding and no line breaks}. Nothing for any other body.
    struct Segment {
        int index = -1;
        QByteArray bytes;
    };
    static std::optional<Segment> appendedSegment(const RecordedRequest& request)
    {
        if (request.header("content-type") != "application/json")
            return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(request.body);
        const QJsonObject body = document.object();
        const QJsonValue index = body.value(QStringLiteral("segment_index"));
        const QJsonValue media = body.value(QStringLiteral("media"));
        if (!document.isObject() || body.size() != 2 || !index.isDouble() || index.toDouble() < 0
            || index.toDouble() != double(index.toInt()) || !media.isString())
            return std::nullopt;
        const QByteArray text = media.toString().toLatin1();
        const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.toBase64() != text)
            return std::nullopt;
        return Segment{index.toInt(), decoded.decoded};
    }
    // The segments the appends of answerVideoUpload carried, in arrival order.
    QList<Segment> segments() const
    {
        const std::lock_guard lock(m_segments->mutex);
        return m_segments->segments;
    }

private:
    struct Segments {
        std::mutex mutex;
        QList<Segment> segments;
    };
    std::shared_ptr<Segments> m_segments = std::make_shared<Segments>();
};

} // namespace quillmere::test
