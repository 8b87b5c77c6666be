#include "agents/AgentConnectionCheck.h"
#include "support/ErrorText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>

using namespace quillmere;

namespace {

QString server() { return QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath("fake-mcp-server.sh"); }

// The whole check, driven on this thread's event loop.
AgentConnectionCheck::Result run(const QString& command, const std::optional<QString>& workspace)
{
    return test::await(AgentConnectionCheck::check(command, workspace));
}

QString outcome(const QString& mode)
{
    return test::errorOf([&] { run(server(), QString("/tmp/" + mode)); });
}

} // namespace

TEST(AgentConnectionCheck, CountsTheToolsAndProjectsOfARealServerProcess)
{
    EXPECT_EQ(run(server(), QString("/tmp/good")), (AgentConnectionCheck::Result{2, 1}));
}

TEST(AgentConnectionCheck, TheChildGetsThisProcesssEnvironmentAndOnlyTheChosenWorkspace)
{
    // A packaged program finds its libraries, session bus and settings through its environment.
    qputenv("QUILLMERE_TEST_INHERITED", "1");
    const auto inherited = run(server(), QString("/tmp/inherits"));
    qunsetenv("QUILLMERE_TEST_INHERITED");
    EXPECT_EQ(inherited.projectCount, 2);

    // Without a chosen workspace the child serves its default one, not one this process was given.
    qputenv("QUILLMERE_NATIVE_WORKSPACE", "/tmp/other");
    const QString error = test::errorOf([] { run(server(), std::nullopt); });
    qunsetenv("QUILLMERE_NATIVE_WORKSPACE");
    EXPECT_EQ(error, "");
}

TEST(AgentConnectionCheck, ServersThatAreNotThisProgramAreReported)
{
    EXPECT_EQ(outcome("other"), "The command did not start the Quillmere MCP server.");
    EXPECT_EQ(outcome("closes"), "The local MCP server closed before the connection was verified.");
    EXPECT_EQ(test::errorOf([] { run("/nonexistent/quillmere", std::nullopt); }),
              "The command did not start the Quillmere MCP server.");
}

TEST(AgentConnectionCheck, CancellingEndsTheServerAtOnce)
{
    const CancellationToken cancellation;
    QTimer::singleShot(100, cancellation.notifier(), [&] { cancellation.cancel(); });
    const QString error = test::errorOf([&] {
        test::await(AgentConnectionCheck::check(server(), QString("/tmp/silent"), cancellation), 5000);
    });
    EXPECT_EQ(error, "The connection test was cancelled.");
}
