/*
 * Tests an agent server by holding a short MCP conversation with it over its standard input and
 * output. check() starts the process and runs converse(), which sends initialize, lists the tools
 * and calls list_projects, each request going out through send() and its answer coming back
 * through receive() and parse(). The order is fixed: a request is sent only after the previous
 * answer was accepted. A failure travels as an exception to check(), which ends the process first
 * and only then passes it on.
 */
#include "providers/AgentConnectionCheck.h"

#include "base/Json.h"
#include "platform/process/ProcessRunner.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <chrono>
#include <exception>

namespace quillmere::AgentConnectionCheck {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype bufferLimit = 8 * 1024 * 1024;

// The child sees only what a fresh agent configuration would give it: no provider key, token or
// other secret of this process may reach a program the writer named.
QProcessEnvironment childEnvironment(const std::optional<QString>& workspaceOverride)
{
    const QProcessEnvironment parent = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString& name : {QStringLiteral("HOME"), QStringLiteral("PATH"), QStringLiteral("TMPDIR")}) {
        if (parent.contains(name))
            environment.insert(name, parent.value(name));
    }
    if (workspaceOverride)
        environment.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), *workspaceOverride);
    return environment;
}

ProcessRequest serverRequest(const QString& command, const std::optional<QString>& workspaceOverride,
                             const CancellationToken& cancellation)
{
    ProcessRequest request;
    request.program = command;
    request.arguments = QStringList{QStringLiteral("--mcp")};
    request.environment = childEnvironment(workspaceOverride);
    request.discardStandardError = true;
    request.outputLimit = bufferLimit;
    // One deadline from the launch for the whole exchange; the session measures it on a
    // monotonic timer.
    request.timeLimit = 8000ms;
    request.killGrace = 1000ms;
    request.cancellation = cancellation;
    return request;
}

// One message is one line, which is why a line break follows the JSON. Without an id the message
// is a JSON-RPC notification, which gets no answer, so no receive() may be paired with it.
void send(ProcessSession& session, const QString& method, std::optional<int> id, const QJsonObject& parameters)
{
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), parameters}};
    if (id)
        message.insert(QStringLiteral("id"), *id);
    if (!session.write(json::write(message) + '\n'))
        throw WorkspaceError(QStringLiteral("The local MCP server closed before the connection was verified."));
}

// The id must be a JSON number equal to the awaited one: 2.0 passes for 2, the string "2" doesn't.
// A JSON-RPC error reply has no result object and so ends in the same message as malformed JSON.
QJsonObject parse(const QByteArray& line, int id)
{
    const auto object = json::parseObject(line);
    const QJsonValue result = object ? object->value(QStringLiteral("result")) : QJsonValue();
    const QJsonValue answerID = object ? object->value(QStringLiteral("id")) : QJsonValue();
    if (!object || object->value(QStringLiteral("jsonrpc")) != QLatin1String("2.0") || !answerID.isDouble()
        || answerID.toDouble() != id || !result.isObject())
        throw WorkspaceError(QStringLiteral("Quillmere returned an invalid MCP response."));
    return result.toObject();
}

// The next line must be the awaited answer: lines are never skipped.
QCoro::Task<QJsonObject> receive(ProcessSession& session, int id)
{
    const std::optional<QByteArray> line = co_await session.readLine();
    if (line)
        co_return parse(*line, id);
    // Without a line, the session's progress tells why the exchange ended. When none of the three
    // flags is set, the server is taken to have closed by itself.
    const ProcessResult& progress = session.progress();
    if (progress.outputLimitReached)
        throw WorkspaceError(QStringLiteral("The local MCP server returned too much data."));
    if (progress.timedOut)
        throw WorkspaceError(QStringLiteral("The local MCP server didn’t respond in time."));
    if (progress.cancelled)
        throw WorkspaceError(QStringLiteral("The connection test was cancelled."));
    throw WorkspaceError(QStringLiteral("The local MCP server closed before the connection was verified."));
}

QCoro::Task<Result> converse(ProcessSession& session)
{
    const QJsonObject initialize{
        {QStringLiteral("protocolVersion"), QStringLiteral("2025-11-25")},
        {QStringLiteral("capabilities"), QJsonObject()},
        {QStringLiteral("clientInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Quillmere Settings")},
                     {QStringLiteral("version"), QStringLiteral(QUILLMERE_VERSION)}}}};
    send(session, QStringLiteral("initialize"), 1, initialize);
    const QJsonObject hello = co_await receive(session, 1);
    const QJsonValue serverInfo = hello.value(QStringLiteral("serverInfo"));
    // The server has to answer with the very protocol version that was offered. MCP lets a server
    // propose another one, but here that is a failure, just like a different server name.
    if (hello.value(QStringLiteral("protocolVersion")) != QLatin1String("2025-11-25") || !serverInfo.isObject()
        || serverInfo.toObject().value(QStringLiteral("name")) != QLatin1String("quillmere"))
        throw WorkspaceError(QStringLiteral("The command did not start the Quillmere MCP server."));

    // MCP expects this notification between the initialize answer and ordinary requests. It has no
    // reply, so the next line read belongs to tools/list.
    send(session, QStringLiteral("notifications/initialized"), std::nullopt, QJsonObject());
    send(session, QStringLiteral("tools/list"), 2, QJsonObject());
    const QJsonObject toolList = co_await receive(session, 2);
    const QJsonValue tools = toolList.value(QStringLiteral("tools"));
    bool listsProjects = false;
    if (tools.isArray()) {
        for (const QJsonValue& tool : tools.toArray()) {
            // One entry that isn't an object spoils the whole list: list_projects followed by a
            // bare number resets the flag and ends the loop, so the test fails.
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
    const QJsonValue content = listing.value(QStringLiteral("structuredContent"));
    // For a value of the wrong type toObject() and toArray() give empty results, so a malformed
    // answer gets through these lines and is refused by the test of readable below.
    const QJsonValue items = content.toObject().value(QStringLiteral("items"));
    // An empty items array is accepted: a workspace without projects gives a projectCount of 0.
    bool readable = listing.value(QStringLiteral("isError")) != QJsonValue(true) && content.isObject() && items.isArray();
    for (const QJsonValue& item : items.toArray())
        readable = readable && item.isObject();
    if (!readable)
        throw WorkspaceError(QStringLiteral(
            "The MCP server started but couldn’t read the workspace. Check that agent access is enabled."));
    co_return Result{int(tools.toArray().size()), int(items.toArray().size())};
}

} // namespace

QCoro::Task<Result> check(const QString& command, const std::optional<QString>& workspaceOverride,
                          CancellationToken cancellation)
{
    ProcessSession session(serverRequest(command, workspaceOverride, cancellation));
    const bool started = co_await session.start();
    // The conversation needs a running process, so a failed start ends here. A cancelled start
    // gets its own message instead of the launch error.
    if (!started) {
        if (session.progress().cancelled)
            throw WorkspaceError(QStringLiteral("The connection test was cancelled."));
        throw WorkspaceError(QStringLiteral("Couldn’t start the local MCP server (%1).").arg(session.progress().errorString));
    }

    std::optional<Result> result;
    // C++ forbids co_await inside a catch handler, and finish() has to be awaited after a failure
    // too. The exception is therefore kept until the process has been ended, then thrown again.
    std::exception_ptr failure;
    try {
        result = co_await converse(session);
    } catch (...) {
        failure = std::current_exception();
    }
    // The server would wait for more input: end it whatever the outcome. Its group gets SIGTERM,
    // SIGKILL after a short grace, and is reaped before the check answers.
    session.closeInput();
    session.stop();
    co_await session.finish(false);
    if (failure)
        std::rethrow_exception(failure);
    // With no failure stored, converse() returned normally, so result holds a value.
    co_return *result;
}

} // namespace quillmere::AgentConnectionCheck
