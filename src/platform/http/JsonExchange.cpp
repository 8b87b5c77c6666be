/*
 * Turns a JsonCall into an HttpRequest, awaits the sender and sorts the outcome into a JsonAnswer
 * or a JsonExchangeError. The sender is a stored function, so the live client and an injected one
 * go through the same checks. The size cap and total time limit are set inside live(), so an
 * injected sender sees the defaults of HttpRequest instead.
 */
#include "platform/http/JsonExchange.h"

#include "base/Json.h"

#include <QJsonArray>

#include <algorithm>

namespace quillmere {

JsonExchange::JsonExchange(HttpClient& client)
    : m_send(live(client))
{
}

JsonExchange::JsonExchange(Send send)
    : m_send(std::move(send))
{
}

JsonExchange::Send JsonExchange::live(HttpClient& client)
{
    return [client = &client](HttpRequest request) {
        request.maximumResponseBytes = maximumAnswerBytes;
        // An idle limit of 45 seconds gives 60 in total, one of 120 gives 120. The type is spelled
        // out because the two arguments have different duration types.
        request.timeLimit = std::max<std::chrono::milliseconds>(request.idleLimit, shortestTimeLimit);
        return client->send(std::move(request));
    };
}

bool JsonExchange::isPlainHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userName().isEmpty()
        && url.password().isEmpty() && (url.port() == -1 || url.port() == 443);
}

std::optional<QString> JsonExchange::errorCode(const QByteArray& body)
{
    const std::optional<QJsonObject> answer = json::parseObject(body);
    if (!answer)
        return std::nullopt;
    // toObject() gives an empty object for anything else, so a missing "error" or one that is
    // plain text ends as no code; so does a numeric "code".
    const QJsonValue code = answer->value(QLatin1String("error")).toObject().value(QLatin1String("code"));
    return code.isString() ? std::optional<QString>(code.toString()) : std::nullopt;
}

void JsonExchange::setHeader(HttpHeaders& headers, const QByteArray& name, const QByteArray& value)
{
    // Every field of that name goes before the new one is appended, so exactly one remains, at the
    // end. Neither `name` nor `value` may refer into `headers`, whose entries move here.
    headers.removeIf([&name](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QCoro::Task<JsonAnswer> JsonExchange::exchange(JsonCall call) const
{
    // The frame keeps its own copy, so the call may outlive this exchange.
    const Send send = m_send;
    // Refers into the coroutine's own `call`, which is never moved from, so it stays valid across
    // the co_await.
    const QUrl& url = call.url;
    if (!isPlainHttps(url))
        throw JsonExchangeError(JsonExchangeError::Kind::invalidAddress,
                                QStringLiteral("A request was made to an address that is not a plain https address."));

    HttpRequest request;
    request.url = url;
    request.method = call.method;
    request.idleLimit = call.timeout;
    request.cancellation = call.cancellation;
    request.sendOnce = call.sendOnce && call.method != "GET" && call.method != "HEAD";
    if (call.token)
        request.headers.append({"Authorization", "Bearer " + call.token->toUtf8()});
    if (call.json) {
        request.body = json::write(*call.json);
        setHeader(request.headers, "Content-Type", "application/json");
    } else {
        request.body = call.body;
    }
    request.fileBody = call.fileBody;
    request.uploadProgress = call.uploadProgress;
    // This runs after the token and Content-Type are set, so the caller's fields win over both. If
    // the caller lists a name twice, the last value is the one sent.
    for (const auto& [name, value] : call.headers)
        setHeader(request.headers, name, value);

    const QString host = url.host();
    // A cancellation seen here is notSent; one that comes later ends the sender without an answer
    // and is reported as noAnswer.
    if (call.cancellation.isCancelled())
        throw JsonExchangeError(JsonExchangeError::Kind::notSent, QStringLiteral("The request to %1 was cancelled.").arg(host));
    std::optional<HttpResponse> answer;
    std::optional<QString> unreadableFile;
    try {
        answer = co_await send(std::move(request));
    } catch (const HttpError& error) {
        // A file that could not be sent whole keeps its own sentence; a body cut short is never
        // taken as a request.
        if (error.kind() == HttpError::Kind::unreadableFile)
            unreadableFile = error.errorDescription();
    } catch (...) {
        // Whatever else the sender reports, what counts is that no answer came.
    }
    if (unreadableFile)
        throw JsonExchangeError(JsonExchangeError::Kind::unreadableFile, *unreadableFile);
    if (!answer)
        throw JsonExchangeError(JsonExchangeError::Kind::noAnswer, QStringLiteral("%1 gave no answer.").arg(host));

    const int status = answer->status;
    // A redirect lands here too: a 302 is thrown as a failing status with its whole answer
    // attached.
    if (status < 200 || status > 299)
        throw JsonExchangeError(JsonExchangeError::Kind::status, QStringLiteral("%1 answered with HTTP %2.").arg(host).arg(status),
                                std::move(*answer));
    JsonAnswer result{{}, std::move(*answer)};
    const QByteArray& body = result.response.body;
    // `value` stays an empty object in this case, for example after a 204 without a body.
    if (!call.expectsJSON || body.isEmpty())
        co_return result;
    if (const std::optional<QJsonObject> object = json::parseObject(body)) {
        result.value = *object;
        co_return result;
    }
    if (call.acceptsArray) {
        if (const std::optional<QJsonArray> array = json::parseArray(body)) {
            // The answer [1,2] is handed back as {"items": [1,2]}.
            result.value = {{QStringLiteral("items"), *array}};
            co_return result;
        }
    }
    throw JsonExchangeError(JsonExchangeError::Kind::unreadable, QStringLiteral("The answer from %1 is not readable JSON.").arg(host));
}

} // namespace quillmere
