/*
 * Builds the argument list for starting a local agent tool. arguments() picks the tool's branch;
 * for Codex and Claude Code it first has requirePlain() refuse an unusable model or effort, then a
 * builder describes the MCP server in that tool's own syntax, TOML or JSON. The third branch hands
 * model, effort and timeout to GeminiWritingAgent. Nothing is kept between calls, and the order of
 * the list matters, since an option's value must directly follow it.
 */
#include "providers/AgentCommandLine.h"

#include "base/Json.h"
#include "base/UnicodeText.h"
#include "workspace/WorkspaceError.h"
#include "providers/GeminiWritingAgent.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace quillmere::studio_chat_agent {

namespace {

QString quoted(const QString& text) { return QLatin1Char('"') + tomlString(text) + QLatin1Char('"'); }

// A listed model passes even when it isn't a plain id, while an effort must always be plain. An
// absent value passes, but a present, empty effort is refused because isPlainID() needs at least
// one character.
void requirePlain(StudioChatAgent agent, const std::optional<QString>& model, const std::optional<QString>& effort)
{
    if (model && !modelIDs(agent).contains(*model) && !isPlainID(*model))
        throw WorkspaceError(QStringLiteral("Select a current %1 model in Settings.").arg(displayName(agent)));
    if (effort && !isPlainID(*effort))
        throw WorkspaceError(
            QStringLiteral("Select a supported reasoning effort for %1 in Settings.").arg(displayName(agent)));
}

QStringList codexArguments(const AgentServer& server, const QString& output, const std::optional<QString>& model,
                           const std::optional<QString>& effort, bool streamed)
{
    QStringList parameters;
    for (const QString& parameter : server.parameters)
        parameters << quoted(parameter);
    QString environment;
    if (server.workspaceOverride)
        environment = QStringLiteral("QUILLMERE_NATIVE_WORKSPACE=") + quoted(*server.workspaceOverride);
    // The server is written as one inline table, its strings escaped by quoted(). Parameters
    // --mcp-chat and p1 give args=["--mcp-chat","p1"], and without a workspace override env stays
    // {}.
    const QString override = QStringLiteral("mcp_servers.quillmere={command=") + quoted(server.command)
        + QStringLiteral(",args=[") + parameters.join(QLatin1Char(',')) + QStringLiteral("],env={") + environment
        + QStringLiteral("},enabled=true,required=true}");

    QStringList vector{QStringLiteral("-a"), QStringLiteral("never"), QStringLiteral("exec")};
    if (model)
        vector << QStringLiteral("--model") << *model;
    if (effort)
        vector << QStringLiteral("-c") << QStringLiteral("model_reasoning_effort=") + quoted(*effort);
    vector << QStringLiteral("--ignore-user-config") << QStringLiteral("--ignore-rules") << QStringLiteral("--ephemeral")
           << QStringLiteral("--sandbox") << QStringLiteral("read-only") << QStringLiteral("--skip-git-repo-check")
           << QStringLiteral("-c") << QStringLiteral("web_search=\"disabled\"") << QStringLiteral("-c") << override;
    for (const char* feature : {"shell_tool", "apps", "plugins", "hooks", "multi_agent"})
        vector << QStringLiteral("--disable") << QString::fromLatin1(feature);
    if (streamed)
        vector << QStringLiteral("--json");
    // The closing dash makes Codex read its prompt from standard input, so the prompt isn't among
    // the arguments.
    vector << QStringLiteral("--output-last-message") << output << QStringLiteral("-");
    return vector;
}

QStringList claudeArguments(const AgentServer& server, const std::optional<QString>& model,
                            const std::optional<QString>& effort, bool streamed)
{
    QJsonObject environment;
    if (server.workspaceOverride)
        environment.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), *server.workspaceOverride);
    const QJsonObject quillmere{{QStringLiteral("type"), QStringLiteral("stdio")},
                                {QStringLiteral("command"), server.command},
                                {QStringLiteral("args"), QJsonArray::fromStringList(server.parameters)},
                                {QStringLiteral("env"), environment}};
    // The name quillmere under mcpServers is also the middle part of the mcp__quillmere__* pattern
    // below; renaming one without the other would leave the server's tools outside the allowed
    // list.
    const QJsonObject configuration{
        {QStringLiteral("mcpServers"), QJsonObject{{QStringLiteral("quillmere"), quillmere}}}};

    QStringList vector{QStringLiteral("--print"), QStringLiteral("--restricted"), QStringLiteral("--setting-sources"),
                       QString(), QStringLiteral("--tools"), QString(), QStringLiteral("--strict-mcp-config"),
                       QStringLiteral("--mcp-config"), QString::fromUtf8(json::write(configuration)),
                       QStringLiteral("--allowedTools"), QStringLiteral("mcp__quillmere__*"),
                       QStringLiteral("--no-session-persistence"), QStringLiteral("--output-format"),
                       streamed ? QStringLiteral("stream-json") : QStringLiteral("json")};
    // Claude Code prints stream events in print mode only when verbose.
    if (streamed)
        vector << QStringLiteral("--verbose");
    if (model)
        vector << QStringLiteral("--model") << *model;
    if (effort)
        vector << QStringLiteral("--effort") << *effort;
    return vector;
}

} // namespace

bool isPlainID(const QString& value)
{
    // The pattern is tied to the whole string by \A and \z; a $ would also match before a final
    // line break and let "high" plus a newline through. One first character and up to 99 more make
    // the limit of 100, and --model fails on its leading dash.
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9._:-]{0,99}\\z"));
    return plain.match(value).hasMatch();
}

QString tomlString(const QString& text)
{
    QString written;
    for (const char32_t scalar : unicodeText::wellFormed(text).toUcs4()) {
        if (scalar < 0x20 || scalar == 0x7F)
            written += QLatin1String("\\u") + QString::number(uint(scalar), 16).rightJustified(4, QLatin1Char('0')).toUpper();
        else if (scalar == U'"')
            written += QLatin1String("\\\"");
        else if (scalar == U'\\')
            written += QLatin1String("\\\\");
        else
            written += QString::fromUcs4(&scalar, 1);
    }
    return written;
}

QStringList arguments(StudioChatAgent agent, const AgentServer& server, const QString& output,
                      const std::optional<QString>& model, const std::optional<QString>& effort,
                      int timeoutSeconds, bool streamed)
{
    // Only the Codex case uses output and only the last case uses timeoutSeconds; that last case
    // also leaves server and streamed unused.
    switch (agent) {
    case StudioChatAgent::codex:
        requirePlain(agent, model, effort);
        return codexArguments(server, output, model, effort, streamed);
    case StudioChatAgent::claude:
        requirePlain(agent, model, effort);
        return claudeArguments(server, model, effort, streamed);
    case StudioChatAgent::gemini:
        return GeminiWritingAgent::arguments(GeminiWritingAgent::variant(model, effort), timeoutSeconds);
    }
    // Reached only by a value that matches none of the cases; the caller then gets an empty list,
    // not an error.
    return {};
}

} // namespace quillmere::studio_chat_agent
