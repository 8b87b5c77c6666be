#pragma once
// The model behind the "Ask my agent" panel: the message being typed, the conversations of one
// project (most recently active first), the open one, the reply in progress and the last error.
// It sends one message at a time to a local coding agent with the recent turns of the open
// conversation, and stores the writer's message before the agent is asked and the agent's reply
// once it is in, each in a transaction of its own, so other processes see the question while the
// agent works. Before the writer's message is stored it re-reads agent access and the project
// from the database: a chat never starts an agent after access was turned off or the project went.
// Every failure ends in `error`; a stopped reply ends in "Stopped.".

#include "agents/StudioAgentConversation.h"
#include "base/CancellationToken.h"
#include "base/WallClock.h"
#include "providers/LocalAgentRunner.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class WorkspaceDatabase;
}

namespace quillmere::agents {

// One agent turn as the chat asks for it.
struct AgentChatTurn {
    StudioChatAgent agent = StudioChatAgent::codex;
    // The project's id: the only project the agent's tools may read.
    QString project;
    QString prompt;
    CancellationToken cancellation;
    // Called with the reply as far as it has come, while it comes.
    std::function<void(const QString&)> partial;
};

class StudioAgentChat final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StudioAgentChat)
public:
    // Answers with the agent's reply, or throws an error of one sentence; throws AgentRunCancelled
    // once the turn's token is cancelled, with the agent ended.
    using Reply = std::function<QCoro::Task<QString>(AgentChatTurn)>;

    // The most UTF-16 code units of one message, and the most earlier turns sent with it.
    static constexpr qsizetype messageLimit = 4000;
    static constexpr qsizetype historyTurns = 16;
    static constexpr qsizetype recentPromptCount = 5;
    // The instructions the prompt opens with.
    static const QString instructions;

    explicit StudioAgentChat(Reply reply, std::shared_ptr<const WallClock> clock = nullptr, QObject* parent = nullptr);
    ~StudioAgentChat() override;

    // The local agent run as a child process: 90 seconds at most, reading only the project.
    static Reply agentReply(studio_chat_agent::AgentRunSetup setup = {});

    // --- observed state (changed() after any change) ----------------------------------------
    const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    const QList<StudioAgentConversation>& history() const { return m_history; }
    bool hasSavedChats() const { return m_hasSavedChats; }
    const std::optional<QUuid>& currentID() const { return m_currentID; }
    bool isReplying() const { return m_replying; }
    const std::optional<QString>& error() const { return m_error; }
    // The reply as far as it has come while the agent works; empty otherwise.
    const QString& partialReply() const { return m_partial; }

    // --- bound by the panel -------------------------------------------------------------------
    void bind(std::shared_ptr<WorkspaceDatabase> database, const QString& projectID);
    const QString& projectID() const { return m_projectID; }

    // --- derived ------------------------------------------------------------------------------
    QList<StudioAgentConversation::Entry> entries() const;
    bool canSend() const;
    // Up to five earlier messages of the writer, newest use first, each once.
    QStringList recentPrompts() const;

    // --- operations (failures end in error()) ---------------------------------------------------
    // Re-reads the history; false with error() set when the database failed.
    bool refreshHistory();
    void open(const std::optional<QUuid>& id);
    // One conversation of the project, or with none every conversation of the workspace.
    void remove(const std::optional<QUuid>& id);
    // Sends `text`, or the input field's message when none is given, about `project`.
    void send(const std::optional<QString>& text, StudioChatAgent agent, const WorkspaceRecord& project);
    // Stops the reply in progress; it ends in "Stopped.".
    void stop();

Q_SIGNALS:
    void changed();
    // The reply in progress ended, however it ended.
    void replyEnded();

private:
    // Throws on a database failure; says a conversation it could not read in `error`.
    void refresh();
    QCoro::Task<void> runReply(AgentChatTurn turn, QUuid conversationID, std::shared_ptr<WorkspaceDatabase> database,
                               QString projectID);
    void setError(std::optional<QString> error);
    QDateTime now() const;

    Reply m_reply;
    std::shared_ptr<const WallClock> m_clock;
    std::shared_ptr<WorkspaceDatabase> m_database;
    QString m_projectID;

    QString m_message;
    QList<StudioAgentConversation> m_history;
    bool m_hasSavedChats = false;
    std::optional<QUuid> m_currentID;
    bool m_replying = false;
    CancellationToken m_cancellation;
    std::optional<QString> m_error;
    QString m_partial;
    // Said when a refresh left out conversations it could not read.
    std::optional<QString> m_unreadable;
};

} // namespace quillmere::agents
