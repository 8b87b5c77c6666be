// One agent turn as a real child process: a fake tool logs what it was given (arguments, working
// folder, environment, standard input) and answers the way each tool does. Covers the command
// lines in place, the private run folder and its removal, the environment the tool inherits, the
// answer caps and every failure sentence, and cancellation ending a child that ignores SIGTERM.
#include "providers/LocalAgentRunner.h"

#include "FakeAgentTool.h"
#include "base/UnicodeText.h"
#include "support/ErrorText.h"
#include "workspace/WorkspaceError.h"
#include "providers/GeminiWritingAgent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>

using namespace quillmere;
using namespace quillmere::studio_chat_agent;
using quillmere::test::errorOf;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own fake tool, its
// own temporary folder and no logs from another test.
class LocalAgentRunner : public ::testing::Test {
protected:
    // Starts one turn with the fake installed as that agent's tool and waits for the answer.
    // Calling it again in a test is fine: QFile::copy does not replace an existing file, so the
    // first copy stays in use and later replies just change what it reads.
    QString run(StudioChatAgent agent, AgentTurn turn, CancellationToken cancellation = {})
    {
        return test::await(reply(agent, std::move(turn), cancellation, tool.install(agent)));
    }
    QString failure(StudioChatAgent agent, AgentTurn turn)
    {
        return errorOf([&] { run(agent, std::move(turn)); });
    }
    // A writing turn carries a context and no project, a chat turn a project and no context. Both
    // leave the model, effort and timeout at their defaults unless a test sets them.
    static AgentTurn writingTurn(const QByteArray& context = "{\"instructions\":\"Write.\",\"writingContext\":{}}")
    {
        AgentTurn turn;
        turn.prompt = QStringLiteral("Call the tool.");
        turn.writingContext = context;
        return turn;
    }
    static AgentTurn chatTurn(const QString& prompt = QStringLiteral("Hello"))
    {
        AgentTurn turn;
        turn.project = QStringLiteral("P1");
        turn.prompt = prompt;
        return turn;
    }

    test::FakeAgentTool tool;
};

} // namespace

TEST_F(LocalAgentRunner, CodexWritesInAPrivateRunFolderThatIsRemovedAfterwards)
{
    tool.reply("  {\"post\":\"Hi\"}\n");
    const QByteArray context = "{\"instructions\":\"Write.\",\"writingContext\":{\"brief\":\"b\"}}";
    EXPECT_EQ(run(StudioChatAgent::codex, writingTurn(context)), "{\"post\":\"Hi\"}");

    // The run folder is gone once the turn ends, so its name, modes and files can be checked only
    // through what the tool logged while it ran.
    const QString folder = tool.loggedText("cwd");
    // The name is a fixed prefix and an upper-case UUID. \A and \z anchor the whole name, so a
    // trailing newline would not match either.
    static const QRegularExpression runName("\\AQuillmereAgent-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z");
    EXPECT_TRUE(runName.match(QFileInfo(folder).fileName()).hasMatch()) << folder.toStdString();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), tool.runs());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(tool.leftRunFolders().isEmpty());
    EXPECT_EQ(tool.loggedText("folder-mode"), "700");
    EXPECT_EQ(tool.loggedText("file-mode"), "600");
    // The context reaches the tool as a file, byte for byte, while standard input carries just the
    // prompt.
    EXPECT_EQ(tool.logged("writing.json"), context);
    EXPECT_EQ(tool.logged("stdin"), "Call the tool.");

    const QStringList argv = tool.argv();
    // The size check guards the fixed positions used below: an argument added or removed shifts
    // index 12 and the last three, so these numbers must change with the command line.
    ASSERT_EQ(argv.size(), 26);
    EXPECT_EQ(argv.mid(0, 4), QStringList({"-a", "never", "exec", "--ignore-user-config"}));
    // The writing server is this same program, started with the path of the context file in the
    // run folder. Its env is empty as long as QUILLMERE_NATIVE_WORKSPACE is not set for the test
    // process; the environment test shows the filled form.
    EXPECT_EQ(argv[12], QStringLiteral("mcp_servers.quillmere={command=\"%1\",args=[\"--mcp-write\",\"%2/writing.json\"],"
                                       "env={},enabled=true,required=true}")
                            .arg(QCoreApplication::applicationFilePath(), folder));
    // The answer is read from a file in the run folder, and the final dash makes Codex take its
    // prompt from standard input.
    EXPECT_EQ(argv.mid(23), QStringList({"--output-last-message", folder + "/answer", "-"}));
}

TEST_F(LocalAgentRunner, ClaudeChatsThroughTheChatServerAndAnswersOnStandardOutput)
{
    tool.reply("{\"is_error\":false,\"result\":\"  Here it is.\\n\"}");
    EXPECT_EQ(run(StudioChatAgent::claude, chatTurn()), "Here it is.");
    const QStringList argv = tool.argv();
    ASSERT_EQ(argv.size(), 14);
    // These two arguments are meant to be empty and must still be passed, since dropping one would
    // shift the arguments after it.
    EXPECT_EQ(argv[3], "");
    EXPECT_EQ(argv[5], "");
    EXPECT_TRUE(argv[8].contains("\"args\":[\"--mcp-chat\",\"P1\"]")) << argv[8].toStdString();
    EXPECT_EQ(tool.logged("stdin"), "Hello");
    // A chat turn has no context file. logged() gives empty bytes for a file that does not exist.
    EXPECT_EQ(tool.logged("writing.json"), QByteArray());

    // is_error counts only as the boolean true, so the text "yes" or a missing field lets the
    // result through. The result must be a string with more than white space inside a JSON object;
    // a bare array or plain text is no reply, even when it reads like one.
    const struct {
        QByteArray output;
        QString answer;
    } cases[] = {
        {"{\"is_error\":true,\"result\":\"Looks fine\"}", ""},
        {"{\"is_error\":\"yes\",\"result\":\"Looks fine\"}", "Looks fine"},
        {"{\"result\":\"Looks fine\"}", "Looks fine"},
        {"{\"result\":5}", ""},
        {"[\"Looks fine\"]", ""},
        {"Looks fine", ""},
        {"{\"result\":\" \\n\\t\"}", ""},
    };
    for (const auto& c : cases) {
        tool.reply(c.output);
        if (c.answer.isEmpty()) {
            EXPECT_EQ(failure(StudioChatAgent::claude, chatTurn()), "Claude returned no reply. Check its sign-in and try again.")
                << c.output.toStdString();
        } else {
            EXPECT_EQ(run(StudioChatAgent::claude, chatTurn()), c.answer);
        }
    }
}

TEST_F(LocalAgentRunner, AntigravityReadsTheRequestInlineAndRunsAsTheWritingAgent)
{
    tool.reply("{\"event\":\"progress\"}\n{\"event\":\"result\",\"result\":{\"status\":\"SUCCESS\",\"response\":\"{}\"}}\n");
    const QByteArray context = "{\"instructions\":\"Write.\",\"writingContext\":{}}";
    // The asked effort is folded into the model, so carbon-high with low runs as carbon-low. The
    // timeout is left at its default, which must give the same print limit as 90 seconds, 85s.
    AgentTurn turn = writingTurn(context);
    turn.model = QStringLiteral("gemini-4-carbon-high");
    turn.effort = QStringLiteral("low");
    EXPECT_EQ(run(StudioChatAgent::gemini, turn), "{}");
    EXPECT_EQ(tool.argv(), GeminiWritingAgent::arguments(QStringLiteral("gemini-4-carbon-low"), 90));
    // The whole context goes in on standard input as one event, without the turn's prompt, and no
    // context file is written.
    EXPECT_EQ(tool.logged("stdin"), "{\"event\":\"user\",\"message\":{\"content\":"
                                    "\"{\\\"instructions\\\":\\\"Write.\\\",\\\"writingContext\\\":{}}\"}}\n");
    EXPECT_EQ(tool.logged("definition"), GeminiWritingAgent::agentDefinition().toUtf8());
    EXPECT_EQ(tool.logged("writing.json"), QByteArray());

    // An ERROR status surfaces as the adapter's own sentence, and the run folder is removed on
    // this path as well.
    tool.reply("{\"event\":\"result\",\"result\":{\"status\":\"ERROR\",\"response\":\"{}\"}}\n");
    EXPECT_EQ(failure(StudioChatAgent::gemini, writingTurn()),
              "Gemini couldn’t finish the writing request. Check your Antigravity sign-in and selected model.");
    EXPECT_TRUE(tool.leftRunFolders().isEmpty());
}

TEST_F(LocalAgentRunner, FailuresAreOneSentenceAndLeaveNoRunFolder)
{
    // A failed run names the model when one was chosen and gives general advice when none was. A
    // timeout of 0 ends the turn as a timeout and does not mean unlimited. Invalid UTF-8 in an
    // answer is refused, not repaired, unlike in the context sent to Gemini. The last three rows
    // are refused before any tool starts: Gemini for chat, an effort its model does not take, and
    // a model shaped like an option.
    const struct {
        StudioChatAgent agent;
        QByteArray mode;
        QByteArray reply;
        std::optional<QString> model;
        int timeoutSeconds;
        bool writing;
        QString error;
    } cases[] = {
        {StudioChatAgent::codex, "fail", "{}", "gpt-6-luna", 90, true,
         "Codex couldn’t complete the request with gpt-6-luna. Check that this model is available to your account on "
         "this computer, then try again."},
        {StudioChatAgent::claude, "fail", "{}", std::nullopt, 90, false,
         "Claude couldn’t complete the request. Try again, or use Test connection in Settings → AI agents."},
        {StudioChatAgent::codex, "hang", "", std::nullopt, 1, true, "Codex didn’t finish in time. Try again."},
        {StudioChatAgent::claude, "hang", "", std::nullopt, 0, false, "Claude didn’t finish in time. Try again."},
        {StudioChatAgent::claude, "stubborn", "", std::nullopt, 1, false, "Claude didn’t finish in time. Try again."},
        {StudioChatAgent::codex, "", " \n\t ", std::nullopt, 90, true, "Codex returned no reply. Check its sign-in and try again."},
        {StudioChatAgent::codex, "", "", std::nullopt, 90, false, "Codex returned no reply. Check its sign-in and try again."},
        {StudioChatAgent::codex, "", "{\"a\":\"\xff\"}", std::nullopt, 90, true,
         "Codex returned no reply. Check its sign-in and try again."},
        {StudioChatAgent::claude, "flood", "", std::nullopt, 90, false,
         "Claude returned no reply. Check its sign-in and try again."},
        {StudioChatAgent::gemini, "", "", std::nullopt, 90, false, "Gemini is available for writing in Settings."},
        {StudioChatAgent::gemini, "", "", QStringLiteral("gemini-4-argon-xhigh"), 90, true,
         "Select a current Gemini model in Settings."},
        {StudioChatAgent::codex, "", "", QStringLiteral("--profile=x"), 90, true, "Select a current Codex model in Settings."},
    };
    for (const auto& c : cases) {
        // A new fake for each row keeps ran() and the folder count free of earlier rows. It nests
        // inside the fixture's tool: it saves that tool's TMPDIR and puts it back when the row
        // ends.
        test::FakeAgentTool fresh;
        fresh.mode(c.mode);
        // With an empty reply no reply file is written at all, so such a row tests a missing
        // reply, not an empty file.
        if (!c.reply.isEmpty())
            fresh.reply(c.reply);
        AgentTurn turn = c.writing ? writingTurn() : chatTurn();
        turn.model = c.model;
        turn.timeoutSeconds = c.timeoutSeconds;
        EXPECT_EQ(errorOf([&] { test::await(reply(c.agent, turn, {}, fresh.install(c.agent))); }), c.error)
            << c.mode.toStdString() << " " << c.reply.toStdString();
        EXPECT_TRUE(fresh.leftRunFolders().isEmpty());
        // A child that ignored the termination request was killed and reaped.
        if (c.mode == "stubborn") {
            // Signal 0 sends nothing and only asks whether the process exists. A zombie still
            // exists, so failure here means the child was also reaped. A pid that was not logged
            // reads as 0, which addresses the caller's own process group and succeeds, so the
            // check cannot pass by accident.
            EXPECT_NE(::kill(fresh.loggedText("pid").toInt(), 0), 0);
        }
        // Refused before the start: nothing ran.
        if (c.error.startsWith("Select") || c.error.startsWith("Gemini is")) {
            EXPECT_FALSE(fresh.ran());
        }
    }
}

// Codex reports its progress on standard output; however much it writes, its answer is the file
// it leaves, and it is not stopped for talking.
TEST_F(LocalAgentRunner, ACodexThatPrintsMegabytesStillAnswersFromItsAnswerFile)
{
    tool.mode("chatty");
    tool.reply("The answer.");
    EXPECT_EQ(run(StudioChatAgent::codex, writingTurn()), "The answer.");
    EXPECT_TRUE(tool.leftRunFolders().isEmpty());
}

TEST_F(LocalAgentRunner, AMissingToolIsNamed)
{
    // A setup that finds no tool for any agent. The sentence differs by agent, because Gemini is
    // reached through the Antigravity CLI and its agy command.
    AgentRunSetup nothing;
    nothing.locate = [](StudioChatAgent) { return std::optional<QString>(); };
    EXPECT_EQ(errorOf([&] { test::await(reply(StudioChatAgent::claude, chatTurn(), {}, nothing)); }),
              "Install and sign in to Claude to start chatting.");
    EXPECT_EQ(errorOf([&] { test::await(reply(StudioChatAgent::gemini, writingTurn(), {}, nothing)); }),
              "Install Antigravity CLI on this computer, run agy to sign in with Google, then try again.");
    // One byte over the limit is the smallest size that must be refused. The tool is installed
    // here, so the refusal comes from the size and not from a missing tool.
    EXPECT_EQ(errorOf([&] {
                  test::await(reply(StudioChatAgent::codex, writingTurn(QByteArray(writingRequestLimit + 1, 'a')), {},
                                    tool.install(StudioChatAgent::codex)));
              }),
              "Shorten the writing brief or remove a reference.");
    EXPECT_FALSE(tool.ran());
}

TEST_F(LocalAgentRunner, ALongChatReplyEndsBetweenWordsWithAMarkAndAWritingAnswerComesBackWhole)
{
    const QString mark = "\n\n[The reply was longer than 16,000 characters; the rest was left out.]";
    // "é" as a letter and a combining accent: one character of two UTF-16 units.
    const QString word = QStringLiteral("harbe\u0301 ");
    // Each word with its space is 6 characters but 7 UTF-16 units, so 4,000 of them make 23,999
    // characters after trimming, well past the limit of 16,000.
    const QString answer = word.repeated(4'000).trimmed();
    tool.reply(answer.toUtf8());
    const QString chat = run(StudioChatAgent::codex, chatTurn());
    ASSERT_TRUE(chat.endsWith(mark));
    const QString kept = chat.chopped(mark.size());
    // The text kept must be followed by a space in the original, which rules out a cut inside a
    // word or between a letter and its accent.
    EXPECT_TRUE(answer.startsWith(kept + " ")) << "cut between words";
    // The limit covers the mark too. The lower bound shows that characters are counted: a cut at
    // 16,000 UTF-16 units would keep only about 13,700 characters.
    EXPECT_LE(unicodeText::graphemeCount(chat), 16'000);
    EXPECT_GT(unicodeText::graphemeCount(chat), 15'800);
    // Within the limit a reply comes back as it was.
    tool.reply(word.repeated(2'000).toUtf8());
    EXPECT_EQ(run(StudioChatAgent::codex, chatTurn()), word.repeated(2'000).trimmed());

    // A newsletter of 150,000 characters, past the chat limit yet within the body's, is read whole.
    const QString body = QString(150'000, u'b');
    // A writing answer is a JSON document, and a cut or an added mark would leave it unreadable,
    // so the bytes must come back unchanged.
    const QByteArray document = QJsonDocument(QJsonObject{{"title", "Harbour"}, {"body", body}}).toJson(QJsonDocument::Compact);
    tool.reply(document);
    EXPECT_EQ(run(StudioChatAgent::codex, writingTurn()).toUtf8(), document);
}

// The tool gets only what it needs of this process's environment (its sign-in needs the session
// bus, a display, proxies and certificate settings): never keys, tokens, agent-session markers,
// this program's own QUILLMERE_ settings, variables it does not know, or ones that make a program
// load other code.
TEST_F(LocalAgentRunner, TheToolGetsOnlyTheEnvironmentItNeeds)
{
    const QByteArray savedPath = qgetenv("PATH");
    // QUILLMERELIKE resembles the program's own prefix and HARBOUR_SECRET is a name nobody knows;
    // both must go, so passing has to be by known name and not by a list of bad ones.
    const QStringList removed{"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CODEX_APP_TOOLS_PIPE_PATH", "CODEX_APP_RUNTIME_CLI_PATH",
                              "ELECTRON_RUN_AS_NODE", "OPENAI_API_KEY", "ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN",
                              "CODEX_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY", "GOOGLE_APPLICATION_CREDENTIALS",
                              "BWS_ACCESS_TOKEN", "QUILLMERE_X_BEARER_TOKEN", "QUILLMERE_ENDPOINTS",
                              "GITHUB_TOKEN", "AWS_SECRET_ACCESS_KEY", "NODE_OPTIONS", "LD_PRELOAD", "BROWSER",
                              "QUILLMERELIKE", "HARBOUR_SECRET"};
    // QUILLMERE_NATIVE_WORKSPACE is the exception among the program's own settings: it passes, so
    // that the tool works on the same workspace.
    const QMap<QString, QString> kept{
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
        {"HTTPS_PROXY", "http://proxy.example:3128"},
        {"SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt"},
        {"DISPLAY", ":1"},
        {"WAYLAND_DISPLAY", "wayland-0"},
        {"QUILLMERE_NATIVE_WORKSPACE", "/home/w/Work"},
        {"LC_TIME", "en_GB.UTF-8"},
        {"XDG_CONFIG_HOME", "/home/w/.config"},
        {"CODEX_HOME", "/home/w/.codex"},
    };
    // Each value starts with "secret-", so the search of the whole log below finds a leak even if
    // the value turns up under another name.
    for (int index = 0; index < removed.size(); ++index)
        qputenv(removed[index].toUtf8().constData(), "secret-" + QByteArray::number(index));
    for (auto it = kept.begin(); it != kept.end(); ++it)
        qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
    // Mixes absolute folders with empty entries, a dot and a relative path. On Unix an empty PATH
    // entry means the current folder, just as the dot does.
    qputenv("PATH", "/usr/bin::.:relative/bin:/opt/tools/bin:");
    tool.reply("done");
    const QString answer = run(StudioChatAgent::codex, chatTurn());
    // The variables belong to the whole test process, so they are cleared before the checks. Left
    // in place, the workspace path would also change the env={} that the Codex command line test
    // expects.
    qputenv("PATH", savedPath);
    for (const QString& name : removed + kept.keys())
        qunsetenv(name.toUtf8().constData());
    EXPECT_EQ(answer, "done");

    const QMap<QString, QString> environment = tool.environment();
    // Four fixed folders come first, then the absolute inherited ones in their order. Repeats are
    // not removed, which is why /usr/bin appears twice.
    EXPECT_EQ(environment.value("PATH"), "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/bin:/opt/tools/bin");
    for (auto it = kept.begin(); it != kept.end(); ++it)
        EXPECT_EQ(environment.value(it.key()), it.value()) << it.key().toStdString();
    for (const QString& name : removed)
        EXPECT_FALSE(environment.contains(name)) << name.toStdString();
    const QByteArray logged = tool.logged("env");
    EXPECT_FALSE(logged.contains("secret")) << logged.toStdString();
    // The workspace path is also written into the settings of the server that Codex starts, not
    // just into the tool's own environment.
    EXPECT_TRUE(tool.argv()[12].contains("env={QUILLMERE_NATIVE_WORKSPACE=\"/home/w/Work\"}"));
}

TEST(AgentEnvironment, PathKeepsOnlyAbsoluteInheritedFolders)
{
    // An unset PATH, an empty one and one with only relative entries all end as the four fixed
    // folders, so the tool has a usable PATH in each case.
    const struct {
        std::optional<QString> inherited;
        QString path;
    } cases[] = {
        {std::nullopt, "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"},
        {"", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"},
        {":.::bin:./x", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"},
        {"/home/w/.local/bin:/usr/bin", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/home/w/.local/bin:/usr/bin"},
    };
    for (const auto& c : cases) {
        // A default QProcessEnvironment is empty, so nothing from the real test process can reach
        // the result.
        QProcessEnvironment inherited;
        inherited.insert("HOME", "/home/w");
        inherited.insert("ANTHROPIC_API_KEY", "k");
        if (c.inherited)
            inherited.insert("PATH", *c.inherited);
        const AgentEnvironment built = agentEnvironment(inherited);
        EXPECT_EQ(built.environment.value("PATH"), c.path);
        // The exact list of names shows that PATH is added even when it was not inherited and that
        // the key is dropped.
        EXPECT_EQ(built.environment.keys(), QStringList({"HOME", "PATH"}));
        // No workspace was set in the input, so there is no override to hand on.
        EXPECT_EQ(built.workspaceOverride, std::nullopt);
    }
}

TEST_F(LocalAgentRunner, CancellingEndsAChildThatIgnoresTerminationAndRemovesTheFolder)
{
    tool.mode("stubborn");
    CancellationToken cancellation;
    auto turn = reply(StudioChatAgent::codex, writingTurn(), cancellation, tool.install(StudioChatAgent::codex));
    // Waits until the child is really running. Cancelling sooner could end the turn before its
    // start, which is the separate case at the end. Reading cwd right after this relies on the
    // tool logging it no later than its pid.
    ASSERT_TRUE(test::waitUntil([&] { return !tool.loggedText("pid").isEmpty(); }, 10000));
    const pid_t pid = tool.loggedText("pid").toInt();
    const QString folder = tool.loggedText("cwd");
    ASSERT_TRUE(QFileInfo::exists(folder));
    // The child ignores the polite request to stop, so the turn can end only once it is killed
    // after the short grace period that install() sets.
    cancellation.cancel();
    EXPECT_EQ(errorOf([&] { test::await(std::move(turn)); }), "The agent run was cancelled.");
    // Killed and reaped: the process is gone, not a zombie.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));

    // Cancelled before the start: nothing runs.
    test::FakeAgentTool fresh;
    // Reuses the token cancelled above: it stays cancelled, so a new turn given the same token is
    // refused at once, although its tool is installed.
    EXPECT_EQ(errorOf([&] { test::await(reply(StudioChatAgent::claude, chatTurn(), cancellation, fresh.install(StudioChatAgent::claude))); }),
              "The agent run was cancelled.");
    EXPECT_FALSE(fresh.ran());
    EXPECT_TRUE(fresh.leftRunFolders().isEmpty());
}
