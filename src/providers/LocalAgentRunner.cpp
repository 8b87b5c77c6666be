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
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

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

namespace {

// A chat reply of at most 16,000 characters. A longer one ends at the last break between words
// within the limit, followed by a line that says the rest was left out.
QString chatReply(const QString& text)
{
    constexpr qsizetype replyCharacters = 16'000;
    if (unicodeText::graphemeCount(text) <= replyCharacters)
        return text;
    const QString mark = QStringLiteral("\n\n[The reply was longer than 16,000 characters; the rest was left out.]");
    QString kept = unicodeText::leadingCharacters(text, replyCharacters - mark.size());
    const qsizetype lastBreak = kept.lastIndexOf(QRegularExpression(QStringLiteral("\\s")));
    if (lastBreak > kept.size() / 2)
        kept.truncate(lastBreak);
    return kept.trimmed() + mark;
}

} // namespace

namespace studio_chat_agent {

namespace {

using namespace std::chrono_literals;

const QString runFolderPrefix = QStringLiteral("QuillmereAgent-");
const QString workspaceVariable = QStringLiteral("QUILLMERE_NATIVE_WORKSPACE");

// The install folders come first, so a folder of the inherited PATH cannot shadow them.
const QString fixedPath = QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");

// What the tool needs of this process's environment, and nothing else: who and where the writer
// is, their language, the session bus of the keyring and the display of a browser sign-in,
// proxies and certificate settings as the writer set them, and the tools' own configuration
// folders. Keys, tokens, the markers of a surrounding agent session, this program's own settings
// and anything that makes a program load or start other code (NODE_OPTIONS, LD_PRELOAD, BROWSER)
// never reach it.
const QStringList passedVariables{
    QStringLiteral("HOME"),
    QStringLiteral("USER"),
    QStringLiteral("LOGNAME"),
    QStringLiteral("LANG"),
    QStringLiteral("LANGUAGE"),
    QStringLiteral("TZ"),
    QStringLiteral("TMPDIR"),
    QStringLiteral("DISPLAY"),
    QStringLiteral("WAYLAND_DISPLAY"),
    QStringLiteral("XAUTHORITY"),
    QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
    QStringLiteral("XDG_RUNTIME_DIR"),
    QStringLiteral("XDG_CONFIG_HOME"),
    QStringLiteral("XDG_DATA_HOME"),
    QStringLiteral("XDG_CACHE_HOME"),
    QStringLiteral("XDG_STATE_HOME"),
    QStringLiteral("XDG_CONFIG_DIRS"),
    QStringLiteral("XDG_DATA_DIRS"),
    QStringLiteral("XDG_SESSION_TYPE"),
    QStringLiteral("XDG_CURRENT_DESKTOP"),
    QStringLiteral("HTTP_PROXY"),
    QStringLiteral("HTTPS_PROXY"),
    QStringLiteral("ALL_PROXY"),
    QStringLiteral("NO_PROXY"),
    QStringLiteral("http_proxy"),
    QStringLiteral("https_proxy"),
    QStringLiteral("all_proxy"),
    QStringLiteral("no_proxy"),
    QStringLiteral("SSL_CERT_FILE"),
    QStringLiteral("SSL_CERT_DIR"),
    QStringLiteral("NODE_EXTRA_CA_CERTS"),
    QStringLiteral("REQUESTS_CA_BUNDLE"),
    QStringLiteral("CURL_CA_BUNDLE"),
    QStringLiteral("CODEX_HOME"),
    QStringLiteral("CLAUDE_CONFIG_DIR"),
};

// The language settings pass by their prefix (LC_ALL, LC_CTYPE, …).
const QString localePrefix = QStringLiteral("LC_");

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

// Follows the tool's standard output file while the tool runs: each whole line is one JSON
// event, and the agent's messages among them make up the reply so far. Codex (`--json`) reports
// "item.completed" events whose item is an "agent_message" (older builds: a "msg" of type
// "agent_message", or "agent_message_delta" pieces); Claude Code (`stream-json`) reports
// "assistant" events with text blocks and ends with a "result" event, its final answer. Lines
// longer than the cap are skipped whole; nothing else of the file is kept.
class ReplyFollower {
public:
    static constexpr qsizetype lineLimit = 4 * 1024 * 1024;

    ReplyFollower(QString path, std::function<void(const QString&)> progress)
        : m_path(std::move(path))
        , m_progress(std::move(progress))
    {
    }
    ~ReplyFollower()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReplyFollower(const ReplyFollower&) = delete;
    ReplyFollower& operator=(const ReplyFollower&) = delete;

    // Reads what the tool wrote since the last call.
    void poll()
    {
        if (m_fd < 0) {
            m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            struct stat status {};
            if (m_fd >= 0 && (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode))) {
                ::close(m_fd);
                m_fd = -2;
            }
            if (m_fd < 0)
                return;
        }
        const QString before = shown();
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            take(QByteArrayView(buffer, count));
        }
        const QString now = shown();
        if (now != before && m_progress)
            m_progress(now);
    }
    // Claude Code's final answer, unless it reported an error; none before its result event.
    const std::optional<QString>& result() const { return m_result; }

private:
    void take(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            const qsizetype end = bytes.indexOf('\n');
            const QByteArrayView piece = end < 0 ? bytes : bytes.first(end);
            if (!m_skipping) {
                m_line.append(piece);
                if (m_line.size() > lineLimit) {
                    m_line.clear();
                    m_skipping = true;
                }
            }
            if (end < 0)
                return;
            if (!m_skipping)
                event(m_line);
            m_line.clear();
            m_skipping = false;
            bytes = bytes.sliced(end + 1);
        }
    }
    void event(const QByteArray& line)
    {
        const std::optional<QJsonObject> object = json::parseObject(line);
        if (!object)
            return;
        const QString type = object->value(QStringLiteral("type")).toString();
        const QJsonObject item = object->value(QStringLiteral("item")).toObject();
        const QJsonObject message = object->value(QStringLiteral("msg")).toObject();
        const QString messageType = message.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("item.completed") && item.value(QStringLiteral("type")).toString() == QLatin1String("agent_message")) {
            finish(item.value(QStringLiteral("text")).toString());
        } else if (messageType == QLatin1String("agent_message")) {
            finish(message.value(QStringLiteral("message")).toString());
        } else if (messageType == QLatin1String("agent_message_delta")) {
            m_current += message.value(QStringLiteral("delta")).toString();
        } else if (type == QLatin1String("assistant")) {
            QString text;
            for (const QJsonValue block : object->value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toArray()) {
                if (block.toObject().value(QStringLiteral("type")).toString() == QLatin1String("text"))
                    text += block.toObject().value(QStringLiteral("text")).toString();
            }
            finish(text);
        } else if (type == QLatin1String("result")) {
            const QJsonValue result = object->value(QStringLiteral("result"));
            if (object->value(QStringLiteral("is_error")) != QJsonValue(true) && result.isString())
                m_result = result.toString();
        }
    }
    void finish(const QString& text)
    {
        m_current.clear();
        if (!text.trimmed().isEmpty())
            m_messages << text.trimmed();
    }
    QString shown() const
    {
        QStringList parts = m_messages;
        if (!m_current.trimmed().isEmpty())
            parts << m_current.trimmed();
        return parts.join(QStringLiteral("\n\n"));
    }

    QString m_path;
    std::function<void(const QString&)> m_progress;
    int m_fd = -1;
    QByteArray m_line;
    bool m_skipping = false;
    QStringList m_messages;
    QString m_current;
    std::optional<QString> m_result;
};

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
        if (passedVariables.contains(name) || name.startsWith(localePrefix) || name == workspaceVariable)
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
    const bool streamed = !writing && bool(turn.progress);
    request.arguments = arguments(agent, server, answerPath, turn.model, turn.effort, turn.timeoutSeconds, streamed);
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
    // A streamed turn reads the output file as it grows, a few times a second.
    std::unique_ptr<ReplyFollower> follower;
    std::unique_ptr<QTimer> polling;
    if (streamed) {
        follower = std::make_unique<ReplyFollower>(outputPath, turn.progress);
        polling = std::make_unique<QTimer>();
        polling->setInterval(150);
        QObject::connect(polling.get(), &QTimer::timeout, [reader = follower.get()] { reader->poll(); });
        polling->start();
    }
    const ProcessResult result = co_await runner.run(request);
    if (polling)
        polling->stop();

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
    case StudioChatAgent::claude:
        if (follower) {
            follower->poll();
            text = follower->result();
        } else {
            text = claudeText(readAnswerFile(outputPath, answerByteLimit));
        }
        break;
    case StudioChatAgent::gemini: text = GeminiWritingAgent::response(readAnswerFile(outputPath, answerByteLimit)); break;
    }
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        throw WorkspaceError(noReply);
    // A writing answer is one JSON document that a cut would make unreadable: it comes back whole
    // (the read limit bounds it) and its fields meet their own limits where they are read.
    if (writing)
        co_return trimmed;
    co_return chatReply(trimmed);
}

} // namespace studio_chat_agent
} // namespace quillmere
