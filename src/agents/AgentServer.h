#pragma once
// The agent server: JSON-RPC 2.0 over standard input and output for coding agents. It answers
// initialize, ping, tools/list and tools/call, one request at a time in the order received, and
// carries every tool call out against the workspace after reading it afresh: agent access first,
// then the tool's registry entry (offered by the server's mode), the project chat's lock, and the
// entry's handler (local writes inside one agent transaction). Protocol faults are JSON-RPC errors; everything else a tool meets is a
// tool result with isError and one sentence. Given a folder rather than an open workspace, it opens
// the workspace only when a tool call needs it: a session of initialize, ping and tools/list never
// reads the records, and ends as soon as its input does.

#include "agents/AgentToolCall.h"
#include "agents/AgentToolRegistry.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>

#include <memory>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::agents {

class AgentServer {
public:
    AgentServer(Workspace& workspace, AgentServerSetup setup);
    // Opens the workspace in `folder` itself, when first needed; a workspace that cannot open ends
    // run() with its startup error.
    AgentServer(QString folder, AgentServerSetup setup);
    ~AgentServer();
    Q_DISABLE_COPY_MOVE(AgentServer)

    AgentServerMode mode() const;

    // The response to one request object; nothing for a notification.
    QCoro::Task<std::optional<QJsonObject>> handle(QJsonObject request);
    // The response line (compact JSON and LF) to one input line; nothing when none is due.
    QCoro::Task<std::optional<QByteArray>> respond(QByteArray line, bool oversized);
    // Reads requests from `input` until it ends and writes each answer to `output` as one piece.
    // Reading waits in the event loop, and stops while a line is being handled. The workspace is
    // only glanced at first: one that cannot open ends run() with its startup error once no line
    // waits, whether or not a call needed it.
    QCoro::Task<void> run(int input, int output);

private:
    // The open workspace, opening it now if it is not; throws the workspace's startup error.
    Workspace& openWorkspace();
    // Whether a quick read-only look at the workspace file, which reads no record, fails: the file
    // is damaged, foreign, unreadable or busy, and opening it says which.
    bool glanceFails() const;
    QCoro::Task<QJsonObject> callTool(QString name, QJsonObject arguments);
    void lockToChatProject(const AgentToolEntry& tool, QJsonObject& arguments) const;

    QString m_folder;
    std::unique_ptr<Workspace> m_owned;
    // Fires on this server's thread when input arrives.
    QTimer m_wake;
    Workspace* m_workspace = nullptr;
    AgentServerSetup m_setup;
    const AgentToolRegistry& m_tools = AgentToolRegistry::instance();
};

} // namespace quillmere::agents
