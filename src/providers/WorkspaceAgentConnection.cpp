#include "providers/WorkspaceAgentConnection.h"

#include "providers/AgentStatus.h"
#include "workspace/Workspace.h"

#include "providers/StudioChatAgent.h"

#include <QCoreApplication>
#include <QPointer>

namespace quillmere::agents {

namespace {

// A test that was overtaken by access being switched off.
class ConnectionTestCancelled : public WorkspaceError {
public:
    ConnectionTestCancelled()
        : WorkspaceError(QStringLiteral("The connection test was cancelled."))
    {
    }
};

} // namespace

QCoro::Task<AgentConnectionCheck::Result> verifyAgentConnection(Workspace& workspace, AgentStatus& status,
                                                                ConnectionCheck check)
{
    if (!workspace.agentAccessEnabled() || !workspace.directory())
        throw WorkspaceError(QStringLiteral("Turn on agent access before testing the connection."));
    // This program's own executable as the system resolved it, never the name it was started under.
    const QString command = QCoreApplication::applicationFilePath();
    const std::optional<QString> folder = workspace.directory();
    // GCC 12 mishandles conditional expressions of class type inside coroutines; plain statements here.
    if (!check)
        check = [](const QString& program, const std::optional<QString>& workspaceFolder) {
            return AgentConnectionCheck::check(program, workspaceFolder);
        };
    QPointer<Workspace> self(&workspace);
    QPointer<AgentStatus> recorded(&status);

    // The check is a conversation with a child process on this thread's event loop.
    std::optional<AgentConnectionCheck::Result> result;
    std::exception_ptr failure;
    try {
        result = co_await check(command, folder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !recorded)
        throw ConnectionTestCancelled();
    if (failure) {
        status.setVerifiedAgentConnection(std::nullopt);
        std::rethrow_exception(failure);
    }
    if (!workspace.agentAccessEnabled()) {
        status.setVerifiedAgentConnection(std::nullopt);
        throw ConnectionTestCancelled();
    }
    status.setVerifiedAgentConnection(result);
    co_return *result;
}

bool agentConnected(const Workspace& workspace, const AgentStatus& status, const Preferences& preferences)
{
    if (!workspace.agentAccessEnabled() || !status.verifiedAgentConnection())
        return false;
    return studio_chat_agent::executable(studio_chat_agent::writingAgent(workspace.settings(), preferences)).has_value();
}

} // namespace quillmere::agents
