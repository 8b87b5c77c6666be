#include "agents/ui/AgentChatState.h"

#include "pages/Navigator.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "workspace/Workspace.h"

namespace quillmere::agents {

AgentChatState::AgentChatState(Navigator& navigator)
    : m_navigator(navigator)
{
    replace();
    connect(&navigator.workspace(), &Workspace::projectIDChanged, this, &AgentChatState::replace);
}

AgentChatState::~AgentChatState()
{
    // A reply still running ends with its model: the agent is stopped.
    if (m_chat)
        m_chat->stop();
}

void AgentChatState::replace()
{
    if (m_chat) {
        // A model still waiting for its reply stores it first, then goes.
        StudioAgentChat* old = m_chat;
        if (old->isReplying())
            connect(old, &StudioAgentChat::replyEnded, old, &QObject::deleteLater);
        else
            old->deleteLater();
    }
    delete m_keeper;
    m_keeper = nullptr;

    m_chat = new StudioAgentChat(StudioAgentChat::agentReply(), m_navigator.services().wallClock(), this);

    // The chat box's words, per project, for the unsaved-writing guard.
    const QPointer<StudioAgentChat> chat = m_chat;
    m_keeper = new RecoveryKeeper(
        &m_navigator.services().recoveryCopies(), QString(chatRecoveryEditor), m_navigator.workspace().projectID(),
        [chat]() -> std::optional<QJsonObject> {
            if (!chat || chat->message().trimmed().isEmpty())
                return std::nullopt;
            return QJsonObject{{QStringLiteral("message"), chat->message()}};
        },
        this, QStringLiteral("This chat message"));
    QString last;
    connect(m_chat, &StudioAgentChat::changed, m_keeper, [this, last]() mutable {
        if (m_chat->message() == last)
            return;
        last = m_chat->message();
        m_keeper->edited();
    });
    // Words left in this project's chat box, when the program last ended or before another project
    // was chosen, come back into it, still unsent and still unsaved.
    RecoveryCopies& copies = m_navigator.services().recoveryCopies();
    if (const std::optional<RecoveryCopy> kept = copies.find(QString(chatRecoveryEditor), m_navigator.workspace().projectID())) {
        const QString words = kept->content.value(QStringLiteral("message")).toString();
        if (!words.trimmed().isEmpty())
            m_chat->setMessage(words);
    }
    Q_EMIT chatReplaced();
}

} // namespace quillmere::agents
