#pragma once
// Chooses whether local agents write alone or as a council ("writingMode"), and shows the council
// editor beneath while the council is chosen. Written at once as a workspace setting.

#include <QWidget>

namespace quillmere {
class Preferences;
class StudioLabeledChoice;
class Workspace;
} // namespace quillmere

namespace quillmere::providers {

class CouncilEditor;

class CouncilModeChooser final : public QWidget {
    Q_OBJECT

public:
    // `title` heads the choice, for example "Write with"; the preferences name this computer's
    // chat agent when the workspace names no writing agent.
    CouncilModeChooser(Workspace& workspace, const Preferences& preferences, const QString& title, QWidget* parent = nullptr);

    StudioLabeledChoice* modeChoice() const { return m_choice; }
    CouncilEditor* editor() const { return m_editor; }
    void chooseMode(const QString& mode);

private:
    void rebuild();

    Workspace& m_workspace;
    const Preferences& m_preferences;
    QString m_title;
    QWidget* m_holder;
    StudioLabeledChoice* m_choice = nullptr;
    CouncilEditor* m_editor;
};

} // namespace quillmere::providers
