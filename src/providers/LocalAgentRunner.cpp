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

const QString workspaceVariable = QStringLiteral("QUILLMERE_NATIVE_WORKSPACE");

// The install folders come first, so a folder of the inherited PATH cannot shadow them.
const QString fixedPath = QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");

// What the tools and the agent server need to find their sign-in, settings and the workspace.
const QStringList passedVariables{
    QStringLiteral("HOME"),          QStringLiteral("USER"),           QStringLiteral("LOGNAME"),
    QStringLiteral("TMPDIR"),        QStringLiteral("LANG"),           QStringLiteral("LC_ALL"),
    QStringLiteral("LC_CTYPE"),      QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME"),
    QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("XDG_STATE_HOME"),
};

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
    for (const QString& name : passedVariables) {
        if (inherited.contains(name))
            environment.insert(name, inherited.value(name));
    }
    if (result.workspaceOverride)
        environment.insert(workspaceVariable, *result.workspaceOverride);

    QStringList path{fixedPath};
    for (const QString& folder : inherited.value(QStringLiteral("PATH")).split(QLatin1Char(':'))) {
        if (folder.startsWith(QLatin1Char('/')))
            path << folder;
    }
    environment.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    return result;
}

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

    // Removed with this frame on every way out, after the child has been reaped.
    const PrivateTemporaryFolder folder(QStringLiteral("QuillmereAgent-"));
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

    ProcessRequest request;
    request.program = *tool;
    request.arguments = arguments(agent, server, answerPath, turn.model, turn.effort, turn.timeoutSeconds);
    request.workingDirectory = folder.path();
    request.environment = environment.environment;
    request.input = input;
    request.outputLimit = answerByteLimit;
    // A limit of zero would mean none: the shortest limit still ends a child that keeps running.
    request.timeLimit = std::chrono::seconds(turn.timeoutSeconds);
    if (request.timeLimit <= 0ms)
        request.timeLimit = 1ms;
    request.killGrace = setup.killGrace;
    request.discardStandardError = true;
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
    // Past the cap the tool was stopped; what it had written so far is no whole answer.
    if (result.outputLimitReached)
        throw WorkspaceError(noReply);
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
    case StudioChatAgent::claude: text = claudeText(result.standardOutput); break;
    case StudioChatAgent::gemini: text = GeminiWritingAgent::response(result.standardOutput); break;
    }
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        throw WorkspaceError(noReply);
    co_return unicodeText::leadingCharacters(trimmed, writing ? 80'000 : 16'000);
}

} // namespace studio_chat_agent
} // namespace quillmere
