#pragma once
// The one way this program talks HTTP. Requests and responses are plain values; one HttpClient
// sends them over a QNetworkAccessManager that follows no redirect (a 3xx comes back as a status),
// keeps no cookie and no cache between exchanges, reads the answer under a size cap enforced while
// it arrives, ends an exchange at its total time limit or when nothing moved for its idle limit,
// and aborts it when its token is cancelled.
// Any HTTP status is an answer; only a failure to get one is an HttpError. Hosts named in the
// QUILLMERE_ENDPOINTS map are connected to their loopback target with the real address kept.

#include "base/CancellationToken.h"
#include "base/Error.h"
#include "platform/http/ServiceEndpoints.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace quillmere {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A request body read from a file as it goes out.
struct HttpFileBody {
    QString path;        // opened read-only, without following a link, when the request is sent
    qint64 offset = 0;
    qint64 length = -1;  // -1: to the end of the file
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The most bytes the answer's body may have.
    qint64 maximumResponseBytes = 16 * 1024 * 1024;
    // For the whole exchange, from sending to the last byte; zero means none.
    std::chrono::milliseconds timeLimit{60000};
    // The longest wait for the next bytes to go out or come in; zero means none.
    std::chrono::milliseconds idleLimit{0};
    CancellationToken cancellation;
    // Never sent a second time: a connection that ends before the answer fails the request
    // instead of letting the network stack send it again on a new one (a post must not go out
    // twice).
    bool sendOnce = false;
    // Sent instead of `body`: read from the file as it goes out, never held whole in memory;
    // never rewound (as with sendOnce, a connection that ends early fails the request).
    std::optional<HttpFileBody> fileBody;
    // Called as the body goes out: bytes sent so far and the body's total size.
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    // The request's own address (never the loopback target it may have been sent to).
    QUrl url;

    // The first header of that name, compared without case; empty when there is none.
    QByteArray header(const QByteArray& name) const;
};

// No answer: one sentence naming the host, never the path or query (they may be signed). The
// kind is also the error's code.
class HttpError : public Error {
public:
    // unreadableFile: the file of a file body could not be opened, is not a plain file, is shorter
    // than the part to send or changed while it went out; the request was not answered.
    enum class Kind { invalidAddress, unreachable, tooLarge, timedOut, cancelled, unreadableFile };

    HttpError(Kind kind, QString description, std::optional<int> answerStatus = std::nullopt, bool declaredTooLarge = false)
        : Error(std::move(description), int(kind)), m_kind(kind), m_answerStatus(answerStatus), m_declaredTooLarge(declaredTooLarge)
    {
    }
    Kind kind() const noexcept { return m_kind; }
    const QString& errorDescription() const noexcept { return message(); }
    // For tooLarge: the status of the answer that was cut off, when its head had arrived.
    std::optional<int> answerStatus() const noexcept { return m_answerStatus; }
    // For tooLarge: the answer declared a length over the cap, and none of its body was read.
    bool declaredTooLarge() const noexcept { return m_declaredTooLarge; }

private:
    Kind m_kind;
    std::optional<int> m_answerStatus;
    bool m_declaredTooLarge;
};

class HttpClient final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpClient)
public:
    explicit HttpClient(ServiceEndpoints endpoints = {}, QObject* parent = nullptr);
    ~HttpClient() override;

    // Sends the request; the answer whatever its status, or HttpError.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    const ServiceEndpoints& endpoints() const { return m_endpoints; }

    // Tests only: also trust these authorities (a test CA for a fake TLS server).
    void trustAlso(const QList<QSslCertificate>& authorities) { m_extraAuthorities = authorities; }

private:
    ServiceEndpoints m_endpoints;
    QNetworkAccessManager m_manager;
    QList<QSslCertificate> m_extraAuthorities;
};

} // namespace quillmere
