/*
 * Asks a local Ollama server for one structured answer and checks that answer before handing it
 * on. Each public call of OllamaModel goes through choose(), which fetches the server's list of
 * models and settles on a model or on a sentence saying why there is none. respond() then posts
 * the chat request to that model and passes the body to structuredAnswer(), which uses
 * followsSchema() to accept or refuse it. Nothing is remembered between calls, so a changed
 * preference or a newly pulled model counts from the next call on. Cancellation leaves as
 * OnDeviceCancelled, other failures of a request as PlanAIError.
 */
#include "providers/OnDeviceModel.h"

#include "base/Json.h"
#include "model/LocalContentCommand.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/preferences/Preferences.h"

#include <QJsonArray>

#include <chrono>
#include <cmath>
#include <utility>

namespace quillmere::providers {

namespace {

using namespace std::chrono_literals;

// The list of models answers at once when a server runs, unless it is busy (loading a model):
// a check of whether the model can be used waits a few seconds for it, a request a minute. A
// model's answer may take minutes the first time it is loaded.
constexpr auto checkListLimit = 5s;
constexpr auto requestListLimit = 60s;
constexpr auto answerLimit = 300s;
constexpr qint64 answerBytes = 4 * 1024 * 1024;

// Holds what both calls to the server share, including the cap of 4,194,304 bytes on the response.
// The time limit is left to the caller, as the list and the answer need very different ones.
HttpRequest request(const QByteArray& method, const QString& path, const CancellationToken& cancellation)
{
    HttpRequest made;
    made.method = method;
    made.url = ServiceEndpoints::address(ServiceEndpoints::Service::localModel, path);
    made.cancellation = cancellation;
    made.maximumResponseBytes = answerBytes;
    return made;
}

// The names the server lists, in its order.
std::optional<QStringList> listedModels(const HttpResponse& response)
{
    const std::optional<QJsonObject> answer = json::parseObject(response.body);
    // Nothing means the response was no usable list, while an empty list means a server without
    // models; choose() gives each its own sentence, so the two must stay apart.
    if (response.status != 200 || !answer || !answer->value(QLatin1String("models")).isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue& model : answer->value(QLatin1String("models")).toArray()) {
        const QString name = model.toObject().value(QLatin1String("name")).toString();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// A listed name matches a chosen one written with or without its tag (":latest").
bool sameModel(const QString& listed, const QString& chosen)
{
    // The tag is added on the chosen side only: “llama3.2” matches a listed “llama3.2:latest”, but
    // a model listed as “llama3.2:1b” must be chosen by its full name.
    return listed == chosen || listed == chosen + QStringLiteral(":latest");
}

// The server's own reason for refusing, as one sentence.
QString refusal(const HttpResponse& response)
{
    const std::optional<QJsonObject> answer = json::parseObject(response.body);
    QString reason = answer ? answer->value(QLatin1String("error")).toString().simplified() : QString();
    if (reason.isEmpty())
        return QStringLiteral("The local model server refused the request (HTTP %1). Try again.").arg(response.status);
    // The cut comes before the full stop is added, so a long reason still ends as a sentence, with
    // at most 301 characters.
    reason = reason.left(300);
    if (!reason.endsWith(u'.'))
        reason += u'.';
    return QStringLiteral("The local model server refused the request: ") + reason;
}

// Compact JSON that keeps an order JSON objects do not hold: the keys of a schema's "properties"
// follow its "required" list (the order the model writes the answer in); `order` leads the keys of
// `value` itself. Other keys follow in sorted order.
QByteArray orderedJson(const QJsonValue& value, const QJsonArray& order = {})
{
    // Array elements get no order of their own; an object inside one still has its "properties"
    // ordered when the recursion reaches it.
    if (value.isArray()) {
        QByteArray text = "[";
        const QJsonArray array = value.toArray();
        for (qsizetype index = 0; index < array.size(); ++index) {
            if (index > 0)
                text += ',';
            text += orderedJson(array.at(index));
        }
        return text + ']';
    }
    if (!value.isObject())
        return json::write(value);
    const QJsonObject object = value.toObject();
    QStringList keys;
    // Names the object lacks are skipped and repeated ones are written once, so the text never
    // gains a key. With the order title, body and an object holding body, extra and title, the
    // keys come out as title, body, extra.
    for (const QJsonValue& key : order) {
        if (key.isString() && object.contains(key.toString()) && !keys.contains(key.toString()))
            keys << key.toString();
    }
    for (const QString& key : object.keys()) {
        if (!keys.contains(key))
            keys << key;
    }
    QByteArray text = "{";
    for (qsizetype index = 0; index < keys.size(); ++index) {
        if (index > 0)
            text += ',';
        const QString& key = keys.at(index);
        text += json::write(QJsonValue(key)) + ':';
        // The order for "properties" is read from its sibling "required" in this object, because
        // the nested object cannot see that list itself. Any other key passes an empty order down
        // and gets sorted keys.
        text += orderedJson(object.value(key), key == QLatin1String("properties") ? object.value(QLatin1String("required")).toArray()
                                                                                  : QJsonArray());
    }
    return text + '}';
}

const QString unexpectedAnswer =
    QStringLiteral("The on-device model answered in an unexpected form. Nothing changed; try again.");

} // namespace

OllamaModel::OllamaModel(HttpClient& http, const Preferences& preferences)
    : m_http(http)
    , m_preferences(preferences)
{
}

QString OllamaModel::noServerSentence()
{
    return QStringLiteral("No on-device model is running: install Ollama, add a model with “ollama pull llama3.2” "
                          "and keep Ollama running to use it here.");
}

QString OllamaModel::noModelSentence()
{
    return QStringLiteral("The local Ollama server has no model yet: add one with “ollama pull llama3.2” to use it here.");
}

QString OllamaModel::missingModelSentence(const QString& model)
{
    return QStringLiteral("The model “%1” chosen in Settings is not on the local Ollama server: add it with "
                          "“ollama pull %1” or clear the choice.")
        .arg(model);
}

QString OllamaModel::busyServerSentence()
{
    return QStringLiteral("The local Ollama server is running but did not list its models in time: it may be loading "
                          "a model. Try again in a moment.");
}

// Each Choice returned has exactly one of its two fields set, and respond() relies on this when it
// dereferences the model after testing only the sentence. Cancellation is the one outcome thrown
// from here instead of being put into a sentence.
QCoro::Task<OllamaModel::Choice> OllamaModel::choose(CancellationToken cancellation, std::chrono::seconds listLimit)
{
    HttpRequest list = request("GET", QStringLiteral("/api/tags"), cancellation);
    list.timeLimit = listLimit;
    std::optional<QStringList> models;
    try {
        const HttpResponse response = co_await m_http.send(std::move(list));
        models = listedModels(response);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled)
            throw OnDeviceCancelled();
        // A server that took the connection but not yet answered is running.
        if (error.kind() == HttpError::Kind::timedOut)
            co_return Choice{std::nullopt, busyServerSentence()};
    }
    // Reached with nothing both after a failed connection, whose error the handler above lets
    // pass, and after a response that was no list of models.
    if (!models)
        co_return Choice{std::nullopt, noServerSentence()};
    if (models->isEmpty())
        co_return Choice{std::nullopt, noModelSentence()};
    const QString chosen = m_preferences.get(Preferences::Key::onDeviceModel).toString().trimmed();
    if (chosen.isEmpty())
        co_return Choice{models->constFirst(), std::nullopt};
    for (const QString& listed : std::as_const(*models)) {
        // The server's spelling is returned, not the preference's, so the chat request names the
        // model exactly as it was listed.
        if (sameModel(listed, chosen))
            co_return Choice{listed, std::nullopt};
    }
    co_return Choice{std::nullopt, missingModelSentence(chosen)};
}

QCoro::Task<std::optional<QString>> OllamaModel::unavailable()
{
    // No caller's token reaches this check, so the short limit is what bounds the wait for a busy
    // server.
    const Choice choice = co_await choose(CancellationToken(), checkListLimit);
    co_return choice.unavailable;
}

QCoro::Task<std::optional<QString>> OllamaModel::unavailableForRequest(CancellationToken cancellation)
{
    const Choice choice = co_await choose(std::move(cancellation), requestListLimit);
    co_return choice.unavailable;
}

// The request is taken by value, so its schema, prompt and token live in the coroutine across both
// waits. The token is copied into each HTTP request rather than moved, as it is read again
// afterwards.
QCoro::Task<QJsonObject> OllamaModel::respond(OnDeviceRequest ask)
{
    // The wait for the list has its own limit, apart from the answer's: a call may take up to 60
    // seconds here and 300 more below.
    const Choice choice = co_await choose(ask.cancellation, requestListLimit);
    if (choice.unavailable)
        throw PlanAIError(*choice.unavailable);
    // The schema also goes into the instructions, as the answer's form is part of the request;
    // no generation option is set, so the server's defaults apply.
    const QString system = ask.instructions + QStringLiteral("\n\nAnswer with one JSON object that follows this JSON schema: ")
        + QString::fromUtf8(orderedJson(ask.schema));
    const QJsonObject body{
        {QStringLiteral("model"), *choice.model},
        {QStringLiteral("stream"), false},
        {QStringLiteral("format"), ask.schema},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), ask.prompt}}}},
    };
    HttpRequest chat = request("POST", QStringLiteral("/api/chat"), ask.cancellation);
    chat.headers = {{"Content-Type", "application/json"}};
    // QJsonObject keeps its keys sorted, which would put "format" and "messages" ahead of "model";
    // the explicit order restores the sequence above. The same writer orders the schema inside
    // "format", so it agrees with the copy in the instructions.
    chat.body = orderedJson(body, QJsonArray{QStringLiteral("model"), QStringLiteral("stream"), QStringLiteral("format"),
                                             QStringLiteral("messages")});
    chat.timeLimit = answerLimit;
    HttpResponse response;
    try {
        response = co_await m_http.send(std::move(chat));
    } catch (const HttpError& error) {
        // The token is tested as well as the error kind, so a timeout or broken connection that
        // coincides with a cancellation is reported as cancelled, not as a failed answer.
        if (error.kind() == HttpError::Kind::cancelled || ask.cancellation.isCancelled())
            throw OnDeviceCancelled();
        if (error.kind() == HttpError::Kind::timedOut)
            throw PlanAIError(QStringLiteral("The on-device model took too long to answer. Nothing changed; try again."));
        throw PlanAIError(QStringLiteral("The local model server stopped answering. Nothing changed; start Ollama and try again."));
    }
    // A response can still arrive complete after the caller has cancelled; it is dropped before
    // its status or content is looked at.
    if (ask.cancellation.isCancelled())
        throw OnDeviceCancelled();
    if (response.status != 200)
        throw PlanAIError(refusal(response));
    co_return structuredAnswer(response.body, ask.schema);
}

QJsonObject structuredAnswer(const QByteArray& body, const QJsonObject& schema)
{
    const std::optional<QJsonObject> answer = json::parseObject(body);
    // The content is a string that itself holds JSON, hence the second parse below. A body that is
    // no object, or lacks one of these fields, gives an empty string, which holds no object and
    // ends in the same error.
    const QString content =
        answer ? answer->value(QLatin1String("message")).toObject().value(QLatin1String("content")).toString() : QString();
    const std::optional<QJsonObject> structured = json::parseObject(content.toUtf8());
    if (!structured || !followsSchema(*structured, schema))
        throw PlanAIError(unexpectedAnswer);
    return *structured;
}

bool followsSchema(const QJsonValue& value, const QJsonObject& schema)
{
    // The list of allowed values is checked in addition to the type, not instead of it: a value
    // found here must still pass the type test below.
    if (schema.contains(QLatin1String("enum"))) {
        if (!schema.value(QLatin1String("enum")).toArray().contains(value))
            return false;
    }
    const QString type = schema.value(QLatin1String("type")).toString();
    if (type == QLatin1String("string"))
        return value.isString();
    if (type == QLatin1String("boolean"))
        return value.isBool();
    if (type == QLatin1String("number"))
        return value.isDouble();
    if (type == QLatin1String("integer")) {
        // A whole number within 64 bits; a larger one cannot be converted to check it.
        const double number = value.toDouble();
        return value.isDouble() && number >= -0x1p63 && number < 0x1p63 && number == std::trunc(number);
    }
    if (type == QLatin1String("array")) {
        if (!value.isArray())
            return false;
        // Without "items" this is an empty schema, which accepts every element.
        const QJsonObject items = schema.value(QLatin1String("items")).toObject();
        for (const QJsonValue& item : value.toArray()) {
            if (!followsSchema(item, items))
                return false;
        }
        return true;
    }
    if (type == QLatin1String("object")) {
        if (!value.isObject())
            return false;
        const QJsonObject object = value.toObject();
        // Only presence is tested here; the type of a required value is checked by the loop over
        // the properties.
        for (const QJsonValue& name : schema.value(QLatin1String("required")).toArray()) {
            if (!object.contains(name.toString()))
                return false;
        }
        const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            // A property that is absent but not required is fine, and a key the schema does not
            // describe is ignored. With title and note declared as strings and only title
            // required, {"title":"A"} passes and {"title":"A","note":3} fails.
            if (object.contains(it.key()) && !followsSchema(object.value(it.key()), it.value().toObject()))
                return false;
        }
        return true;
    }
    // A missing or unlisted type sets no limit of its own, so a schema with only "enum" is decided
    // by the check at the top.
    return true;
}

} // namespace quillmere::providers
