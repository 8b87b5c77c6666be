#include "support/OpsFixture.h"

#include <QCoreApplication>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class AgentConnection : public test::OpsWorkspace {
protected:
    void SetUp() override
    {
        OpsWorkspace::SetUp();
        workspace->setConnectionCheck([this](const QString& command, const std::optional<QString>& folder) {
            commands << command;
            folders << folder.value_or(QString());
            if (failCheck)
                throw WorkspaceError("The command did not start the Quillmere MCP server.");
            if (switchOffDuringCheck)
                QMetaObject::invokeMethod(
                    workspace.get(), [this] { workspace->set("mcpEnabled", false); }, Qt::BlockingQueuedConnection);
            return AgentConnectionCheck::Result{12, 3};
        });
    }
    AgentConnectionCheck::Result verify() { return test::await(workspace->verifyAgentConnection()); }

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
    EXPECT_EQ(commands, QStringList{QCoreApplication::applicationFilePath()});
    EXPECT_EQ(folders, QStringList{folder.path()});
    EXPECT_EQ(workspace->verifiedAgentConnection(), (AgentConnectionCheck::Result{12, 3}));

    failCheck = true;
    EXPECT_EQ(errorOf([&] { verify(); }), "The command did not start the Quillmere MCP server.");
    EXPECT_FALSE(workspace->verifiedAgentConnection());
}

TEST_F(AgentConnection, AccessTurnedOffDuringTheTestLeavesNoResult)
{
    workspace->set("mcpEnabled", true);
    verify();
    workspace->set("mcpEnabled", false);
    EXPECT_FALSE(workspace->verifiedAgentConnection());
    EXPECT_FALSE(workspace->agentConnected());
    workspace->set("mcpEnabled", true);
    EXPECT_FALSE(workspace->verifiedAgentConnection()) << "only a new test brings it back";

    switchOffDuringCheck = true;
    EXPECT_THROW(verify(), WorkspaceError);
    EXPECT_FALSE(workspace->verifiedAgentConnection());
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
