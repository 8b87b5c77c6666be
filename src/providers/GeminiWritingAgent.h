#pragma once
// What is particular to Antigravity, the agent shown as Gemini: which models and reasoning efforts
// it accepts, the agent definition it runs as (no tools, no servers, no commands), the one-line
// stream-json message that carries the writing request, its command line, and the reading of its
// stream-json output. It holds no state.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::GeminiWritingAgent {

// Used when no model is chosen.
inline constexpr char16_t defaultModel[] = u"gemini-4-carbon-high";

// "low", "medium", "high", and "xhigh" for the Neon and Hydrogen models.
QStringList supportedEfforts(const QString& model);
// The model with its effort word replaced by `effort` when the model accepts that effort;
// otherwise the model unchanged.
std::optional<QString> variant(const std::optional<QString>& model, const std::optional<QString>& effort);
// One of the known models, ending in an effort that it accepts.
bool isSupported(const QString& model);

// The agent definition file's text.
QString agentDefinition();
// Writes the agent definition to .agents/agents/quillmere-writer.md inside `workingDirectory` and
// returns the standard input that carries `context` (invalid UTF-8 replaced). Throws WorkspaceError
// when the folder or file cannot be written.
QByteArray input(const QByteArray& context, const QString& workingDirectory);
// The 14 arguments after the tool's path. Throws "Select a current Gemini model in Settings."
// for a model it does not accept, so a chosen id never reaches the command line unchecked.
QStringList arguments(const std::optional<QString>& model, int timeoutSeconds);
// The response of the result event on the last non-empty line; throws "Gemini couldn’t finish the
// writing request. Check your Antigravity sign-in and selected model." for anything else.
QString response(const QByteArray& output);

} // namespace quillmere::GeminiWritingAgent
