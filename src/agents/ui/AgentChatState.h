#pragma once
// The window's agent chat: one StudioAgentChat for the selected project, made afresh whenever the
// selected project changes. A chat replaced while its agent still answers lives on until the reply
// is stored in its own conversation. The words typed into the chat box are unsaved writing: the
// window's guard asks about them before the program quits or another project is chosen.

#include "agents/AgentChatSession.h"
#include "pages/PageState.h"

#include <QPointer>

namespace quillmere {
class Navigator;
class PageRegistry;
class RecoveryKeeper;
} // namespace quillmere

namespace quillmere::agents {

// The recovery copies' editor kind of the chat box.
inline constexpr QLatin1StringView chatRecoveryEditor{"agentChat"};

class AgentChatState final : public PageState {
    Q_OBJECT
public:
    explicit AgentChatState(Navigator& navigator);
    ~AgentChatState() override;

    StudioAgentChat& chat() const { return *m_chat; }

Q_SIGNALS:
    // chat() is another model now (the selected project changed).
    void chatReplaced();

private:
    void replace();

    Navigator& m_navigator;
    QPointer<StudioAgentChat> m_chat;
    RecoveryKeeper* m_keeper = nullptr;
};

} // namespace quillmere::agents
