#include "providers/LocalAgentRunner.h"

#include "base/Json.h"
#include "base/Logging.h"
#include "base/UnicodeText.h"
#include "platform/process/ProcessRunner.h"
#include "workspace/WorkspaceError.h"
#include "providers/AgentCommandLine.h"
#include "providers/GeminiWritingAgent.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

StudioAgentFailure::StudioAgentFailure(StudioChatAgent agent, QString detail)
    : Error(studio_chat_agent::displayName(agent) + QLatin1Char(' ') + detail)
    , m_agent(agent)
    , m_detail(std::move(detail))
{
}

AgentRunCancelled::AgentRunCancelled()
    : Error(QStringLiteral("The agent run was cancelled."))
{
}

namespace studio_chat_agent {

namespace {

using namespace std::chrono_literals;

const QString runFolderPrefix = QStringLiteral("QuillmereAgent-");
const QString workspaceVariable = QStringLiteral("QUILLMERE_NATIVE_WORKSPACE");

// The install folders come first, so a folder of the inherited PATH cannot shadow them.
const QString fixedPath = QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");

// Keys, tokens and the markers of a surrounding agent session: none of them may reach the tool.
// Everything else passes, so the tool finds its sign-in (the session bus of the keyring, the
// display of a browser sign-in), proxies and certificate settings as the writer set them.
const QStringList removedVariables{
    QStringLiteral("CLAUDECODE"),
    QStringLiteral("CLAUDE_CODE_ENTRYPOINT"),
    QStringLiteral("CODEX_APP_TOOLS_PIPE_PATH"),
    QStringLiteral("CODEX_APP_RUNTIME_CLI_PATH"),
    QStringLiteral("ELECTRON_RUN_AS_NODE"),
    QStringLiteral("OPENAI_API_KEY"),
    QStringLiteral("ANTHROPIC_API_KEY"),
    QStringLiteral("ANTHROPIC_AUTH_TOKEN"),
    QStringLiteral("CODEX_API_KEY"),
    QStringLiteral("GEMINI_API_KEY"),
    QStringLiteral("GOOGLE_API_KEY"),
    QStringLiteral("GOOGLE_APPLICATION_CREDENTIALS"),
    QStringLiteral("BWS_ACCESS_TOKEN"),
};

// This program's own settings (endpoints, bearer tokens) stay with it; only the workspace passes.
const QString ownPrefix = QStringLiteral("QUILLMERE_");

// At most `limit` bytes of a regular file in the run folder, never through a link or from a
// device or pipe the tool might have put there. None when there is no such file.
QByteArray readAnswerFile(const QString& path, qsizetype limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes.resize(limit);
        qsizetype filled = 0;
        while (filled < limit) {
            const ssize_t count = ::read(fd, bytes.data() + filled, size_t(limit - filled));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            filled += count;
        }
        bytes.truncate(filled);
    }
    ::close(fd);
    return bytes;
}

// Claude Code's JSON result: "result" unless "is_error" is true.
std::optional<QString> claudeText(const QByteArray& output)
{
    const std::optional<QJsonObject> object = json::parseObject(output);
    if (!object || object->value(QStringLiteral("is_error")) == QJsonValue(true))
        return std::nullopt;
    const QJsonValue result = object->value(QStringLiteral("result"));
    if (!result.isString())
        return std::nullopt;
    return result.toString();
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString serverCommand()
{
    const QString path = QCoreApplication::applicationFilePath();
    if (!path.isEmpty())
        return path;
    return QCoreApplication::arguments().value(0);
}

} // namespace

AgentEnvironment agentEnvironment(const QProcessEnvironment& inherited)
{
    AgentEnvironment result;
    if (inherited.contains(workspaceVariable))
        result.workspaceOverride = inherited.value(workspaceVariable);

    QProcessEnvironment& environment = result.environment;
    for (const QString& name : inherited.keys()) {
        if (removedVariables.contains(name) || (name.startsWith(ownPrefix) && name != workspaceVariable))
            continue;
        environment.insert(name, inherited.value(name));
    }

    QStringList path{fixedPath};
    for (const QString& folder : inherited.value(QStringLiteral("PATH")).split(QLatin1Char(':'))) {
        if (folder.startsWith(QLatin1Char('/')))
            path << folder;
    }
    environment.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    return result;
}

void removeAbandonedRunFolders() { PrivateTemporaryFolder::removeAbandoned(runFolderPrefix); }

QCoro::Task<QString> reply(StudioChatAgent agent, AgentTurn turn, CancellationToken cancellation, AgentRunSetup setup)
{
    // Plain statements: GCC 12 mishandles conditional expressions of class type in coroutines.
    std::function<std::optional<QString>(StudioChatAgent)> locate = executable;
    if (setup.locate)
        locate = setup.locate;
    if (agent == StudioChatAgent::gemini && !locate(agent))
        throw WorkspaceError(QStringLiteral(
            "Install Antigravity CLI on this computer, run agy to sign in with Google, then try again."));
    const std::optional<QString> tool = locate(agent);
    if (!tool)
        throw WorkspaceError(QStringLiteral("Install and sign in to %1 to start chatting.").arg(displayName(agent)));
    const bool writing = turn.writingContext.has_value();
    if (writing && turn.writingContext->size() > writingRequestLimit)
        throw WorkspaceError(QStringLiteral("Shorten the writing brief or remove a reference."));

    // Folders of runs whose process was killed go first.
    removeAbandonedRunFolders();
    // Removed with this frame on every way out, after the child has been reaped.
    const PrivateTemporaryFolder folder(runFolderPrefix);
    if (!folder.isValid())
        throw WorkspaceError(QStringLiteral("Quillmere couldn’t create a private folder for the agent run."));

    QByteArray input;
    if (agent == StudioChatAgent::gemini) {
        if (!writing)
            throw WorkspaceError(QStringLiteral("Gemini is available for writing in Settings."));
        input = GeminiWritingAgent::input(*turn.writingContext, folder.path());
    } else {
        if (writing && !folder.writeFile(QStringLiteral("writing.json"), *turn.writingContext))
            throw WorkspaceError(QStringLiteral("Quillmere couldn’t write the writing request for %1.").arg(displayName(agent)));
        input = turn.prompt.toUtf8();
    }

    const AgentEnvironment environment = agentEnvironment(QProcessEnvironment::systemEnvironment());
    AgentServer server{serverCommand(), {}, environment.workspaceOverride};
    if (writing)
        server.parameters = QStringList{QStringLiteral("--mcp-write"), folder.filePath(QStringLiteral("writing.json"))};
    else
        server.parameters = QStringList{QStringLiteral("--mcp-chat"), turn.project};
    const QString answerPath = folder.filePath(QStringLiteral("answer"));
    // The tool writes into an existing empty file; only the answer's share of it is ever read, so
    // a tool that talks a lot (Codex reports its progress there) is not stopped for it.
    const QString outputPath = folder.filePath(QStringLiteral("stdout"));
    if (!folder.writeFile(QStringLiteral("stdout"), {}))
        throw WorkspaceError(QStringLiteral("Quillmere couldn’t prepare the output file for %1.").arg(displayName(agent)));

    ProcessRequest request;
    request.program = *tool;
    request.arguments = arguments(agent, server, answerPath, turn.model, turn.effort, turn.timeoutSeconds);
    request.workingDirectory = folder.path();
    request.environment = environment.environment;
    request.input = input;
    request.standardOutputFile = outputPath;
    // A limit of zero would mean none: the shortest limit still ends a child that keeps running.
    request.timeLimit = std::chrono::seconds(turn.timeoutSeconds);
    if (request.timeLimit <= 0ms)
        request.timeLimit = 1ms;
    request.killGrace = setup.killGrace;
    request.discardStandardError = true;
    // Nothing the agent starts (its own tool servers, say) outlives the run.
    request.supervised = true;
    request.cancellation = cancellation;

    if (cancellation.isCancelled())
        throw AgentRunCancelled();
    LinuxProcessRunner ownRunner;
    ProcessRunner& runner = setup.processes ? *setup.processes : ownRunner;
    const ProcessResult result = co_await runner.run(request);

    if (result.cancelled || cancellation.isCancelled())
        throw AgentRunCancelled();
    if (!result.started) {
        qCWarning(logWriting) << "the agent tool did not start:" << result.errorString;
        throw StudioAgentFailure(agent, QStringLiteral("couldn’t start. Check its installation, then try again."));
    }
    if (result.timedOut)
        throw StudioAgentFailure(agent, QStringLiteral("didn’t finish in time. Try again."));
    const QString noReply = QStringLiteral("%1 returned no reply. Check its sign-in and try again.").arg(displayName(agent));
    if (result.exitStatus != QProcess::NormalExit || result.exitCode != 0) {
        if (turn.model)
            throw StudioAgentFailure(agent, QStringLiteral("couldn’t complete the request with %1. Check that this model is "
                                                           "available to your account on this computer, then try again.")
                                                .arg(*turn.model));
        throw StudioAgentFailure(
            agent, QStringLiteral("couldn’t complete the request. Try again, or use Test connection in Settings → AI agents."));
    }

    std::optional<QString> text;
    switch (agent) {
    case StudioChatAgent::codex: text = strictUtf8(readAnswerFile(answerPath, answerByteLimit)); break;
    case StudioChatAgent::claude: text = claudeText(readAnswerFile(outputPath, answerByteLimit)); break;
    case StudioChatAgent::gemini: text = GeminiWritingAgent::response(readAnswerFile(outputPath, answerByteLimit)); break;
    }
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        throw WorkspaceError(noReply);
    co_return unicodeText::leadingCharacters(trimmed, writing ? 80'000 : 16'000);
}

} // namespace studio_chat_agent
} // namespace quillmere
