#pragma once
// The "Ask my agent" panel: the writer picks a local coding agent, asks it about the selected
// project, reads the answers as they come, reuses suggested and recent prompts, and browses or
// deletes saved conversations. It drives the window's StudioAgentChat (AgentChatState), binding it
// to the workspace's database and selected project whenever it is shown; closing it stops a
// reply in progress. Everything is reachable from the keyboard: Tab walks the controls, Ctrl+Return
// sends, Escape closes.

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QVBoxLayout;

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
class StudioChoicePicker;
class StudioScrollView;
enum class StudioChatAgent;
} // namespace quillmere

namespace quillmere::agents {

class AgentChatConversationView;
class AgentChatState;
class StudioAgentChat;
class StudioAgentLabel;

class AgentChatSheet final : public QWidget {
    Q_OBJECT
public:
    explicit AgentChatSheet(Navigator& navigator, QWidget* parent = nullptr);
    ~AgentChatSheet() override;
    static void registerIn(PageRegistry& registry);

    StudioAgentChat& chat() const;
    // Whether asking is possible now: access on and verified, no reply running, a project, a
    // database and the chosen agent's program installed.
    bool canAsk() const;
    StudioChatAgent agent() const;

    QPlainTextEdit* input() const { return m_input; }
    StudioButton* sendButton() const { return m_send; }
    StudioButton* stopButton() const { return m_stop; }
    StudioButton* historyButton() const { return m_history; }
    StudioButton* recentButton() const { return m_recent; }
    StudioButton* newChatButton() const { return m_newChat; }
    AgentChatConversationView* conversation() const { return m_conversation; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void bindChat();
    void scheduleRefresh();
    void refresh();
    void ask(const std::optional<QString>& text);
    void fillHistoryMenu();
    void fillRecentMenu();
    void confirmDeletion(const std::optional<QUuid>& target);
    QWidget* promptGroup(const QString& title, const QStringList& prompts, const QString& name);

    Navigator& m_navigator;
    AgentChatState& m_state;
    QPointer<StudioAgentChat> m_chat;
    bool m_refreshQueued = false;
    int m_shownEntries = -1;
    std::optional<QString> m_shownError;
    QString m_shownConversation;

    StudioChoicePicker* m_picker = nullptr;
    QLabel* m_project = nullptr;
    StudioButton* m_recent = nullptr;
    QMenu* m_recentMenu = nullptr;
    StudioButton* m_history = nullptr;
    QMenu* m_historyMenu = nullptr;
    StudioButton* m_newChat = nullptr;
    StudioScrollView* m_emptyState = nullptr;
    QVBoxLayout* m_emptyLayout = nullptr;
    QWidget* m_emptyGroups = nullptr;
    QStringList m_shownRecent;
    bool m_shownCanAsk = false;
    AgentChatConversationView* m_conversation = nullptr;
    QWidget* m_waiting = nullptr;
    StudioAgentLabel* m_error = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_status = nullptr;
    StudioButton* m_openSettings = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QLabel* m_note = nullptr;
    StudioButton* m_send = nullptr;
    StudioButton* m_stop = nullptr;
};

} // namespace quillmere::agents
