#pragma once
// One stored conversation of the "Ask my agent" chat: the writer's messages and the agent's
// replies about one project, oldest first. Entries are only ever appended. Its JSON form is the
// payload of its agent_chats row; its last-activity time orders the history and its first line
// names it there.

#include "providers/StudioChatAgent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillmere::agents {

// The writer ("You"), an agent ("Agent"), or a role another version of the app stored, kept as it
// was written (`Entry::otherRole`).
enum class AgentChatRole { you, agent, other };

struct StudioAgentConversation {
    struct Entry {
        QUuid id;
        QDateTime sentAt;
        AgentChatRole role = AgentChatRole::you;
        QString text;
        // Absent on the writer's entries; the agent that answered on the agent's.
        std::optional<StudioChatAgent> agent;
        // The stored role when it is neither "You" nor "Agent".
        QString otherRole;

        bool operator==(const Entry&) const = default;
    };

    QUuid id = QUuid::createUuid();
    QList<Entry> entries;

    // The last entry's time; the distant past (0001-01-01 UTC) without entries.
    QDateTime updatedAt() const;
    // The first line of the first entry, cut to 70 characters and "…"; "Untitled chat" without one.
    QString title() const;

    // The payload: ids in upper-case hyphenated form, times as seconds since 2001-01-01 UTC.
    QByteArray toJson() const;
    // Throws WorkspaceError when a key is missing, of the wrong type or names no agent.
    static StudioAgentConversation fromJson(const QByteArray& payload);

    bool operator==(const StudioAgentConversation&) const = default;
};

// "You", "Agent" or the other role, as stored and shown.
QString roleText(const StudioAgentConversation::Entry& entry);

// The longest title before it is cut, in characters a reader sees.
inline constexpr qsizetype conversationTitleLength = 70;

} // namespace quillmere::agents
