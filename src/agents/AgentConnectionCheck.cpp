/*
 * Tests that a command really starts the MCP server of this program and that the server can read
 * its workspace. check() starts the command as a child process and talks JSON-RPC over its pipes,
 * one message per line, strictly in turn: initialize, the initialized notification, tools/list,
 * then a call of list_projects. send() writes a message, and receive() waits for one line and
 * hands it to parse(), which accepts it only as the answer to the given id. Every failed step
 * throws a WorkspaceError whose sentence names the stage, so a Result exists only when all of them
 * passed.
 */
#include "agents/AgentConnectionCheck.h"

#include "base/Json.h"
#include "platform/process/ProcessRunner.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <chrono>

namespace quillmere::AgentConnectionCheck {

namespace {

using namespace std::chrono_literals;

// 8 MiB, or 8,388,608 bytes, the output limit given to the child's session; reaching it shows up
// in receive() as outputLimitReached.
constexpr qsizetype bufferLimit = 8 * 1024 * 1024;

ProcessRequest serverRequest(const QString& command, const std::optional<QString>& workspaceOverride,
                             const CancellationToken& cancellation)
{
    // The child is this program, so it gets this process's whole environment (library paths,
    // session bus, configuration folders); only the workspace it serves is chosen here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without an override the variable is removed, not left alone: a value inherited from this
    // process would otherwise choose the workspace the child serves.
    if (workspaceOverride)
        environment.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), *workspaceOverride);
    else
        environment.remove(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"));
    ProcessRequest request;
    request.program = command;
    request.arguments = QStringList{QStringLiteral("--mcp")};
    request.environment = environment;
    request.discardStandardError = true;
    request.outputLimit = bufferLimit;
    // The limit is set once on the request, so it belongs to the whole session and is not renewed
    // for each answer.
    request.timeLimit = 8000ms;
    request.killGrace = 1000ms;
    request.cancellation = cancellation;
    return request;
}

void send(ProcessSession& session, const QString& method, std::optional<int> id, const QJsonObject& parameters)
{
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), parameters}};
    // A message without an id is a JSON-RPC notification, which gets no answer, so no receive()
    // may follow it.
    if (id)
        message.insert(QStringLiteral("id"), *id);
    // The newline ends the message for the server's line reader; without it the server would go on
    // waiting.
    if (!session.write(json::write(message) + '\n'))
        throw WorkspaceError(QStringLiteral("The local MCP server closed before the connection was verified."));
}

QJsonObject parse(const QByteArray& line, int id)
{
    const auto object = json::parseObject(line);
    const QJsonValue result = object ? object->value(QStringLiteral("result")) : QJsonValue();
    const QJsonValue answerID = object ? object->value(QStringLiteral("id")) : QJsonValue();
    // An error answer has no result object and so fails here like any malformed line. The id has
    // to be a number: for request 2, both "2" as text and 3 are refused.
    if (!object || object->value(QStringLiteral("jsonrpc")) != QLatin1String("2.0") || !answerID.isDouble()
        || answerID.toDouble() != id || !result.isObject())
        throw WorkspaceError(QStringLiteral("Quillmere returned an invalid MCP response."));
    return result.toObject();
}

QCoro::Task<QJsonObject> receive(ProcessSession& session, int id)
{
    const std::optional<QByteArray> line = co_await session.readLine();
    if (line)
        co_return parse(*line, id);
    // No line means the output has ended, and the session's flags say why. When none of them is
    // set, the server closed by itself.
    const ProcessResult& progress = session.progress();
    if (progress.outputLimitReached)
        throw WorkspaceError(QStringLiteral("The local MCP server returned too much data."));
    if (progress.timedOut)
        throw WorkspaceError(QStringLiteral("The local MCP server didn’t respond in time."));
    if (progress.cancelled)
        throw WorkspaceError(QStringLiteral("The connection test was cancelled."));
    throw WorkspaceError(QStringLiteral("The local MCP server closed before the connection was verified."));
}

} // namespace

QCoro::Task<Result> check(const QString& command, const std::optional<QString>& workspaceOverride,
                          CancellationToken cancellation)
{
    // Both reference parameters are used up here, before the first suspension. Reading them after
    // a co_await would need copies, since the caller's strings may be gone by then.
    ProcessSession session(serverRequest(command, workspaceOverride, cancellation));
    const bool started = co_await session.start();
    if (!started)
        throw WorkspaceError(QStringLiteral("The command did not start the Quillmere MCP server."));
    const QJsonObject initialize{
        {QStringLiteral("protocolVersion"), QStringLiteral("2025-11-25")},
        {QStringLiteral("capabilities"), QJsonObject()},
        {QStringLiteral("clientInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Quillmere Settings")},
                     {QStringLiteral("version"), QStringLiteral(QUILLMERE_VERSION)}}}};
    send(session, QStringLiteral("initialize"), 1, initialize);
    const QJsonObject hello = co_await receive(session, 1);
    const QJsonValue serverInfo = hello.value(QStringLiteral("serverInfo"));
    // The server has to answer with the very protocol version that was offered and with its own
    // name, so another MCP server behind the command doesn't pass.
    if (hello.value(QStringLiteral("protocolVersion")) != QLatin1String("2025-11-25") || !serverInfo.isObject()
        || serverInfo.toObject().value(QStringLiteral("name")) != QLatin1String("quillmere"))
        throw WorkspaceError(QStringLiteral("The command did not start the Quillmere MCP server."));

    // MCP expects this notification after the initialize answer and before ordinary requests.
    send(session, QStringLiteral("notifications/initialized"), std::nullopt, QJsonObject());
    send(session, QStringLiteral("tools/list"), 2, QJsonObject());
    const QJsonObject toolList = co_await receive(session, 2);
    const QJsonValue tools = toolList.value(QStringLiteral("tools"));
    bool listsProjects = false;
    if (tools.isArray()) {
        for (const QJsonValue& tool : tools.toArray()) {
            // One entry that isn't an object spoils the whole list, even after a match:
            // list_projects followed by the number 5 still ends in false.
            if (!tool.isObject()) {
                listsProjects = false;
                break;
            }
            if (tool.toObject().value(QStringLiteral("name")) == QLatin1String("list_projects"))
                listsProjects = true;
        }
    }
    if (!listsProjects)
        throw WorkspaceError(QStringLiteral("The Quillmere MCP server did not expose its project tool."));

    send(session, QStringLiteral("tools/call"), 3,
                 QJsonObject{{QStringLiteral("name"), QStringLiteral("list_projects")},
                             {QStringLiteral("arguments"), QJsonObject()}});
    const QJsonObject listing = co_await receive(session, 3);
    const QJsonValue items = listing.value(QStringLiteral("structuredContent")).toObject().value(QStringLiteral("items"));
    // A missing isError counts as success. Missing structuredContent turns into an empty object,
    // so items is undefined and fails isArray().
    bool readable = listing.value(QStringLiteral("isError")) != QJsonValue(true) && items.isArray();
    // An empty array passes, so a workspace without projects is a successful test with a
    // projectCount of 0.
    for (const QJsonValue& item : items.toArray())
        readable = readable && item.isObject();
    if (!readable)
        throw WorkspaceError(QStringLiteral(
            "The MCP server started but couldn’t read the workspace. Check that agent access is enabled."));
    co_return Result{int(tools.toArray().size()), int(items.toArray().size())};
}

} // namespace quillmere::AgentConnectionCheck
