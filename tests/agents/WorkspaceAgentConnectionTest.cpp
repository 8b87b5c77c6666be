/*
 * Checks that a verified agent connection lasts no longer than the access it was made under. The
 * fixture makes the status object follow a workspace and gives verifyAgentConnection a fake check
 * that notes its arguments, suspends, then throws, switches access off or returns 12 and 3.
 * Outcomes are read back from the status, which has to be following the workspace before the
 * setting changes. The AgentAccess tests leave the check out and drive the setting and the status
 * directly.
 */
#include "providers/AgentStatus.h"
#include "platform/preferences/Preferences.h"
#include "providers/WorkspaceAgentConnection.h"
#include "support/WorkspaceFixture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>

#include <chrono>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class AgentConnection : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        status.follow(*workspace);
        // A coroutine lambda reads its captures through the closure object, so that object must
        // outlive the sleep inside; verify() awaits to the end while the fixture is alive.
        check = [this](const QString& command,
                       const std::optional<QString>& folder) -> QCoro::Task<AgentConnectionCheck::Result> {
            commands << command;
            folders << folder.value_or(QString());
            // The real check waits on a child process; the event loop runs meanwhile.
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            if (failCheck)
                throw WorkspaceError("The command did not start the Quillmere MCP server.");
            // Access goes off after the wait and before the result, while the verification is
            // still in flight.
            if (switchOffDuringCheck)
                workspace->set("mcpEnabled", false);
            co_return AgentConnectionCheck::Result{12, 3};
        };
    }
    // Blocks until the coroutine ends and rethrows what it threw, so errorOf and EXPECT_THROW can
    // see it.
    AgentConnectionCheck::Result verify() { return test::await(agents::verifyAgentConnection(*workspace, status, check)); }

    agents::AgentStatus status;
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    agents::ConnectionCheck check;
    QStringList commands;
    QStringList folders;
    bool failCheck = false;
    bool switchOffDuringCheck = false;
};

} // namespace

TEST_F(AgentConnection, TheTestRunsThisProgramByItsRealPathAgainstThisWorkspace)
{
    EXPECT_EQ(errorOf([&] { verify(); }), "Turn on agent access before testing the connection.");
    workspace->set("mcpEnabled", true);
    EXPECT_EQ(verify(), (AgentConnectionCheck::Result{12, 3}));
    // One entry after two calls: the refused first call never reached the check.
    EXPECT_EQ(commands, QStringList{QCoreApplication::applicationFilePath()});
    EXPECT_EQ(folders, QStringList{folder.path()});
    EXPECT_EQ(status.verifiedAgentConnection(), (AgentConnectionCheck::Result{12, 3}));

    failCheck = true;
    EXPECT_EQ(errorOf([&] { verify(); }), "The command did not start the Quillmere MCP server.");
    // A failure also drops the result of the earlier success.
    EXPECT_FALSE(status.verifiedAgentConnection());
}

TEST_F(AgentConnection, AccessTurnedOffDuringTheTestLeavesNoResult)
{
    workspace->set("mcpEnabled", true);
    verify();
    workspace->set("mcpEnabled", false);
    EXPECT_FALSE(status.verifiedAgentConnection());
    EXPECT_FALSE(agents::agentConnected(*workspace, status, *preferences));
    workspace->set("mcpEnabled", true);
    EXPECT_FALSE(status.verifiedAgentConnection()) << "only a new test brings it back";

    switchOffDuringCheck = true;
    // The check itself returns a result here; verification still throws because access is off by
    // then.
    EXPECT_THROW(verify(), WorkspaceError);
    EXPECT_FALSE(status.verifiedAgentConnection());
}

TEST(AgentAccess, OnlyTheBooleanTrueTurnsItOn)
{
    test::TempFolder folder;
    Workspace workspace(folder.path());
    for (const QJsonValue& value : {QJsonValue(1), QJsonValue("true"), QJsonValue(false)}) {
        workspace.set("mcpEnabled", value);
        EXPECT_FALSE(workspace.agentAccessEnabled());
    }
    workspace.set("mcpEnabled", true);
    EXPECT_TRUE(workspace.agentAccessEnabled());
}

TEST(AgentAccess, TurningAccessOffForgetsTheVerifiedConnection)
{
    test::TempFolder folder;
    Workspace workspace(folder.path());
    agents::AgentStatus status;
    status.follow(workspace);
    QSignalSpy changes(&status, &agents::AgentStatus::verifiedAgentConnectionChanged);

    const AgentConnectionCheck::Result result{12, 3};
    workspace.set(QStringLiteral("mcpEnabled"), true);
    status.setVerifiedAgentConnection(result);
    status.setVerifiedAgentConnection(result);
    EXPECT_EQ(changes.count(), 1) << "only a real change notifies";
    workspace.set(QStringLiteral("mcpEnabled"), true);
    EXPECT_EQ(status.verifiedAgentConnection(), result);
    workspace.reload();
    EXPECT_EQ(status.verifiedAgentConnection(), result);
    // The string replaces the boolean true, which counts as switching access off and so forgets
    // the result.
    workspace.set(QStringLiteral("mcpEnabled"), QStringLiteral("true"));
    EXPECT_FALSE(status.verifiedAgentConnection());
    EXPECT_FALSE(workspace.agentAccessEnabled());
}
