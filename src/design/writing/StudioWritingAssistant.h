#pragma once
// The panel beside an editor for asking the writing agent to revise: a request composer, two
// quick requests, the queue of requests and the agent's latest reply. Storing requests belongs
// to the caller's `submit` action.

#include "design/writing/StudioWritingComposer.h"
#include "design/writing/StudioWritingRequest.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillmere {

class StudioPlatformLabel;
class StudioRevisionRequestRow;

class StudioWritingAssistant final : public QWidget {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<void>(QString)>;

    explicit StudioWritingAssistant(QWidget* parent = nullptr);

    // The agent or provider key that applies requests ("claude", "codex", "gemini", ...).
    void setAgent(const QString& agent);
    void setRequests(const QList<StudioWritingRequest>& requests);
    // The agent's latest reply; a change clears the status line.
    void setReply(const std::optional<QString>& reply);
    void setError(const std::optional<QString>& error);
    void setSubmit(Submit submit);

    static QString agentTitle(const QString& agent);
    static QString agentIcon(const QString& agent);

    const StudioWritingComposer& composer() const { return m_composer; }
    QString headerTitle() const;
    QPlainTextEdit* promptField() const { return m_prompt; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* summarizeButton() const { return m_summarize; }
    QPushButton* tightenButton() const { return m_tighten; }
    QLabel* counterLabel() const { return m_counter; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* replyLabel() const { return m_reply; }
    QScrollArea* requestList() const { return m_list; }
    QList<StudioRevisionRequestRow*> rows() const { return m_rows; }

    // Sends a text as the composer's own request or as a quick request; finishes when `submit`
    // has answered and the panel shows the outcome.
    QCoro::Task<void> send(QString text, StudioWritingComposer::Origin origin);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showComposer();
    void fitPrompt();
    void fitList();
    void applyPalette();

    StudioWritingComposer m_composer;
    Submit m_submit;
    std::optional<QString> m_replyText;
    QString m_agent;

    StudioPlatformLabel* m_header;
    QLabel* m_note;
    QWidget* m_composerBox;
    QPlainTextEdit* m_prompt;
    QLabel* m_counter;
    QPushButton* m_cancel;
    QPushButton* m_send;
    QPushButton* m_add;
    QPushButton* m_summarize;
    QPushButton* m_tighten;
    QLabel* m_error;
    QLabel* m_status;
    QScrollArea* m_list;
    QVBoxLayout* m_listLayout;
    QList<StudioRevisionRequestRow*> m_rows;
    QLabel* m_reply;
    bool m_syncing = false;
};

} // namespace quillmere
