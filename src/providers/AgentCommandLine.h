#pragma once
// The argument vector of each local agent tool: its fixed options, the model and reasoning effort
// when given, and this program registered as the tool's only MCP server ("quillmere") with the
// server parameters the runner chose. Codex takes the server as a TOML override, Claude Code as
// inline JSON; Antigravity gets no server. Pure: it reads and writes nothing. A model or effort
// reaches the vector only when it is a listed id or a plain id, so none can pass for an option.

#include "providers/StudioChatAgent.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::studio_chat_agent {

// How the tool is to start this program as its MCP server.
struct AgentServer {
    // This program's absolute path.
    QString command;
    // "--mcp-write" and the request file, or "--mcp-chat" and a project.
    QStringList parameters;
    // The workspace folder the server must open, when not its default.
    std::optional<QString> workspaceOverride;
};

// The arguments after the tool's path. `output` is where Codex writes its last message. With
// `streamed`, Codex and Claude Code report their progress on standard output as JSON lines, one
// event a line, so a reply can be shown as it comes. Throws WorkspaceError for a model or effort
// that is not a plain id, and Antigravity's own refusal.
QStringList arguments(StudioChatAgent agent, const AgentServer& server, const QString& output,
                      const std::optional<QString>& model, const std::optional<QString>& effort,
                      int timeoutSeconds, bool streamed = false);

// A model or effort id that may go on a command line: a letter or digit, then letters, digits and
// "._:-", at most 100 characters.
bool isPlainID(const QString& value);

// The inside of a TOML basic string: controls as \uXXXX, quotes and backslashes escaped.
QString tomlString(const QString& text);

} // namespace quillmere::studio_chat_agent
