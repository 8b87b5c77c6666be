#pragma once
// The language model that runs on this computer. On Linux that is a local Ollama server reached
// over plain HTTP on the loopback address only, so nothing sent to it leaves the computer. Each
// request is one structured answer: fixed instructions, one prompt and the JSON schema the answer
// must follow, with no tools, no earlier turns and the server's default generation options. When
// no local server answers, or it has no model (or not the one chosen in the preferences), the model
// is unavailable with one sentence that says how to make it available. A scripted stand-in serves
// the tests.

#include "base/CancellationToken.h"
#include "base/Error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace quillmere {
class HttpClient;
class Preferences;
}

namespace quillmere::providers {

// A request the caller cancelled while the model was answering; the answer is dropped.
class OnDeviceCancelled : public Error {
public:
    OnDeviceCancelled()
        : Error(QStringLiteral("The on-device request was cancelled."))
    {
    }
};

// One structured request.
struct OnDeviceRequest {
    // The session's fixed instructions.
    QString instructions;
    // The one user turn, sent as given.
    QString prompt;
    // The JSON schema of the answer: an object with its properties and the required ones.
    QJsonObject schema;
    CancellationToken cancellation;
};

class OnDeviceModel {
public:
    virtual ~OnDeviceModel() = default;

    // Why the model cannot be used now, in one sentence that says how to make it available; none
    // when it can. Asked afresh on every call: a model that was just pulled is usable at once.
    virtual QCoro::Task<std::optional<QString>> unavailable() = 0;
    // The same, asked as a request asks it: as long as respond() waits for the server, and ended
    // by the cancellation (OnDeviceCancelled). A server busy loading a model is waited for.
    virtual QCoro::Task<std::optional<QString>> unavailableForRequest(CancellationToken cancellation)
    {
        Q_UNUSED(cancellation);
        co_return co_await unavailable();
    }
    // One answer to the request: a JSON object that follows its schema. Throws PlanAIError with the
    // sentence of unavailable() or of a failed answer, and OnDeviceCancelled when cancelled.
    virtual QCoro::Task<QJsonObject> respond(OnDeviceRequest request) = 0;
};

// A local Ollama server at the local model's address (ServiceEndpoints), with the model named in
// the preferences or, when none is named, the first model the server lists.
class OllamaModel final : public OnDeviceModel {
public:
    // Both must outlive the model.
    OllamaModel(HttpClient& http, const Preferences& preferences);

    QCoro::Task<std::optional<QString>> unavailable() override;
    QCoro::Task<std::optional<QString>> unavailableForRequest(CancellationToken cancellation) override;
    QCoro::Task<QJsonObject> respond(OnDeviceRequest request) override;

    // The sentences of an unavailable model.
    static QString noServerSentence();
    static QString noModelSentence();
    static QString missingModelSentence(const QString& model);
    static QString busyServerSentence();

private:
    struct Choice {
        std::optional<QString> model;
        std::optional<QString> unavailable;
    };
    QCoro::Task<Choice> choose(CancellationToken cancellation, std::chrono::seconds listLimit);

    HttpClient& m_http;
    const Preferences& m_preferences;
};

// Whether a JSON value follows a schema of the forms the on-device requests use: "type" (object,
// array, string, boolean, integer, number), "enum" of strings, "properties", "required" and "items".
bool followsSchema(const QJsonValue& value, const QJsonObject& schema);

// The structured answer in the body of the local server's chat answer: the JSON object its message
// holds, when it follows the schema. Throws PlanAIError "The on-device model answered in an
// unexpected form. Nothing changed; try again." for anything else.
QJsonObject structuredAnswer(const QByteArray& body, const QJsonObject& schema);

} // namespace quillmere::providers
