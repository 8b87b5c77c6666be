// The local Ollama server as the on-device model, over real HTTP to a fake server on 127.0.0.1
// reached through QUILLMERE_ENDPOINTS: which model is used, the sentence of each unavailable
// state, the exact request sent, and every answer that cannot be used.

#include "model/LocalContentCommand.h"
#include "platform/http/HttpClient.h"
#include "platform/preferences/Preferences.h"
#include "providers/OnDeviceModel.h"
#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quillmere;
using providers::OllamaModel;
using providers::OnDeviceRequest;

namespace {

// Body of the fake GET /api/tags answer. Each name goes out under both "name" and "model", so a
// reader of either field finds it. An empty list gives {"models":[]}: a server that answers but
// has no model, which is not the same case as no server.
QByteArray models(const QStringList& names)
{
    QJsonArray list;
    for (const QString& name : names)
        list.append(QJsonObject{{"name", name}, {"model", name}});
    return QJsonDocument(QJsonObject{{"models", list}}).toJson(QJsonDocument::Compact);
}

// The model's text is carried as a JSON string inside "content", so a reader parses twice: first
// this envelope, then the content. Text that is not JSON therefore still makes a valid envelope,
// and only the second parse fails.
QByteArray chatAnswer(const QByteArray& content)
{
    return QJsonDocument(QJsonObject{{"model", "m"}, {"message", QJsonObject{{"role", "assistant"}, {"content", QString::fromUtf8(content)}}},
                                     {"done", true}})
        .toJson(QJsonDocument::Compact);
}

// One required string property. An answer can break it in two ways used below: {"markdown":7} has
// the wrong type, and {"other":"x"} lacks the required name.
const QJsonObject schema{{"type", "object"},
                         {"properties", QJsonObject{{"markdown", QJsonObject{{"type", "string"}}}}},
                         {"required", QJsonArray{"markdown"}}};

class LocalModel : public ::testing::Test {
protected:
    // A client whose local model address goes to `server` (or, without one, to a closed port).
    std::unique_ptr<HttpClient> client(const test::FakeHttpServer* server)
    {
        const QString file = server ? server->writeEndpointsFile(folder.path(), {"127.0.0.1"})
                                    : [&] {
                                          QFile out(folder.file("closed.json"));
                                          if (!out.open(QIODevice::WriteOnly))
                                              return QString();
                                          // The key is the host without a port, while the model
                                          // asks for port 11434. The redirect replaces both, here
                                          // with port 1.
                                          out.write(R"({"hosts": {"127.0.0.1": "http://127.0.0.1:1"}})");
                                          // The file is closed when the lambda returns, which
                                          // flushes what was written before the client reads it.
                                          return out.fileName();
                                      }();
        // A named local, so that it is still alive while fromEnvironment runs on the next line.
        // The client keeps the endpoints it is built with.
        test::EndpointsEnvironment environment(file);
        return std::make_unique<HttpClient>(ServiceEndpoints::fromEnvironment());
    }
    // Turns the outcome of a request into text: the error's description, or an empty string when
    // the request was answered. Comparing with an empty string is thus how a test says "no
    // failure". Anything thrown that is not a std::exception passes through and fails the test.
    QString failure(QCoro::Task<QJsonObject> task)
    {
        // The task is moved because a QCoro task cannot be copied.
        try {
            test::await(std::move(task));
        } catch (const std::exception& error) {
            return errorDescription(error);
        }
        return {};
    }

    test::TempFolder folder;
    // GoogleTest builds a new fixture for each test, so these preferences are asked for anew each
    // time. Within one test a choice stays until it is set again.
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
};

TEST_F(LocalModel, UsesTheChosenModelElseTheFirstListedAndSaysHowToMakeOneAvailable)
{
    // `unavailable` is both what the check returns and what a request fails with; `used` is filled
    // exactly in the rows where it is empty. In the fourth row "mistral" finds "mistral:latest",
    // and the full listed name is what must be sent. In the last row "qwen3" is not listed, and
    // the model must say so rather than fall back to llama3.2.
    const struct {
        const char* name;
        std::optional<QStringList> listed; // none: no server answers
        QString chosen;
        std::optional<QString> unavailable;
        QString used;
    } cases[] = {
        {"no server", std::nullopt, {}, OllamaModel::noServerSentence(), {}},
        {"no model", QStringList{}, {}, OllamaModel::noModelSentence(), {}},
        {"the first listed", QStringList{"llama3.2:latest", "mistral:latest"}, {}, std::nullopt, "llama3.2:latest"},
        {"the chosen one, tag left out", QStringList{"llama3.2:latest", "mistral:latest"}, "mistral", std::nullopt, "mistral:latest"},
        {"the chosen one is not there", QStringList{"llama3.2:latest"}, "qwen3", OllamaModel::missingModelSentence("qwen3"), {}},
    };
    for (const auto& c : cases) {
        test::FakeHttpServer server;
        if (c.listed)
            server.on("GET", "/api/tags", [&](const test::RecordedRequest&) { return test::answer(200, models(*c.listed)); });
        // The chat route answers in every row, so a refusal can only come from choosing the model,
        // not from the chat itself.
        server.on("POST", "/api/chat", [](const test::RecordedRequest&) { return test::answer(200, chatAnswer(R"({"markdown":"# Plan"})")); });
        // Set even when the choice is empty, because the rows share one preferences object and
        // must not inherit a model from an earlier row.
        preferences->set(Preferences::Key::onDeviceModel, c.chosen);
        const auto http = client(c.listed ? &server : nullptr);
        OllamaModel model(*http, *preferences);
        EXPECT_EQ(test::await(model.unavailable()), c.unavailable) << c.name;
        // The request is made whatever the check said, to show that respond refuses by itself and
        // does not rely on callers asking unavailable() first.
        const QString refused = failure(model.respond({"Be brief.", "Hello", schema, {}}));
        EXPECT_EQ(refused, c.unavailable.value_or(QString())) << c.name;
        if (c.used.isEmpty())
            continue;
        // The model list is asked for before the chat, so the chat is the last request recorded.
        // Looking at the back leaves open how often the list was fetched.
        const auto sent = server.requests();
        ASSERT_EQ(sent.back().path, "/api/chat") << c.name;
        EXPECT_EQ(QJsonDocument::fromJson(sent.back().body).object().value("model").toString(), c.used) << c.name;
    }
}

// A server busy loading a model lists its models late: it is running, not missing. A check says
// so after a few seconds; a request waits for the list and is answered.
TEST_F(LocalModel, AServerSlowToListItsModelsIsBusyNotMissing)
{
    test::FakeHttpServer server;
    server.on("GET", "/api/tags", [](const test::RecordedRequest&) {
        // The server's own delay, on its thread: it answers six seconds after it was asked.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        return test::answer(200, models({"llama3.2:latest"}));
    });
    server.on("POST", "/api/chat", [](const test::RecordedRequest&) { return test::answer(200, chatAnswer(R"({"markdown":"# Plan"})")); });
    const auto http = client(&server);
    OllamaModel model(*http, *preferences);
    // The server accepted the question but the list takes six seconds, longer than this check
    // waits. The answer must be the busy sentence, not the one for no server.
    EXPECT_EQ(test::await(model.unavailable()), OllamaModel::busyServerSentence());
    // Asked for a request, it waits as the request does.
    EXPECT_EQ(test::await(model.unavailableForRequest({})), std::nullopt);
    const QJsonObject answer = test::await(model.respond({"Be brief.", "Hello", schema, {}}));
    EXPECT_EQ(answer.value("markdown").toString(), "# Plan");
}

TEST_F(LocalModel, SendsOneStructuredRequestAndChecksTheAnswersForm)
{
    test::FakeHttpServer server;
    server.on("GET", "/api/tags", [](const test::RecordedRequest&) { return test::answer(200, models({"llama3.2"})); });
    // The chat handler captures both by reference and reads them when a request arrives. Each step
    // below therefore sets them first and then awaits respond.
    QByteArray next;
    int status = 200;
    server.on("POST", "/api/chat", [&](const test::RecordedRequest&) { return test::answer(status, next); });
    const auto http = client(&server);
    OllamaModel model(*http, *preferences);

    // The line breaks inside the value must come back unchanged: the answer is checked for its
    // form but not trimmed.
    next = chatAnswer(R"({"markdown":"\n# Plan\n"})");
    const QJsonObject answer = test::await(model.respond({"Be brief.", "Hello", schema, {}}));
    EXPECT_EQ(answer.value("markdown").toString(), "\n# Plan\n");
    const test::RecordedRequest sent = server.requests().back();
    // The Host header still names the address the model asked for, although the connection went to
    // the fake server's own port.
    EXPECT_EQ(sent.header("host"), "127.0.0.1:11434");
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    // Ollama streams chat answers in pieces unless told not to; with false the whole answer is one
    // JSON body.
    EXPECT_EQ(body.value("stream"), QJsonValue(false));
    // Object comparison ignores the order of keys, which is why the order is checked on raw bytes
    // further down.
    EXPECT_EQ(body.value("format").toObject(), schema);
    EXPECT_FALSE(body.contains("options"));
    const QJsonArray messages = body.value("messages").toArray();
    // Asserted rather than expected, because the lines below index into the array.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), "system");
    // The caller's instructions come first and the demand for JSON is added after a blank line.
    // The rest of that added text is left open here.
    EXPECT_TRUE(messages[0].toObject().value("content").toString().startsWith("Be brief.\n\nAnswer with one JSON object"));
    EXPECT_EQ(messages[1].toObject().value("content").toString(), "Hello");

    // The assistant's answer schema goes out with its properties in the order the answer is
    // written in, in the format and in the instructions alike.
    next = chatAnswer(R"({"operation":"find","target":"","value":"","title":"","project":""})");
    const QJsonObject text{{"type", "string"}};
    // Qt keeps the keys of a JSON object sorted, so plain serialisation would give operation,
    // project, target, title, value. The order wanted is operation, target, value, title, project,
    // the same as in the required list, so the model has to arrange the properties itself.
    const QJsonObject commandSchema{
        {"type", "object"},
        {"properties", QJsonObject{{"operation", QJsonObject{{"enum", QJsonArray{"find", "read"}}, {"type", "string"}}},
                                   {"target", text}, {"value", text}, {"title", text}, {"project", text}}},
        {"required", QJsonArray{"operation", "target", "value", "title", "project"}}};
    test::await(model.respond({"Be brief.", "Hello", commandSchema, {}}));
    // Taken as bytes, since parsing the body would sort the keys again and hide the order.
    const QByteArray ordered = server.requests().back().body;
    const QByteArray properties = R"({"operation":{"enum":)";
    // Matches only compact JSON, with "properties" as the first key of the format and "operation"
    // as the first property.
    const QByteArray formatStart = QByteArray(R"("format":{"properties":)") + properties;
    const qsizetype format = ordered.indexOf(formatStart);
    EXPECT_GE(format, 0) << ordered.toStdString();
    // Positions are counted from the start of the format, so nothing before it in the body can be
    // matched.
    const QByteArray tail = ordered.mid(format);
    const qsizetype target = tail.indexOf(R"("target":)");
    const qsizetype value = tail.indexOf(R"("value":)");
    const qsizetype title = tail.indexOf(R"("title":)");
    const qsizetype project = tail.indexOf(R"("project":)");
    // A name that is absent gives -1, which breaks the chain as surely as a wrong order does.
    EXPECT_TRUE(0 < target && target < value && value < title && title < project) << tail.left(400).toStdString();
    const QString instructions =
        QJsonDocument::fromJson(ordered).object().value("messages").toArray()[0].toObject().value("content").toString();
    // Parsing the body has undone the escaping, so the schema inside the instructions can be
    // searched with plain quotes.
    EXPECT_TRUE(instructions.contains(QString::fromUtf8(properties))) << instructions.toStdString();
    EXPECT_LT(instructions.indexOf("\"target\""), instructions.indexOf("\"value\""));
    EXPECT_LT(instructions.indexOf("\"title\""), instructions.indexOf("\"project\""));

    const QString unexpected = "The on-device model answered in an unexpected form. Nothing changed; try again.";
    // The first four rows arrive with status 200 and fail at different depths: wrong type, missing
    // property, content that is not JSON, and a body that is not JSON. All share one sentence. A
    // refusal by status quotes the server's own "error" text, and with an empty body falls back to
    // the number, as in "(HTTP 500)".
    const struct {
        int status;
        QByteArray body;
        QString error;
    } faults[] = {
        {200, chatAnswer(R"({"markdown":7})"), unexpected},
        {200, chatAnswer(R"({"other":"x"})"), unexpected},
        {200, chatAnswer("Sure! Here is your plan."), unexpected},
        {200, "not json", unexpected},
        {404, R"({"error":"model 'llama3.2' not found"})",
         "The local model server refused the request: model 'llama3.2' not found."},
        {500, "", "The local model server refused the request (HTTP 500). Try again."},
    };
    // The same model object serves every row, so a failed answer must not spoil the next request.
    for (const auto& fault : faults) {
        status = fault.status;
        next = fault.body;
        EXPECT_EQ(failure(model.respond({"Be brief.", "Hello", schema, {}})), fault.error) << fault.body.toStdString();
    }
}

TEST_F(LocalModel, ACancelledRequestEndsWithoutItsAnswer)
{
    test::FakeHttpServer server;
    server.on("GET", "/api/tags", [](const test::RecordedRequest&) { return test::answer(200, models({"llama3.2"})); });
    server.on("POST", "/api/chat", [](const test::RecordedRequest&) {
        test::FakeResponse slow = test::answer(200, chatAnswer(R"({"markdown":"late"})"));
        // Far longer than the 200 ms before the cancellation below, so the answer cannot win the
        // race.
        slow.delay = std::chrono::milliseconds(3000);
        return slow;
    });
    const auto http = client(&server);
    OllamaModel model(*http, *preferences);
    CancellationToken token;
    // The lambda holds a copy of the token, and cancelling that copy must end the request, so
    // copies share one state. The timer is started first because it fires while await is waiting.
    QTimer::singleShot(200, [token] { token.cancel(); });
    EXPECT_EQ(failure(model.respond({"Be brief.", "Hello", schema, token})), "The on-device request was cancelled.");
}

TEST(OnDeviceSchema, FollowsTheFormsTheRequestsUse)
{
    // "operation" is required and limited to two values; "edits" is optional, but its items must
    // be strings if it is there.
    const QJsonObject command{{"type", "object"},
                              {"properties", QJsonObject{{"operation", QJsonObject{{"type", "string"}, {"enum", QJsonArray{"find", "read"}}}},
                                                         {"edits", QJsonObject{{"type", "array"}, {"items", QJsonObject{{"type", "string"}}}}}}},
                              {"required", QJsonArray{"operation"}}};
    // Four outcomes in turn: a full match, a string outside the enum, an array item of the wrong
    // type (the number 1), and a missing required property. The third shows that the check goes
    // down into array items.
    EXPECT_TRUE(providers::followsSchema(QJsonObject{{"operation", "find"}, {"edits", QJsonArray{"a"}}}, command));
    EXPECT_FALSE(providers::followsSchema(QJsonObject{{"operation", "publish"}}, command));
    EXPECT_FALSE(providers::followsSchema(QJsonObject{{"operation", "read"}, {"edits", QJsonArray{1}}}, command));
    EXPECT_FALSE(providers::followsSchema(QJsonObject{}, command));
}

} // namespace
