#include "agents/AgentConnectionCheck.h"

#include "base/Json.h"
#include "workspace/WorkspaceError.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace quillmere::AgentConnectionCheck {

namespace {

constexpr qsizetype bufferLimit = 8 * 1024 * 1024;

class Session {
public:
    Session(const QString& command, const std::optional<QString>& workspaceOverride)
    {
        // The child is this program, so it gets this process's whole environment (library paths,
        // session bus, configuration folders); only the workspace it serves is chosen here.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (workspaceOverride)
            environment.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), *workspaceOverride);
        else
            environment.remove(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(command, {QStringLiteral("--mcp")});
        if (!m_process.waitForStarted(8000))
            throw WorkspaceError(QStringLiteral("The command did not start the Quillmere MCP server."));
        m_deadline = QDeadlineTimer(8000);
    }

    ~Session()
    {
        m_process.closeWriteChannel();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    void send(const QString& method, std::optional<int> id, const QJsonObject& parameters)
    {
        QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("method"), method},
                            {QStringLiteral("params"), parameters}};
        if (id)
            message.insert(QStringLiteral("id"), *id);
        const QByteArray line = json::write(message) + '\n';
        if (m_process.write(line) != line.size() || !m_process.waitForBytesWritten(int(remaining())))
            throw WorkspaceError(m_process.errorString());
    }

    QJsonObject receive(int id)
    {
        for (;;) {
            if (m_buffer.size() > bufferLimit)
                throw WorkspaceError(QStringLiteral("The local MCP server returned too much data."));
            const qsizetype end = m_buffer.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                return parse(line, id);
            }
            if (m_deadline.hasExpired())
                throw WorkspaceError(QStringLiteral("The local MCP server didn’t respond in time."));
            if (!m_process.waitForReadyRead(int(remaining()))) {
                if (m_process.state() == QProcess::NotRunning)
                    throw WorkspaceError(
                        QStringLiteral("The local MCP server closed before the connection was verified."));
                throw WorkspaceError(QStringLiteral("The local MCP server didn’t respond in time."));
            }
            m_buffer += m_process.read(65536);
        }
    }

private:
    qint64 remaining() const { return qMax<qint64>(1, m_deadline.remainingTime()); }

    static QJsonObject parse(const QByteArray& line, int id)
    {
        const auto object = json::parseObject(line);
        const QJsonValue result = object ? object->value(QStringLiteral("result")) : QJsonValue();
        const QJsonValue answerID = object ? object->value(QStringLiteral("id")) : QJsonValue();
        if (!object || object->value(QStringLiteral("jsonrpc")) != QLatin1String("2.0") || !answerID.isDouble()
            || answerID.toDouble() != id || !result.isObject())
            throw WorkspaceError(QStringLiteral("Quillmere returned an invalid MCP response."));
        return result.toObject();
    }

    QProcess m_process;
    QDeadlineTimer m_deadline;
    QByteArray m_buffer;
};

} // namespace

Result run(const QString& command, const std::optional<QString>& workspaceOverride)
{
    Session session(command, workspaceOverride);
    const QJsonObject initialize{
        {QStringLiteral("protocolVersion"), QStringLiteral("2025-11-25")},
        {QStringLiteral("capabilities"), QJsonObject()},
        {QStringLiteral("clientInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Quillmere Settings")},
                     {QStringLiteral("version"), QStringLiteral(QUILLMERE_VERSION)}}}};
    session.send(QStringLiteral("initialize"), 1, initialize);
    const QJsonObject hello = session.receive(1);
    const QJsonValue serverInfo = hello.value(QStringLiteral("serverInfo"));
    if (hello.value(QStringLiteral("protocolVersion")) != QLatin1String("2025-11-25") || !serverInfo.isObject()
        || serverInfo.toObject().value(QStringLiteral("name")) != QLatin1String("quillmere"))
        throw WorkspaceError(QStringLiteral("The command did not start the Quillmere MCP server."));

    session.send(QStringLiteral("notifications/initialized"), std::nullopt, QJsonObject());
    session.send(QStringLiteral("tools/list"), 2, QJsonObject());
    const QJsonValue tools = session.receive(2).value(QStringLiteral("tools"));
    bool listsProjects = false;
    if (tools.isArray()) {
        for (const QJsonValue& tool : tools.toArray()) {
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

    session.send(QStringLiteral("tools/call"), 3,
                 QJsonObject{{QStringLiteral("name"), QStringLiteral("list_projects")},
                             {QStringLiteral("arguments"), QJsonObject()}});
    const QJsonObject listing = session.receive(3);
    const QJsonValue items = listing.value(QStringLiteral("structuredContent")).toObject().value(QStringLiteral("items"));
    bool readable = listing.value(QStringLiteral("isError")) != QJsonValue(true) && items.isArray();
    for (const QJsonValue& item : items.toArray())
        readable = readable && item.isObject();
    if (!readable)
        throw WorkspaceError(QStringLiteral(
            "The MCP server started but couldn’t read the workspace. Check that agent access is enabled."));
    return Result{int(tools.toArray().size()), int(items.toArray().size())};
}

} // namespace quillmere::AgentConnectionCheck
