// The built agent server against the official MCP client and Inspector (Node packages pinned in
// tests/e2e/mcp and installed once into the user's cache): initialize, tools/list and several
// tools/call with the client's own output-schema validation, and the Inspector's strict schema
// check of every tool.
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

namespace quillmere::test {
namespace {

// The tests run Node programs as child processes against the built agent server and judge their
// exit status and JSON output. SetUp prepares a workspace with the agent server enabled, obtains
// the Node packages from a script, and links them into the workspace folder. The environment it
// builds there is passed to each later child, so the server opens the fixture's workspace. One
// test goes through a client script with a stored draft, and the other goes through the
// Inspector's command line.
struct Finished {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// A status of -1 means the program did not start, ran out of time or crashed. In the first two
// cases the output is empty as well. An empty directory leaves the child in the test's own working
// directory.
Finished runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
        const QString& directory = {}, int timeoutMs = 240000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        // The second wait reaps the killed child before the process object is destroyed.
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

class McpClient : public WorkspaceFixture {
protected:
    // A skip or a failed assertion returns from here, and GoogleTest then leaves out the test
    // body, so the tests can rely on the links and the client script being present.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty())
            GTEST_SKIP() << "Node and npm are not installed (scripts/install-deps.sh adds them).";
        // The setting is stored before a server starts, since the server is a separate process
        // that opens the workspace for itself.
        workspace->set(QStringLiteral("mcpEnabled"), true);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), folder.path());

        const QString source = quillmere::test::sourcePath(".");
        const Finished prepared = runProgram(source + QStringLiteral("/scripts/prepare-mcp-client.sh"), {}, env);
        // Without a registry to reach there is nothing to install; any other failure is a fault.
        if (prepared.status != 0) {
            // These are the resolver and socket error codes that Node reports. When none of them
            // appears, the assertion below turns the non-zero status into a failure.
            for (const char* offline : {"ENOTFOUND", "EAI_AGAIN", "ECONNREFUSED", "ETIMEDOUT", "ENETUNREACH"}) {
                if (prepared.err.contains(offline))
                    GTEST_SKIP() << "The npm registry cannot be reached: " << prepared.err.toStdString();
            }
        }
        ASSERT_EQ(prepared.status, 0) << prepared.err.toStdString();
        // The script's standard output is taken as the folder that holds node_modules; trimming
        // drops the line end that would otherwise sit inside the path.
        const QString modules = QString::fromUtf8(prepared.out).trimmed() + QStringLiteral("/node_modules");
        ASSERT_TRUE(QFileInfo(modules).isDir()) << modules.toStdString();
        // Node resolves packages from the script's own folder, so the client sits next to them.
        ASSERT_TRUE(QFile::link(modules, folder.file(QStringLiteral("node_modules"))));
        ASSERT_TRUE(QFile::copy(source + QStringLiteral("/tests/e2e/mcp/client.mjs"), folder.file(QStringLiteral("client.mjs"))));
    }

    QProcessEnvironment env;
};

TEST_F(McpClient, TheOfficialClientListsAndCallsToolsWithItsOwnValidation)
{
    const WorkspaceRecord stored = draft(QStringLiteral("Small tools win because they finish."));
    const Finished result = runProgram(QStringLiteral("node"), {folder.file(QStringLiteral("client.mjs")), programPath(), stored.id()},
                           env, folder.path());
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    // Only the last line is parsed, so the client may print other lines before its summary.
    // Without the trim, a closing line feed would make the last piece empty.
    const QJsonObject summary = QJsonDocument::fromJson(result.out.trimmed().split('\n').last()).object();
    EXPECT_EQ(summary.value("server").toObject().value("name"), "quillmere");
    EXPECT_GE(summary.value("tools").toInt(), 50);
    // Equal counts mean that each listed tool has an output schema. The check for at least 50
    // keeps a missing summary from passing as two absent values.
    EXPECT_EQ(summary.value("withOutputSchema"), summary.value("tools"));
    const QJsonObject calls = summary.value("calls").toObject();
    // A call missing from the summary gives an undefined value, which does not equal false, so it
    // fails here too.
    for (const QString name : {"list_projects", "list_drafts", "list_ideas"})
        EXPECT_EQ(calls.value(name).toObject().value("isError"), false) << name.toStdString();
    EXPECT_EQ(summary.value("draftContent"), "Small tools win because they finish.");
    EXPECT_EQ(summary.value("missingError"), "No draft has that ID.");
}

TEST_F(McpClient, TheInspectorFindsNoSchemaProblemInStrictMode)
{
    const QString inspector = folder.file(QStringLiteral("node_modules/.bin/mcp-inspector"));
    // The -e option names the workspace for the server that the Inspector starts, and the
    // environment argument does so for the Inspector itself.
    const Finished result = runProgram(inspector, {QStringLiteral("--cli"), QStringLiteral("--strict"), QStringLiteral("--method"),
                                       QStringLiteral("tools/list"), QStringLiteral("-e"),
                                       QStringLiteral("QUILLMERE_NATIVE_WORKSPACE=") + folder.path(), programPath(),
                                       QStringLiteral("--mcp")},
                           env, folder.path());
    EXPECT_EQ(result.status, 0) << result.err.toStdString() << result.out.left(2000).toStdString();
    // The whole output has to be one JSON document. Any stray text makes the parse yield an empty
    // object, and the count is then 0 instead of at least 50.
    const QJsonObject listed = QJsonDocument::fromJson(result.out).object();
    EXPECT_GE(listed.value("tools").toArray().size(), 50) << result.out.left(500).toStdString();
}

} // namespace
} // namespace quillmere::test
