#pragma once
// The one transport of every call to a social platform. A caller describes the call (address,
// bearer token, method, body, headers, whether it publishes); the transport makes one HTTP
// exchange of it through its send function, reads the answer as a JSON object and turns every
// failure into a SocialRequestError: one sentence, the status and the platform's own error code
// when there was an answer, and whether a publishing call may have taken effect all the same.
// Nothing is ever retried. The send function is the live one over HttpClient, or one a test
// injects; copies of a transport share it and behave alike. A bearer token goes only to the hosts
// of the platform whose account it belongs to: the call names that platform, or the transport
// was made for it (forPlatform), and any other host is refused before anything is sent.

#include "base/CancellationToken.h"
#include "model/SocialPlatform.h"
#include "platform/http/HttpClient.h"
#include "platform/http/JsonExchange.h"
#include "workspace/WorkspaceError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace quillmere {

class SocialRequestError : public WorkspaceError {
public:
    // Why the call failed, for callers that must tell our own cancellation from a failure.
    enum class Cause {
        invalidAddress, // not a plain https address, or a token for another platform's host: nothing was sent
        answer,         // the service answered, with a failing status or with something unusable
        noAnswer,       // the exchange ended without an answer (no connection, a time limit, a lost line)
        cancelled,      // we cancelled the exchange
        unreadableFile, // the file of a file body could not be sent as it is: no answer was given
    };

    SocialRequestError(QString description, bool uncertain, std::optional<int> statusCode = std::nullopt,
                       std::optional<QString> providerCode = std::nullopt, Cause cause = Cause::answer)
        : WorkspaceError(std::move(description))
        , m_uncertain(uncertain)
        , m_statusCode(statusCode)
        , m_providerCode(std::move(providerCode))
        , m_cause(cause)
    {
    }

    // True when a publishing call may have reached the platform and taken effect although it failed.
    bool uncertain() const { return m_uncertain; }
    // The status of an answer outside 200 to 299; none for every other failure.
    std::optional<int> statusCode() const { return m_statusCode; }
    // The platform's own code ("error"."code" as text) from the body of such an answer.
    const std::optional<QString>& providerCode() const { return m_providerCode; }
    Cause cause() const { return m_cause; }
    // How long a 429 answer asked to wait ("Retry-After", in seconds or as an HTTP date).
    std::optional<std::chrono::seconds> retryAfter() const { return m_retryAfter; }
    void setRetryAfter(std::optional<std::chrono::seconds> wait) { m_retryAfter = wait; }
    // The same failure told with another sentence (and, when given, another certainty); every
    // other fact of it, the wait a 429 asked for included, stays.
    SocialRequestError restated(QString description, std::optional<bool> uncertain = std::nullopt) const
    {
        SocialRequestError copy(std::move(description), uncertain.value_or(m_uncertain), m_statusCode, m_providerCode, m_cause);
        copy.setRetryAfter(m_retryAfter);
        return copy;
    }

private:
    bool m_uncertain;
    std::optional<int> m_statusCode;
    std::optional<QString> m_providerCode;
    Cause m_cause;
    std::optional<std::chrono::seconds> m_retryAfter;
};

// One call as its caller describes it: an exchange of JSON (JsonCall: address, token, method,
// body, headers, sendOnce, expectsJSON, timeout, acceptsArray, cancellation, file body, progress)
// with the platform's rules on top. A call with `sendOnce` goes out at most once although it
// publishes nothing; calls that publish always go out once.
struct SocialRequest : JsonCall {
    // The platform whose account the token belongs to, the only one whose hosts the token goes to;
    // the transport's own when not named.
    std::optional<SocialPlatform> platform;
    // The call creates or changes something on the platform as part of publishing.
    bool publishes = false;
};

struct SocialResponse {
    QJsonObject value;
    HttpResponse response;
};

class SocialTransport {
public:
    // One exchange: the answer whatever its status, or any exception when there is none.
    using Send = JsonExchange::Send;

    // The most bytes an answer may have.
    static constexpr qint64 maximumAnswerBytes = JsonExchange::maximumAnswerBytes;

    // Sends through the live sender over `client`, which must outlive every copy.
    explicit SocialTransport(HttpClient& client);
    explicit SocialTransport(Send send);

    // The live sender: each exchange over `client`, answers capped at maximumAnswerBytes, the
    // whole exchange bounded by the larger of the request's idle limit and 60 seconds.
    static Send live(HttpClient& client);

    // Exactly one exchange of the call through the send function; the decoded answer, or
    // SocialRequestError.
    QCoro::Task<SocialResponse> request(SocialRequest call) const;
    // A failed exchange as the transport reports it: its sentence, status, provider code, cause
    // and whether a call that `publishes` may have taken effect. For callers that run an exchange
    // of their own to a service that is no platform (a key of theirs, not an account's token).
    static SocialRequestError failure(const JsonExchangeError& error, bool publishes, const CancellationToken& cancellation);

    // One "application/x-www-form-urlencoded" POST of `values` (formBody) through request(), with a
    // 45-second limit and a JSON object expected; the bearer token only when given.
    QCoro::Task<SocialResponse> form(QUrl url, std::optional<QString> token, QMap<QString, QString> values,
                                     HttpHeaders headers = {}, bool publishes = false) const;
    // The pairs in key order, keys and values percent-encoded keeping only A-Z, a-z, 0-9 and
    // "-._~", joined by "&".
    static QByteArray formBody(const QMap<QString, QString>& values);

    // A 429's "Retry-After": whole seconds, or an HTTP date in any of its three forms, counted from
    // the answer's own "Date" when it has a readable one (so a clock of ours that is off does not
    // matter), else from `now`. A date already past asks for no wait; at most a day is taken.
    // Anything else (a negative or unreadable value) asks for nothing, and the lane keeps its usual
    // spacing.
    static std::optional<std::chrono::seconds> retryAfter(const QByteArray& value, const QByteArray& date,
                                                          const QDateTime& now);

    const Send& send() const { return m_send; }

    // A copy whose tokens belong to `platform`'s account, for a call that does not name one.
    SocialTransport forPlatform(SocialPlatform platform) const;
    const std::optional<SocialPlatform>& platform() const { return m_platform; }
    // The hosts a token of the platform's account may be sent to.
    static QStringList bearerHosts(SocialPlatform platform);

private:
    Send m_send;
    std::optional<SocialPlatform> m_platform;
};

} // namespace quillmere
