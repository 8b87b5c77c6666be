#include "providers/AgentConnectionCheck.h"
#include "support/ErrorText.h"

#include "support/Processes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimer>

using namespace quillmere;

namespace {

QString server() { return QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath("fake-mcp-server.sh"); }

// The whole check, driven on this thread's event loop.
AgentConnectionCheck::Result run(const QString& command, const std::optional<QString>& workspace)
{
    return test::await(AgentConnectionCheck::check(command, workspace));
}

// The fake server's behaviour is picked by the name of the workspace folder.
QString outcome(const QString& mode)
{
    return test::errorOf([&] { run(server(), QString("/tmp/" + mode)); });
}

} // namespace

TEST(AgentConnectionCheck, CountsTheToolsAndProjectsOfARealServerProcess)
{
    EXPECT_EQ(run(server(), QString("/tmp/good")), (AgentConnectionCheck::Result{2, 1}));
    // Two answers in one read are taken one per wait; the rest stays for the next.
    EXPECT_EQ(run(server(), QString("/tmp/eager")), (AgentConnectionCheck::Result{1, 1}));
}

TEST(AgentConnectionCheck, EachWayAServerCanFailHasItsSentence)
{
    const struct {
        const char* mode;
        const char* sentence;
    } cases[] = {
        {"other", "The command did not start the Quillmere MCP server."},
        {"oldversion", "The command did not start the Quillmere MCP server."},
        {"garbage", "Quillmere returned an invalid MCP response."},
        {"wrongid", "Quillmere returned an invalid MCP response."},
        {"notools", "The Quillmere MCP server did not expose its project tool."},
        {"noaccess", "The MCP server started but couldn’t read the workspace. Check that agent access is enabled."},
        {"closes", "The local MCP server closed before the connection was verified."},
        {"flood", "The local MCP server returned too much data."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.mode), QString::fromUtf8(c.sentence)) << c.mode;

    const QString missing = test::errorOf([] { run("/nonexistent/quillmere", std::nullopt); });
    EXPECT_TRUE(missing.startsWith(QStringLiteral("Couldn’t start the local MCP server ("))) << missing.toStdString();
}

TEST(AgentConnectionCheck, TheChildGetsOnlyHomePathTmpdirAndTheChosenWorkspace)
{
    test::TempFolder scratch;
    ASSERT_TRUE(QDir(scratch.path()).mkdir("env"));
    const QString folder = scratch.file("env");
    // Secrets of this process (provider keys, tokens) must never reach a program the writer named.
    qputenv("QUILLMERE_OPENAI_API_KEY", "sk-secret");
    qputenv("TMPDIR", "/tmp");
    const auto result = run(server(), folder);
    qunsetenv("QUILLMERE_OPENAI_API_KEY");
    EXPECT_EQ(result.projectCount, 1);

    QFile dump(folder + "/environment");
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    QStringList names;
    for (const QByteArray& line : dump.readAll().split('\n'))
        if (!line.isEmpty())
            names << QString::fromUtf8(line.left(line.indexOf('=')));
    names.sort();
    QStringList expected{"PATH", "QUILLMERE_NATIVE_WORKSPACE", "TMPDIR"};
    if (qEnvironmentVariableIsSet("HOME"))
        expected << "HOME";
    expected.sort();
    EXPECT_EQ(names, expected);

    // Without a chosen workspace the child serves its default one, not one this process was given.
    qputenv("QUILLMERE_NATIVE_WORKSPACE", "/tmp/other");
    const QString error = test::errorOf([] { run(server(), std::nullopt); });
    qunsetenv("QUILLMERE_NATIVE_WORKSPACE");
    EXPECT_EQ(error, "");
}

TEST(AgentConnectionCheck, AServerThatNeverAnswersTimesOutAndIsKilledEvenWhenItIgnoresTerm)
{
    test::TempFolder scratch;
    ASSERT_TRUE(QDir(scratch.path()).mkdir("stubborn"));
    const QString folder = scratch.file("stubborn");
    const QString error = test::errorOf([&] { run(server(), folder); });
    EXPECT_EQ(error, QStringLiteral("The local MCP server didn’t respond in time."));

    QFile pidFile(folder + "/pid");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    // The child itself is reaped before the check answers; what it started was killed with it
    // and is left to whoever adopts it to reap.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
    EXPECT_TRUE(test::waitUntil([&] { return test::groupEnded(pid); }, 5000));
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
