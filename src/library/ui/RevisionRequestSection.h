#pragma once
// The revision requests of one item in the post preview: the heading, a composer for a new
// request while the item takes them and a writer is there, and one row per stored request with
// its state. A sent request is stored on the item at once; the revision run that carries it out
// is started by whoever listens to requestSent.

#include "workspace/WorkspaceRecord.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace quillmere {
class Preferences;
class StudioButton;
class Workspace;
} // namespace quillmere

namespace quillmere::library {

class RevisionRequestSection final : public QWidget {
    Q_OBJECT

public:
    // `preferences` (optional) counts completed writing steps for the community prompts.
    RevisionRequestSection(Workspace& workspace, Preferences* preferences, QWidget* parent = nullptr);

    void setRecord(const WorkspaceRecord& record);
    // Whether a verified writing agent is connected; asked on every refresh.
    void setAgentConnected(std::function<bool()> connected);
    // Re-reads the item and the settings.
    void refresh();

    // The item as stored now, else the copy the pane was given.
    WorkspaceRecord current() const;
    bool isComposing() const { return m_composing; }
    QString composedText() const;
    void setComposedText(const QString& text);

    StudioButton* addButton() const { return m_add; }
    QPlainTextEdit* field() const { return m_field; }
    StudioButton* cancelButton() const { return m_cancel; }
    StudioButton* sendButton() const { return m_send; }
    QLabel* hintLabel() const { return m_hint; }
    QList<QWidget*> rows() const { return m_rows; }

    // Stores the composed request; failures go to the workspace's error.
    void send();

Q_SIGNALS:
    void requestSent(const WorkspaceRecord& record);

private:
    void updateControls();
    // Shows the item as current() gives it.
    void showItem();
    // The item as stored now, looked up in the workspace's records.
    std::optional<WorkspaceRecord> stored() const;

    Workspace& m_workspace;
    Preferences* m_preferences;
    std::function<bool()> m_agentConnected;
    WorkspaceRecord m_record;
    // The stored copy of the item, kept up to date from each announced change that reaches it.
    std::optional<WorkspaceRecord> m_stored;
    bool m_composing = false;
    StudioButton* m_add;
    QWidget* m_composer;
    QPlainTextEdit* m_field;
    StudioButton* m_cancel;
    StudioButton* m_send;
    QLabel* m_hint;
    QVBoxLayout* m_rowsLayout;
    QList<QWidget*> m_rows;
};

} // namespace quillmere::library
