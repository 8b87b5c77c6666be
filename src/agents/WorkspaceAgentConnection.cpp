// Agent access state: the connection test of this very program and whether agent-driven actions
// can be offered.

#include "workspace/Workspace.h"

#include "writing/StudioChatAgent.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace quillmere {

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

QCoro::Task<AgentConnectionCheck::Result> Workspace::verifyAgentConnection()
{
    if (!agentAccessEnabled() || !m_directory)
        throw WorkspaceError(QStringLiteral("Turn on agent access before testing the connection."));
    // This program's own executable as the system resolved it, never the name it was started under.
    const QString command = QCoreApplication::applicationFilePath();
    const std::optional<QString> folder = m_directory;
    // GCC 12 mishandles conditional expressions of class type inside coroutines; plain statements here.
    ConnectionCheck check = &AgentConnectionCheck::run;
    if (m_connectionCheck)
        check = m_connectionCheck;
    QPointer<Workspace> self(this);

    std::optional<AgentConnectionCheck::Result> result;
    std::exception_ptr failure;
    QFuture<void> running = QtConcurrent::run([check, command, folder, &result, &failure] {
        try {
            result = check(command, folder);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    co_await running;
    if (!self)
        throw ConnectionTestCancelled();
    if (failure) {
        setVerifiedAgentConnection(std::nullopt);
        std::rethrow_exception(failure);
    }
    if (!agentAccessEnabled()) {
        setVerifiedAgentConnection(std::nullopt);
        throw ConnectionTestCancelled();
    }
    setVerifiedAgentConnection(result);
    co_return *result;
}

bool Workspace::agentConnected() const
{
    if (!agentAccessEnabled() || !m_verifiedAgentConnection)
        return false;
    return studio_chat_agent::executable(studio_chat_agent::writingAgent(m_settings)).has_value();
}

} // namespace quillmere
