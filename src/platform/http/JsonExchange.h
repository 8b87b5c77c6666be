#pragma once
// One exchange of JSON with an outside service, knowing nothing of the service: the call is sent
// once through a send function (the live one over HttpClient, or one a test injects), a plain
// https address only, a bearer token and a JSON body when given; the answer is read as a JSON
// object (or an array, as {"items": [...]}, when the call takes one). Every way it can go wrong is
// one JsonExchangeError of a kind, so each caller words the failure in its own sentences. The live
// sender caps an answer at 4 MiB, as declared and while it arrives, and bounds the whole exchange
// by the larger of the call's idle limit and 60 seconds. Nothing is ever retried.

#include "base/CancellationToken.h"
#include "base/Error.h"
#include "platform/http/HttpClient.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace quillmere {

class JsonExchangeError : public Error {
public:
    enum class Kind {
        invalidAddress, // not a plain https address with a host: nothing was sent
        notSent,        // cancelled before it went out: nothing was sent
        noAnswer,       // the exchange ended without an answer (no connection, a time limit, the cap, a cancellation)
        unreadableFile, // the file of a file body could not be sent as it is; the sentence says why
        status,         // answered with a status outside 200 to 299; response() holds the answer
        unreadable,     // a successful answer that is not the JSON the call expects
    };

    JsonExchangeError(Kind kind, QString description, std::optional<HttpResponse> response = std::nullopt)
        : Error(std::move(description), int(kind))
        , m_kind(kind)
        , m_response(std::move(response))
    {
    }
    Kind kind() const noexcept { return m_kind; }
    // The answer of a failing status.
    const std::optional<HttpResponse>& response() const noexcept { return m_response; }

private:
    Kind m_kind;
    std::optional<HttpResponse> m_response;
};

// One call as its caller describes it.
struct JsonCall {
    QUrl url;
    QByteArray method = "GET";
    // Sent as "Authorization: Bearer <token>" when given.
    std::optional<QString> token;
    // Sent as compact JSON with "Content-Type: application/json"; `body` counts only without it.
    std::optional<QJsonObject> json;
    QByteArray body;
    // Applied last, each replacing a field of the same name (compared without case).
    HttpHeaders headers;
    // Goes out at most once: a connection that ends before the answer fails the call instead of
    // the network stack sending the body again on a new connection (HttpRequest::sendOnce). GET and
    // HEAD are always sent plainly.
    bool sendOnce = false;
    // A successful answer is read as JSON; otherwise its body is not looked at.
    bool expectsJSON = true;
    // A JSON array is a good answer too, handed back as {"items": [...]}.
    bool acceptsArray = false;
    // The longest wait for the next bytes.
    std::chrono::milliseconds timeout{45000};
    CancellationToken cancellation;
    // Sent instead of `json` and `body`: read from the file as it goes out (HttpRequest::fileBody).
    std::optional<HttpFileBody> fileBody;
    // Called as the body goes out: bytes sent so far and the body's total size.
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
};

struct JsonAnswer {
    QJsonObject value;
    HttpResponse response;
};

class JsonExchange {
public:
    // One exchange: the answer whatever its status, or any exception when there is none.
    using Send = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;

    // The most bytes an answer may have.
    static constexpr qint64 maximumAnswerBytes = 4 * 1024 * 1024;
    // The whole exchange is allowed at least this long, however short the idle limit.
    static constexpr std::chrono::seconds shortestTimeLimit{60};

    // Sends through the live sender over `client`, which must outlive every copy.
    explicit JsonExchange(HttpClient& client);
    explicit JsonExchange(Send send);

    // Each exchange over `client`, answers capped at maximumAnswerBytes, the whole exchange bounded
    // by the larger of the request's idle limit and shortestTimeLimit.
    static Send live(HttpClient& client);

    // An https address with a host, no user or password, and no port but the https one.
    static bool isPlainHttps(const QUrl& url);
    // The text "code" of the "error" object in a JSON error body; none otherwise.
    static std::optional<QString> errorCode(const QByteArray& body);
    // Sets a header, replacing any of the same name (compared without case).
    static void setHeader(HttpHeaders& headers, const QByteArray& name, const QByteArray& value);

    // Exactly one exchange of the call; the decoded answer, or JsonExchangeError.
    QCoro::Task<JsonAnswer> exchange(JsonCall call) const;

    const Send& send() const { return m_send; }

private:
    Send m_send;
};

} // namespace quillmere
