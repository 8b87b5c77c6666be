#include "agents/AgentConnectionCheck.h"
#include "workspace/ErrorText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace quillmere;

namespace {

QString server() { return QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath("fake-mcp-server.sh"); }

QString outcome(const QString& mode)
{
    return test::errorOf([&] { AgentConnectionCheck::run(server(), QString("/tmp/" + mode)); });
}

} // namespace

TEST(AgentConnectionCheck, CountsTheToolsAndProjectsOfARealServerProcess)
{
    EXPECT_EQ(AgentConnectionCheck::run(server(), QString("/tmp/good")), (AgentConnectionCheck::Result{2, 1}));
}

TEST(AgentConnectionCheck, OnlyHomePathAndTmpdirReachTheChild)
{
    qputenv("QUILLMERE_ANTHROPIC_API_KEY", "sk-secret");
    const auto result = AgentConnectionCheck::run(server(), QString("/tmp/leaks"));
    qunsetenv("QUILLMERE_ANTHROPIC_API_KEY");
    EXPECT_EQ(result.projectCount, 1);
}

TEST(AgentConnectionCheck, ServersThatAreNotThisProgramAreReported)
{
    EXPECT_EQ(outcome("other"), "The command did not start the Quillmere MCP server.");
    EXPECT_EQ(outcome("closes"), "The local MCP server closed before the connection was verified.");
    EXPECT_FALSE(test::errorOf([] { AgentConnectionCheck::run("/nonexistent/quillmere", std::nullopt); }).isEmpty());
}
