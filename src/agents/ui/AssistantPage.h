#pragma once
// The "Ask Quillmere" panel of the on-device assistant. It covers the page until Back or any move.
// The writer types one request; the on-device model turns it into one workspace action, carried out
// by the workspace's assistant executor, or into a suggested plan applied through the plan save.
// Conversations are kept in the workspace and chosen from the History menu. Without an on-device
// model it says how to make one available, and Send stays off.

#include "pages/PageFrame.h"

#include <QUuid>

#include <memory>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QVBoxLayout;

namespace quillmere {

class Navigator;
class PageRegistry;
class StudioButton;
class StudioScrollView;

namespace providers {
class OnDeviceModel;
}

namespace agents {

struct AssistantEntry;
class QuillmereAssistantChat;

class AssistantPage final : public PageFrame {
    Q_OBJECT
public:
    explicit AssistantPage(Navigator& navigator, QWidget* parent = nullptr);
    ~AssistantPage() override;
    // Registers the panel and the on-device model's group of the "AI models" settings.
    static void registerIn(PageRegistry& registry);

    QuillmereAssistantChat& chat() const { return *m_chat; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void scheduleConversation();
    void rebuildConversation();
    QWidget* card(const AssistantEntry& entry);
    void fillHistoryMenu();
    void askToDelete(bool all);
    void send();
    void fitInput();
    void openItem(const QString& id);

    Navigator& m_navigator;
    std::unique_ptr<providers::OnDeviceModel> m_model;
    QuillmereAssistantChat* m_chat = nullptr;
    StudioButton* m_history = nullptr;
    QMenu* m_historyMenu = nullptr;
    StudioButton* m_newChat = nullptr;
    StudioScrollView* m_scroll = nullptr;
    QVBoxLayout* m_cards = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_working = nullptr;
    QLabel* m_unavailable = nullptr;
    QLabel* m_message = nullptr;
    QPlainTextEdit* m_input = nullptr;
    StudioButton* m_send = nullptr;
    StudioButton* m_cancel = nullptr;
    bool m_conversationPending = false;
    bool m_followEnd = false;
    qsizetype m_shownEntries = -1;
    QUuid m_shownConversation;
};

} // namespace agents
} // namespace quillmere
