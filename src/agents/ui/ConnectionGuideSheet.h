#pragma once
// The AI agent setup guide's sheet: three steps (workspace access, connecting a client, trying the
// connection), each showing one group of the AI agents settings, so every switch and test here is
// the settings page's own. The last step offers a sample question to copy into the agent.

#include "pages/PageFrame.h"
#include "providers/WorkspaceAgentConnection.h"

class QLabel;
class QStackedWidget;

namespace quillmere {

class Navigator;
class StudioButton;
class PageRegistry;
class Workspace;

namespace agents {

class AgentSettingsView;
class AgentStatus;

class ConnectionGuideSheet final : public SheetFrame {
    Q_OBJECT
public:
    enum class Step { access = 0, client = 1, verify = 2 };

    ConnectionGuideSheet(Workspace& workspace, AgentStatus& status, ConnectionCheck check, const QString& sample,
                         QWidget* parent = nullptr);
    static void registerIn(PageRegistry& registry);

    Step step() const { return m_step; }
    bool copied() const { return m_copied; }
    AgentSettingsView* section(Step step) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void go(Step step);
    void refresh();

    Workspace& m_workspace;
    QString m_sample;
    Step m_step = Step::access;
    bool m_copied = false;
    QLabel* m_stepLabel = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_explanation = nullptr;
    QStackedWidget* m_sections = nullptr;
    QLabel* m_reminder = nullptr;
    QWidget* m_sampleBox = nullptr;
    StudioButton* m_copy = nullptr;
    StudioButton* m_back = nullptr;
    StudioButton* m_primary = nullptr;
};

} // namespace agents
} // namespace quillmere
