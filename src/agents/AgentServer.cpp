#include "agents/AgentServer.h"

#include "agents/McpFraming.h"
#include "publishing/WorkspacePublications.h"
#include "base/Json.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace quillmere::agents {
namespace {

const QStringList protocolVersions{QStringLiteral("2025-11-25"), QStringLiteral("2025-06-18"),
                                   QStringLiteral("2025-03-26"), QStringLiteral("2024-11-05")};

QJsonObject success(const QJsonValue& id, const QJsonObject& result)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}, {QStringLiteral("result"), result}};
}

QJsonObject failure(const QJsonValue& id, int code, const QString& message)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

QJsonObject textContent(const QString& text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

QJsonObject initializeResult(const QJsonObject& params)
{
    const QJsonValue asked = params.value(QStringLiteral("protocolVersion"));
    const QString version = asked.isString() && protocolVersions.contains(asked.toString()) ? asked.toString()
                                                                                            : protocolVersions.first();
    // The build's short version; "1.0.0" only for a build that has none.
    QString appVersion = QStringLiteral(QUILLMERE_VERSION);
    if (appVersion.isEmpty())
        appVersion = QStringLiteral("1.0.0");
    return {{QStringLiteral("protocolVersion"), version},
            {QStringLiteral("capabilities"),
             QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
            {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("quillmere")},
                                                       {QStringLiteral("title"), QStringLiteral("Quillmere")},
                                                       {QStringLiteral("version"), appVersion}}},
            {QStringLiteral("instructions"),
             QStringLiteral("Use save_idea for an open post idea. Save the idea without assigning a platform or draft "
                            "format. To add an image, pass idea_id to make_image to generate one or attach_image to use "
                            "an existing local file. Use save_draft for a post draft. Read before editing. Keep drafts "
                            "unpublished until the author reviews them.")}};
}

// Whether a read would not block: data waits, or input has ended.
bool hasInput(int fd)
{
    pollfd probe{fd, POLLIN, 0};
    return ::poll(&probe, 1, 0) > 0;
}

// Writes the whole answer, waiting while a non-blocking output is full, so a slow reader never
// sees a line cut short. False when the output failed otherwise (errno says why).
bool writeWhole(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, -1) < 0 && errno != EINTR)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Waits in the event loop until the descriptor has something to read (or has ended), or `wake`
// fires.
QCoro::Task<void> readableOrWoken(QSocketNotifier& notifier, QTimer& wake)
{
    notifier.setEnabled(true);
    co_await qCoro(&wake, &QTimer::timeout);
    notifier.setEnabled(false);
}

} // namespace

AgentServer::AgentServer(Workspace& workspace, AgentServerSetup setup)
    : AgentServer(QString(), std::move(setup))
{
    m_workspace = &workspace;
}

AgentServer::AgentServer(QString folder, AgentServerSetup setup)
    : m_folder(std::move(folder))
    , m_setup(std::move(setup))
{
}

AgentServer::~AgentServer() = default;

Workspace& AgentServer::openWorkspace()
{
    if (m_workspace)
        return *m_workspace;
    // The records are read only by a call that needs them all: listing and reading by id answer
    // from the summaries and the rows they name.
    auto workspace = std::make_unique<Workspace>(m_folder, m_setup.wallClock, Workspace::Opening::onDemand);
    if (workspace->startupError())
        throw WorkspaceError(*workspace->startupError());
    // This process finds damage for itself before it writes, whatever the window has found; a
    // session that only reads does not wait for the whole file to be checked.
    workspace->checkDatabaseBeforeWriting();
    m_owned = std::move(workspace);
    m_workspace = m_owned.get();
    return *m_workspace;
}

bool AgentServer::glanceFails() const
{
    // The glance reads the settings and the projects on a read-only connection, never a record.
    return !m_workspace && !WorkspaceDatabase::glance(QDir(m_folder).filePath(QStringLiteral("workspace.sqlite")));
}

AgentServerMode AgentServer::mode() const
{
    if (m_setup.writingRequestFile)
        return AgentServerMode::write;
    if (m_setup.chatProjectID)
        return AgentServerMode::chat;
    return AgentServerMode::full;
}

QCoro::Task<std::optional<QJsonObject>> AgentServer::handle(QJsonObject request)
{
    const QJsonValue id = request.contains(QStringLiteral("id")) ? request.value(QStringLiteral("id")) : QJsonValue();
    const QJsonValue version = request.value(QStringLiteral("jsonrpc"));
    const QJsonValue method = request.value(QStringLiteral("method"));
    if (!version.isString() || version.toString() != QLatin1String("2.0") || !method.isString())
        co_return failure(id, -32600, QStringLiteral("Invalid request."));
    if (!request.contains(QStringLiteral("id")))
        co_return std::nullopt;
    const QJsonObject params = request.value(QStringLiteral("params")).toObject();
    const QString name = method.toString();

    if (name == QLatin1String("initialize"))
        co_return success(id, initializeResult(params));
    if (name == QLatin1String("ping"))
        co_return success(id, {});
    if (name == QLatin1String("tools/list")) {
        QJsonArray tools;
        for (const AgentToolEntry* tool : m_tools.visible(mode()))
            tools.append(toolDescription(*tool));
        co_return success(id, {{QStringLiteral("tools"), tools}});
    }
    if (name != QLatin1String("tools/call"))
        co_return failure(id, -32601, QStringLiteral("Method not found."));

    const QJsonValue toolName = params.value(QStringLiteral("name"));
    if (!toolName.isString())
        co_return failure(id, -32602, QStringLiteral("Tool name is required."));
    // Outside the try: a workspace that cannot open ends the server rather than failing one call.
    openWorkspace();
    QJsonObject result;
    try {
        const QJsonObject answer = co_await callTool(toolName.toString(), params.value(QStringLiteral("arguments")).toObject());
        result = {{QStringLiteral("structuredContent"), answer},
                  {QStringLiteral("content"),
                   QJsonArray{textContent(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Indented)))}}};
    } catch (const std::exception& error) {
        result = {{QStringLiteral("isError"), true}, {QStringLiteral("content"), QJsonArray{textContent(errorDescription(error))}}};
    }
    co_return success(id, result);
}

QCoro::Task<QJsonObject> AgentServer::callTool(QString name, QJsonObject arguments)
{
    Workspace& workspace = openWorkspace();
    workspace.catchUp();
    if (!lookup::isOn(workspace.settings(), QStringLiteral("mcpEnabled")))
        throw WorkspaceError(QStringLiteral("Turn on agent access in Quillmere Settings."));
    // A publish that a killed process left open is settled here too, not only once a window opens:
    // when nobody holds the publishing lock, nobody is publishing.
    publishing::recoverInterruptedPublications(workspace);
    const AgentToolEntry* tool = m_tools.find(name);
    if (!tool || !tool->offeredIn(mode()))
        throw WorkspaceError(QStringLiteral("Unknown tool: ") + name);
    if (m_setup.chatProjectID)
        lockToChatProject(*tool, arguments);

    // Post text an agent supplies is saved as it is: write_post with content never reaches a model.
    const AgentToolEntry& chosen = m_tools.carriedOutBy(*tool, arguments);
    AgentCall call{workspace, m_setup, chosen.name, arguments};
    if (const auto* runAsync = std::get_if<AgentToolRunAsync>(&chosen.handler)) {
        const QJsonObject answer = co_await (*runAsync)(call);
        co_return answer;
    }
    const auto* run = std::get_if<AgentToolRun>(&chosen.handler);
    if (!run)
        throw WorkspaceError(QStringLiteral("Unknown tool: ") + name);
    // Local writes run in one agent transaction; network tools run outside any, since they wait.
    if (chosen.runsInTransaction())
        co_return workspace.updateFromAgent([&] { return (*run)(call); });
    co_return (*run)(call);
}

void AgentServer::lockToChatProject(const AgentToolEntry& tool, QJsonObject& arguments) const
{
    const QString project = *m_setup.chatProjectID;
    arguments.insert(QStringLiteral("project_id"), project);
    const AgentCall call{*m_workspace, m_setup, tool.name, arguments};
    // Every id argument that names a post, newsletter, script or article must name one of the chat
    // project's live items; ideas are checked by get_idea itself.
    for (const char* key : {"draft_id", "newsletter_id", "script_id", "article_id"}) {
        if (!tool.required.contains(QLatin1String(key)))
            continue;
        call.content(QLatin1String(key), {}, QStringLiteral("This item is not in the project open in chat."));
    }
}

QCoro::Task<std::optional<QByteArray>> AgentServer::respond(QByteArray line, bool oversized)
{
    std::optional<QJsonObject> response;
    if (oversized) {
        response = failure(QJsonValue(), -32600, QStringLiteral("Request too large."));
    } else {
        // The parser would keep a raw control character inside a string; JSON refuses it.
        const std::optional<QJsonObject> request =
            holdsRawControlInString(line) ? std::nullopt : json::parseObject(line);
        if (!request)
            response = failure(QJsonValue(), -32700, QStringLiteral("Parse error."));
        else
            response = co_await handle(*request);
    }
    if (!response)
        co_return std::nullopt;
    co_return json::write(*response) + '\n';
}

QCoro::Task<void> AgentServer::run(int input, int output)
{
    QSocketNotifier notifier(qintptr(input), QSocketNotifier::Read);
    notifier.setEnabled(false);
    m_wake.setSingleShot(true);
    m_wake.setInterval(0);
    QObject::connect(&notifier, &QSocketNotifier::activated, &m_wake, [this] { m_wake.start(); });
    McpLineFramer framer;
    auto answer = [&](const McpLineFramer::Line& line) -> QCoro::Task<void> {
        const std::optional<QByteArray> response = co_await respond(line.bytes, line.oversized);
        // A reader that went away loses the line; the server goes on until input ends.
        if (response)
            writeWhole(output, *response);
    };
    QByteArray chunk(65536, Qt::Uninitialized);
    // A workspace file the glance cannot read is opened, to end the server with the workspace's
    // own sentence as soon as no line waits: lines already sent are answered first. Any other is
    // opened only for the first call that needs it.
    const bool unreadable = glanceFails();
    while (true) {
        if (unreadable && !hasInput(input))
            openWorkspace();
        if (!hasInput(input))
            co_await readableOrWoken(notifier, m_wake);
        if (!hasInput(input))
            continue;
        const ssize_t n = ::read(input, chunk.data(), size_t(chunk.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        framer.append(chunk.left(n));
        while (const std::optional<McpLineFramer::Line> line = framer.next())
            co_await answer(*line);
    }
    if (const std::optional<McpLineFramer::Line> last = framer.finish())
        co_await answer(*last);
    // Every call has been answered: the server ends now, having read the records only for a call.
    if (unreadable)
        openWorkspace();
}

} // namespace quillmere::agents
