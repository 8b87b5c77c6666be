#pragma once
// A fake newsletter service over TLS, reached through the endpoints map: the main host answers the
// profile and has a sign-in page that signs the writer in at once; every publication host keeps
// drafts (created, updated, read back), takes cover images, and publishes or schedules a draft. It
// counts the issues that went out (a publish, or a schedule whose time is reached) so a test can
// prove none went out twice. It can also kill the process sending a request once it has acted on
// it, before the answer leaves. Handlers run on the server's threads; the state is behind one mutex.

#include "support/FakeHttpServer.h"
#include "support/fakes/FakeJobClock.h"
#include "support/TestSupport.h"

#include "base/Json.h"
#include "newsletters/NewsletterSession.h"
#include "platform/jobs/JobClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace quillmere::test {

// The one second between Substack requests passes at once; longer waits (the window's periodic
// jobs) wait for a fake clock nobody advances, so no background job acts while a test runs.
class SubstackSpacingClock final : public JobClock {
public:
    std::chrono::milliseconds now() const override { return m_now; }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, const CancellationToken& cancellation) override
    {
        if (duration <= newsletters::SubstackSession::spacing) {
            m_now += duration;
            co_return;
        }
        co_await m_idle.sleep(duration, cancellation);
    }

private:
    std::chrono::milliseconds m_now{100000};
    FakeJobClock m_idle;
};

class FakeSubstack {
public:
    static inline const QStringList hosts{QStringLiteral("substack.com"), QStringLiteral("writer.substack.com"),
                                          QStringLiteral("other.substack.com")};

    FakeSubstack()
        : server(FakeHttpServer::Options{.tls = true, .names = hosts})
    {
        server.otherwise([this](const RecordedRequest& request) {
            FakeResponse response = handle(request);
            std::lock_guard lock(mutex);
            for (PlannedFault& planned : faults) {
                if (planned.method == request.method && planned.path == request.path && planned.skip-- == 0) {
                    response.fault = planned.fault;
                    response.delay = planned.delay;
                }
            }
            if (killing && killing->first == request.method && killing->second == request.path) {
                killing.reset();
                if (const qint64 pid = sender.load(); pid > 0)
                    ::kill(pid_t(pid), SIGKILL);
                response.fault = Fault::dropConnection;
            }
            return response;
        });
    }

    // {"hosts": {"substack.com": ..., "*.substack.com": ...}} in `folder`.
    QString endpointsFile(const QString& folder) const
    {
        return server.writeEndpointsFile(folder, {QStringLiteral("substack.com"), QStringLiteral("*.substack.com")});
    }

    // The profile the main host answers.
    void setProfile(const QJsonObject& value)
    {
        std::lock_guard lock(mutex);
        profile = value;
    }
    static QJsonObject writerProfile()
    {
        return QJsonObject{
            {"id", 4242},
            {"name", "Ada Writer"},
            {"publicationUsers",
             QJsonArray{QJsonObject{{"role", "admin"},
                                    {"publication", QJsonObject{{"id", 77}, {"subdomain", "writer"}, {"name", "The Writer"}}}},
                        QJsonObject{{"role", "contributor"},
                                    {"publication", QJsonObject{{"id", "78"}, {"subdomain", "other"}}}}}},
        };
    }

    QJsonObject draft(const QString& id) const
    {
        std::lock_guard lock(mutex);
        return drafts.value(id);
    }
    // Changes a stored draft as the service's own editor would.
    void edit(const QString& id, const QJsonObject& changes)
    {
        std::lock_guard lock(mutex);
        QJsonObject stored = drafts.value(id);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            stored.insert(it.key(), it.value());
        drafts.insert(id, stored);
    }
    int draftCount() const
    {
        std::lock_guard lock(mutex);
        return int(drafts.size());
    }
    // Issues that went out: published drafts.
    int issuesSent() const
    {
        std::lock_guard lock(mutex);
        return sent;
    }
    // The next answers to a draft read (GET of one draft) change these members first.
    void alterReadBack(const QJsonObject& changes)
    {
        std::lock_guard lock(mutex);
        readBackChanges = changes;
    }
    // The next update answers with this id instead of the draft's own.
    void answerUpdateWithID(const QString& id)
    {
        std::lock_guard lock(mutex);
        updateAnswerID = id;
    }

    // The request after `skip` more requests of `method path` is handled (the service acts on
    // it), then meets `fault`.
    void faultOn(const QByteArray& method, const QString& path, Fault fault, int skip = 0)
    {
        std::lock_guard lock(mutex);
        faults.push_back({method, path, skip, fault});
    }

    // The next `method path` is handled (the service acts on it) and answered after `delay`.
    void slowOn(const QByteArray& method, const QString& path, std::chrono::milliseconds delay)
    {
        std::lock_guard lock(mutex);
        faults.push_back({method, path, 0, Fault::none, delay});
    }

    // The process set with sendingProcess is killed (SIGKILL) once the service has acted on the
    // next `method path`, before its answer leaves.
    void killOn(const QByteArray& method, const QString& path)
    {
        std::lock_guard lock(mutex);
        killing = std::make_pair(method, path);
    }
    void sendingProcess(qint64 pid) { sender = pid; }

    FakeHttpServer server;

private:
    struct PlannedFault {
        QByteArray method;
        QString path;
        int skip;
        Fault fault;
        std::chrono::milliseconds delay{0};
    };

    FakeResponse handle(const RecordedRequest& request)
    {
        std::lock_guard lock(mutex);
        const QByteArray host = request.header("host");
        if (host == "substack.com") {
            if (request.method == "GET" && request.path == QLatin1String("/api/v1/user/profile/self"))
                return answer(200, json::write(profile));
            // The sign-in page signs the writer in at once and sets the session cookie.
            if (request.method == "GET" && request.path == QLatin1String("/sign-in")) {
                FakeResponse page = answer(200, R"(<!doctype html><html><body><form id="f" method="post" action="/login">)"
                                                R"(<input name="email" value="ada@example.com"></form>)"
                                                R"(<script>document.getElementById('f').submit();</script></body></html>)");
                page.contentType = "text/html";
                return page;
            }
            if (request.method == "POST" && request.path == QLatin1String("/login")) {
                FakeResponse page = answer(200, "<html><body>Welcome back</body></html>",
                                           {{"Set-Cookie", "substack.sid=s%3Ajourney; Domain=.substack.com; Path=/; Secure; HttpOnly"}});
                page.contentType = "text/html";
                return page;
            }
            return answer(404);
        }
        static const QRegularExpression one(QStringLiteral("^/api/v1/drafts/([0-9]+)(/[a-z_]+)?$"));
        const auto match = one.match(request.path);
        if (request.method == "POST" && request.path == QLatin1String("/api/v1/drafts")) {
            QJsonObject stored = json::parseObject(request.body).value_or(QJsonObject());
            const QString id = QString::number(++lastID);
            stored.insert("id", lastID);
            stored.insert("draft_updated_at", QStringLiteral("2026-01-01T00:00:%1.000Z").arg(lastID - 100, 2, 10, QLatin1Char('0')));
            stored.insert("is_published", false);
            drafts.insert(id, stored);
            return answer(200, json::write(stored));
        }
        if (request.method == "POST" && request.path == QLatin1String("/api/v1/image"))
            return answer(200, R"({"url":"https://cdn.substackcdn.com/image/cover.png"})");
        if (!match.hasMatch() || !drafts.contains(match.captured(1)))
            return answer(404);
        const QString id = match.captured(1);
        const QString action = match.captured(2);
        QJsonObject stored = drafts.value(id);
        if (action.isEmpty() && request.method == "GET") {
            for (auto it = readBackChanges.begin(); it != readBackChanges.end(); ++it)
                stored.insert(it.key(), it.value());
            return answer(200, json::write(stored));
        }
        if (action.isEmpty() && request.method == "PUT") {
            const QJsonObject changes = json::parseObject(request.body).value_or(QJsonObject());
            for (auto it = changes.begin(); it != changes.end(); ++it) {
                if (it.key() != QLatin1String("last_updated_at"))
                    stored.insert(it.key(), it.value());
            }
            stored.insert("draft_updated_at", QStringLiteral("2026-01-02T00:00:00.000Z"));
            drafts.insert(id, stored);
            QJsonObject reply = stored;
            if (!updateAnswerID.isEmpty()) {
                reply.insert("id", updateAnswerID);
                updateAnswerID.clear();
            }
            return answer(200, json::write(reply));
        }
        if (action == QLatin1String("/publish") && request.method == "POST") {
            if (!stored.value("is_published").toBool()) {
                stored.insert("is_published", true);
                stored.insert("post_date", "2026-03-01T10:00:00.000Z");
                stored.insert("slug", "first-issue");
                ++sent;
            }
            drafts.insert(id, stored);
            return answer(200, "{}");
        }
        if (action == QLatin1String("/scheduled_release") && request.method == "POST") {
            const QJsonObject body = json::parseObject(request.body).value_or(QJsonObject());
            stored.insert("trigger_at", body.value("trigger_at"));
            drafts.insert(id, stored);
            return answer(200, "{}");
        }
        if (action == QLatin1String("/scheduled_release") && request.method == "DELETE") {
            stored.remove("trigger_at");
            drafts.insert(id, stored);
            return answer(200, "{}");
        }
        if (action == QLatin1String("/prepublish") && request.method == "GET")
            return answer(200, R"({"errors":[]})");
        return answer(404);
    }

    mutable std::mutex mutex;
    QJsonObject profile = writerProfile();
    QMap<QString, QJsonObject> drafts;
    QJsonObject readBackChanges;
    QString updateAnswerID;
    std::vector<PlannedFault> faults;
    std::optional<std::pair<QByteArray, QString>> killing;
    std::atomic<qint64> sender{0};
    int lastID = 100;
    int sent = 0;
};

} // namespace quillmere::test
