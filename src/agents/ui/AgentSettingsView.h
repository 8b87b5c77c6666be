#pragma once
// The AI agents settings: the three agent permissions, connecting Claude or Codex to this
// program's MCP server (the project connection file, or the command to copy), the connection test,
// and the agent skill block. The whole page shows every group; the connection guide shows one
// group per step. The page stores nothing of its own: permissions are workspace settings, written
// as they are switched.

#include "providers/WorkspaceAgentConnection.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;

namespace quillmere {
class PageRegistry;
class StudioIconLabel;
class StudioSegmentedControl;
class Workspace;
}

namespace quillmere::agents {

class AgentSkillSection;
class AgentStatus;

class AgentSettingsView final : public QWidget {
    Q_OBJECT
public:
    enum class Section { all, access, client, test };

    // `check` empty: the real connection test. Workspace and status outlive the view.
    AgentSettingsView(Workspace& workspace, AgentStatus& status, ConnectionCheck check, Section section,
                      QWidget* parent = nullptr);

    // Fills the settings page's "AI agents" section with the whole view.
    static void registerIn(PageRegistry& registry);

    Section section() const { return m_section; }
    bool checking() const { return m_checking; }
    // This program's executable, the command an agent configuration starts.
    static QString command();

    // The folder chooser and the replace question of the project connection; tests answer them.
    std::function<QString()> chooseFolder;
    std::function<bool()> confirmReplace;
    // The skill block's installer; set before the view is shown (tests point it at a private home).
    void setSkillSection(AgentSkillSection* section);

    void testConnection();

private:
    QWidget* accessControls();
    QWidget* clientControls();
    QWidget* testControls();
    QWidget* field(const QString& label, const QString& value);
    void setPermission(const QString& key, bool on);
    void saveProjectConnection();
    void openGuide();
    void refresh();

    Workspace& m_workspace;
    AgentStatus& m_status;
    ConnectionCheck m_check;
    Section m_section;
    bool m_enabled = false;
    bool m_checking = false;
    // Counts changes of the access switch, so a test that overlapped one is dropped.
    int m_accessChanges = 0;
    std::optional<AgentConnectionCheck::Result> m_result;
    std::optional<QString> m_failure;

    QCheckBox* m_access = nullptr;
    QCheckBox* m_credentials = nullptr;
    QCheckBox* m_posting = nullptr;
    QLabel* m_accessStatus = nullptr;
    StudioSegmentedControl* m_client = nullptr;
    QWidget* m_claude = nullptr;
    QWidget* m_codex = nullptr;
    QPushButton* m_saveConnection = nullptr;
    QPushButton* m_test = nullptr;
    QWidget* m_testing = nullptr;
    StudioIconLabel* m_resultLine = nullptr;
    QLabel* m_failureLine = nullptr;
    QWidget* m_skillSlot = nullptr;
};

} // namespace quillmere::agents
