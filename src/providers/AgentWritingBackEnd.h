#pragma once
// The writing back end of a local agent: which model the agent writes with (a per-agent setting
// checked against its list), the one-time writing request document the agent fetches from this
// program's MCP server, the reading of its answer as one JSON object, and the WritingModel whose
// text operations run the agent. Every request re-reads the workspace and requires agent access;
// images come from the cloud image operation handed in, never from the agent.

#include "providers/ContentStudio.h"
#include "providers/LocalAgentRunner.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::studio_chat_agent {

using ImageOperation = std::function<QCoro::Task<GeneratedImage>(QString prompt, CancellationToken)>;

// Each writing turn's time limit.
inline constexpr int writingTimeoutSeconds = 90;

// "studioWritingModel." and the agent's raw value.
QString modelPreferenceKey(StudioChatAgent agent);
// The stored model when it is one of the agent's; else Gemini's default, and none for the others.
std::optional<QString> preferredWritingModel(StudioChatAgent agent, const QJsonObject& settings);
// The agent's name, with " · " and the model's name when the model is one of the agent's.
QString writingModelName(StudioChatAgent agent, const std::optional<QString>& model);

// What Codex and Claude Code read on standard input for a writing turn.
QString writingPrompt();
// {"instructions", "writingContext"} as compact JSON; throws "Shorten the writing brief or remove a
// reference." past 1,048,576 bytes.
QByteArray writingContext(const QString& instructions, const QJsonObject& input);
// The answer as one JSON object, a surrounding Markdown code fence removed; throws "The agent didn’t
// return a readable draft. Try generating it again." for anything else.
QJsonObject writingObject(const QString& answer);

// The back end writing with `agent`: `selectedModel` when given (unchecked against the list), else
// the stored choice. `image` and `imageProvider` come from the cloud providers. A council seat
// passes its effort and its longer time limit.
WritingModel writingModel(Workspace& workspace, StudioChatAgent agent, std::optional<QString> selectedModel,
                          ImageOperation image, QString imageProvider, AgentRunSetup setup = {},
                          std::optional<QString> effort = std::nullopt, int timeoutSeconds = writingTimeoutSeconds);

} // namespace quillmere::studio_chat_agent
