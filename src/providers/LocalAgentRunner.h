#pragma once
// Runs one turn of a local coding agent (Codex, Claude Code or Antigravity) as a child process:
// a private run folder as its working folder, the prompt on standard input, this program as its
// MCP server (a one-time writing mode or a chat mode limited to one project), this process's
// environment without keys and tokens, a time limit, and the answer read back within a size cap. Every way
// out of a turn ends the child (its whole process group) and removes the run folder; every
// failure is one sentence for the writer.

#include "base/CancellationToken.h"
#include "base/Error.h"
#include "providers/StudioChatAgent.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quillmere {

class ProcessRunner;

// A run that started but did not end well: "<agent> <detail>".
class StudioAgentFailure : public Error {
public:
    StudioAgentFailure(StudioChatAgent agent, QString detail);
    StudioChatAgent agent() const { return m_agent; }
    const QString& detail() const { return m_detail; }

private:
    StudioChatAgent m_agent;
    QString m_detail;
};

// The caller cancelled the turn; the child was ended and its folder removed.
class AgentRunCancelled : public Error {
public:
    AgentRunCancelled();
};

namespace studio_chat_agent {

// The most bytes of a writing request; the agent server reads no more either.
inline constexpr qsizetype writingRequestLimit = 1'048'576;
// The most bytes of the tool's answer that are read.
inline constexpr qsizetype answerByteLimit = 2'000'000;

struct AgentTurn {
    // The project a chat turn may read; unused for writing.
    QString project;
    // Standard input of Codex and Claude Code.
    QString prompt;
    // The writing request document; its presence makes this a writing turn.
    std::optional<QByteArray> writingContext;
    std::optional<QString> model;
    std::optional<QString> effort;
    int timeoutSeconds = 90;
    // A chat turn with this streams: it is called with the reply as far as the tool has reported
    // it, while the tool runs. The answer returned is still the tool's final one.
    std::function<void(const QString&)> progress;
};

// What a turn runs with. The defaults are the real ones; tests point them elsewhere.
struct AgentRunSetup {
    // Finds the tool; none: the agent's fixed install locations (executable()).
    std::function<std::optional<QString>(StudioChatAgent)> locate;
    // Runs the child; none: a LinuxProcessRunner of the turn's own.
    ProcessRunner* processes = nullptr;
    // Between the termination request and the kill.
    std::chrono::milliseconds killGrace{2000};
};

// The child's environment built from `inherited`, and the workspace the agent server must open.
struct AgentEnvironment {
    QProcessEnvironment environment;
    std::optional<QString> workspaceOverride;
};

// This process's environment less the keys and tokens a tool could pick up, the markers of a
// surrounding agent session and this program's own QUILLMERE_ settings (the workspace stays). PATH
// starts with the usual install folders and keeps only the inherited absolute folders: an empty
// element or "." would mean the run folder.
AgentEnvironment agentEnvironment(const QProcessEnvironment& inherited);

// The agent's answer, trimmed, never empty, at most 16,000 characters for a chat turn and 80,000
// for a writing turn. Throws WorkspaceError, StudioAgentFailure or AgentRunCancelled.
QCoro::Task<QString> reply(StudioChatAgent agent, AgentTurn turn, CancellationToken cancellation = {},
                           AgentRunSetup setup = {});

// Removes the run folders that runs of a killed process left behind; a live run's folder is locked
// and stays.
void removeAbandonedRunFolders();

} // namespace studio_chat_agent
} // namespace quillmere
