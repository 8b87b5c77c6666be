// The agent server's input: bytes from standard input cut into request lines by the framer, each
// line answered by the server over a real workspace, tool arguments included. The server runs as
// the project chat's server, whose tools only read, so no input reaches the network or the keyring.
// Rules: a line the framer hands over holds no line feed and is within the limit (a longer one is
// only marked); every line gets exactly one answer line of compact JSON-RPC 2.0 with either a
// result or an error, naming the request's id when it had one; a tool's failure is a result with
// its sentence, never a broken answer.

#include "agents/AgentServer.h"
#include "agents/McpFraming.h"
#include "base/Json.h"
#include "support/FuzzCheck.h"
#include "support/ScratchFolder.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>

using namespace quillmere;

namespace {

struct Server {
    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<Workspace> workspace;
    agents::AgentServerSetup setup;
    std::unique_ptr<agents::AgentServer> server;
};

Server& server()
{
    static Server made = [] {
        Server s;
        static int argc = 1;
        static char name[] = "fuzz_agent_server";
        static char* argv[] = {name, nullptr};
        s.application = std::make_unique<QCoreApplication>(argc, argv);
        const QString folder = QDir(fuzz::scratchFolder()).filePath(QStringLiteral("workspace"));
        QDir().mkpath(folder);
        s.workspace = std::make_unique<Workspace>(folder);
        s.workspace->set(QStringLiteral("mcpEnabled"), true);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), now);
        project.fields.insert(QStringLiteral("name"), QStringLiteral("Launch"));
        project = s.workspace->save(project);
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), project.id(), now);
        draft.fields.insert(QStringLiteral("title"), QStringLiteral("Launch notes"));
        draft.fields.insert(QStringLiteral("content"), QStringLiteral("Hello"));
        s.workspace->save(draft);
        s.setup.chatProjectID = project.id();
        s.server = std::make_unique<agents::AgentServer>(*s.workspace, s.setup);
        return s;
    }();
    return made;
}

// The server's answer to one line, waited for on the event loop.
std::optional<QByteArray> answer(const agents::McpLineFramer::Line& line)
{
    std::optional<QByteArray> result;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        result = co_await server().server->respond(line.bytes, line.oversized);
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(20000, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    fuzz::require(done, "every line is answered in time");
    return result;
}

void checkLine(const agents::McpLineFramer::Line& line)
{
    fuzz::require(line.oversized || (!line.bytes.contains('\n') && line.bytes.size() <= agents::McpLineFramer::maxLineBytes),
                  "a line handed over holds no line feed and is within the limit");
    const std::optional<QByteArray> response = answer(line);
    const std::optional<QJsonObject> request =
        line.oversized || agents::holdsRawControlInString(line.bytes) ? std::nullopt : json::parseObject(line.bytes);
    if (!response) {
        fuzz::require(request && request->contains(QLatin1String("jsonrpc")) && !request->contains(QLatin1String("id")),
                      "only a notification goes unanswered");
        return;
    }
    fuzz::require(response->endsWith('\n') && response->count('\n') == 1, "an answer is one line");
    const std::optional<QJsonObject> message = json::parseObject(response->chopped(1));
    fuzz::require(message.has_value(), "an answer is a JSON object");
    fuzz::require(message->value(QLatin1String("jsonrpc")) == QJsonValue(QStringLiteral("2.0")), "an answer is JSON-RPC 2.0");
    fuzz::require(message->contains(QLatin1String("result")) != message->contains(QLatin1String("error")),
                  "an answer has either a result or an error");
    if (request && request->contains(QLatin1String("id")) && message->contains(QLatin1String("result")))
        fuzz::require(message->value(QLatin1String("id")) == request->value(QLatin1String("id")), "an answer names the request's id");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    server();
    agents::McpLineFramer framer;
    // The input arrives in two chunks, as reads from a pipe may cut it anywhere.
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype cut = size > 0 ? qsizetype(data[0]) % (input.size() + 1) : 0;
    for (const QByteArray& chunk : {input.left(cut), input.mid(cut)}) {
        framer.append(chunk);
        while (const std::optional<agents::McpLineFramer::Line> line = framer.next())
            checkLine(*line);
    }
    if (const std::optional<agents::McpLineFramer::Line> rest = framer.finish())
        checkLine(*rest);
    return 0;
}
