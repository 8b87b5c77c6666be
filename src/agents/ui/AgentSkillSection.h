#pragma once
// The "Agent skill" block of the AI agents settings: one row per coding agent (Claude Code, Codex,
// Gemini CLI) saying where the app's skill is or would go, with Install, Update or Replace… and the
// last install error of that agent, plus a button that opens the skill's folder in the file
// manager. Rows are read from disk again whenever the section shows, the app becomes active, or an
// install ends.

#include "agents/AgentSkillInstaller.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace quillmere::agents {

class AgentSkillSection final : public QWidget {
    Q_OBJECT
public:
    // No installer: the build carries no skill file, and the section says so.
    explicit AgentSkillSection(std::optional<AgentSkillInstaller> installer, QWidget* parent = nullptr);

    // The installer over the skill file and licence of this build, for the user's home.
    static std::optional<AgentSkillInstaller> bundledInstaller();

    const QList<AgentSkillInstaller::Status>& statuses() const { return m_statuses; }
    void reload();
    // The caption of a row as shown.
    QString caption(const AgentSkillInstaller::Status& status) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        QLabel* caption = nullptr;
        QLabel* failure = nullptr;
        QPushButton* action = nullptr;
        QLabel* note = nullptr;
        QLabel* installed = nullptr;
        QWidget* progress = nullptr;
    };

    void install(AgentSkillInstaller::Agent agent, bool replacing);
    void askToReplace(const AgentSkillInstaller::Status& status);
    void showInFileManager();
    void refreshRows();

    std::optional<AgentSkillInstaller> m_installer;
    QList<AgentSkillInstaller::Status> m_statuses;
    std::optional<AgentSkillInstaller::Agent> m_busy;
    QHash<AgentSkillInstaller::Agent, QString> m_failures;
    bool m_installedThisSession = false;
    QHash<AgentSkillInstaller::Agent, Row> m_rows;
    QLabel* m_sessionNote = nullptr;
};

} // namespace quillmere::agents
