/*
 * Tests the agent connection on a worker thread, records the outcome in the status object, and
 * tells whether an agent is ready for use. The test copies what the worker needs, waits, then
 * checks again that its objects and the access setting still hold before recording. agentConnected
 * reads that record later.
 */
#include "agents/WorkspaceAgentConnection.h"

#include "agents/AgentStatus.h"
#include "workspace/Workspace.h"

#include "writing/StudioChatAgent.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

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
        check = &AgentConnectionCheck::run;
    // The references may dangle once the coroutine is suspended; these pointers turn null when
    // their objects are destroyed.
    QPointer<Workspace> self(&workspace);
    QPointer<AgentStatus> recorded(&status);

    std::optional<AgentConnectionCheck::Result> result;
    std::exception_ptr failure;
    // The worker writes into this coroutine's frame by reference, and the two variables are read
    // again after the await, so they need no lock.
    QFuture<void> running = QtConcurrent::run([check, command, folder, &result, &failure] {
        try {
            result = check(command, folder);
        } catch (...) {
            // QFuture would pass on an exception not derived from QException as
            // QUnhandledException; carrying the pointer keeps its real type.
            failure = std::current_exception();
        }
    });
    co_await running;
    // Must come before any use of workspace or status below.
    if (!self || !recorded)
        throw ConnectionTestCancelled();
    // Clears an earlier success too, so a failed test never leaves the old result standing.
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

bool agentConnected(const Workspace& workspace, const AgentStatus& status)
{
    if (!workspace.agentAccessEnabled() || !status.verifiedAgentConnection())
        return false;
    // Looked up at each call, so a removed executable turns the answer to false without a new
    // test.
    return studio_chat_agent::executable(studio_chat_agent::writingAgent(workspace.settings())).has_value();
}

} // namespace quillmere::agents
