#pragma once
// A real HTTP server on 127.0.0.1 with a free port, for tests: plain, or TLS with a certificate
// for the names the test asks, issued by a test authority made for this server alone. It records
// every request (method, path, query, headers, body) and answers from handlers or from JSON files
// in tests/fixtures/<service>/. Handlers run on the server's threads: they must not touch Qt
// objects of the test. writeEndpointsFile() maps real host names to it through QUILLMERE_ENDPOINTS.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quillmere::test {

struct RecordedRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body; // empty for a multipart form, which the server takes apart into `form`
    // The fields of a multipart form by name, each field's bytes as they were sent.
    QMap<QString, QByteArray> form;
    // The client's port: requests with the same one came over the same connection.
    int remotePort = 0;
    // When the request had arrived whole.
    std::chrono::steady_clock::time_point arrived{};

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// What goes wrong with an exchange after its handler ran (so the request is recorded and whatever
// the handler did, such as storing a post, stands: the service accepted it).
enum class Fault {
    none,
    serverError,    // the answer is replaced by a 503
    dropConnection, // the connection is closed without a byte of answer
    noAnswer,       // nothing is sent until the client gives up (or the server stops)
};

struct FakeResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Waits this long before answering (ended early when the server stops).
    std::chrono::milliseconds delay{0};
    // Sends the body in chunks with no Content-Length.
    bool chunked = false;
    Fault fault = Fault::none;
};

// An answer with this status, body and extra headers, sent at once.
inline FakeResponse answer(int status, QByteArray body = {}, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

class FakeHttpServer {
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    struct Options {
        bool tls = false;
        // The names the TLS certificate is good for (127.0.0.1 is always added).
        QStringList names = {QStringLiteral("localhost")};
    };

    FakeHttpServer();
    explicit FakeHttpServer(Options options);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    QString target() const;
    // The authority that issued the TLS certificate (empty without TLS).
    QList<QSslCertificate> authority() const;

    // Answers `method path` (the path without its query); an unknown route gets a 404.
    void on(const QByteArray& method, const QString& path, Handler handler);
    // Answers every request no route names (instead of a 404).
    void otherwise(Handler handler);
    // Answers with tests/fixtures/<fixture> (for example "updates/feed.json").
    void answerWithFixture(const QByteArray& method, const QString& path, const QString& fixture, int status = 200);

    // The next `times` requests to `method path` run the route's own handler, then meet `fault`.
    void failNext(const QByteArray& method, const QString& path, Fault fault, int times = 1);

    std::vector<RecordedRequest> requests() const;

    // Writes {"hosts": {host: target(), ...}, "settings": settings} into `folder`; returns its path.
    QString writeEndpointsFile(const QString& folder, const QStringList& hosts, const QJsonObject& settings = {}) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Points QUILLMERE_ENDPOINTS at a file for as long as it lives.
class EndpointsEnvironment {
public:
    explicit EndpointsEnvironment(const QString& file);
    ~EndpointsEnvironment();
    EndpointsEnvironment(const EndpointsEnvironment&) = delete;
    EndpointsEnvironment& operator=(const EndpointsEnvironment&) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace quillmere::test
