#pragma once
// The draft studio's generation controls: the writing brief, the button that has the draft
// written by the back end the settings choose, and the collapsible "Generation options" (voice,
// direction for a reply, up to six references). Drafting runs as the page's one task.

#include "editors/DraftGeneration.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace quillmere {
class StudioButton;
class StudioChoicePicker;
class StudioFilterMenu;
}

namespace quillmere::editors {

class DraftGenerationControls final : public QWidget {
    Q_OBJECT

public:
    DraftGenerationControls(DraftStudioState& state, QWidget* parent = nullptr);

    void setModel(ModelSource model) { m_model = std::move(model); }
    void refresh();

    QLabel* briefCaption() const { return m_briefCaption; }
    QPlainTextEdit* briefField() const { return m_brief; }
    StudioButton* generateButton() const { return m_generate; }
    StudioButton* optionsToggle() const { return m_optionsToggle; }
    QWidget* options() const { return m_options; }
    StudioChoicePicker* voicePicker() const { return m_voice; }
    QPlainTextEdit* replyDirectionField() const { return m_replyDirection; }
    StudioFilterMenu* referencesMenu() const { return m_references; }

private:
    void rebuildVoices();
    void rebuildReferences();
    void syncReferences();

    DraftStudioState& m_state;
    ModelSource m_model;
    QLabel* m_briefCaption;
    QPlainTextEdit* m_brief;
    StudioButton* m_generate;
    StudioButton* m_optionsToggle;
    QWidget* m_options;
    StudioChoicePicker* m_voice = nullptr;
    QStringList m_voiceOptions;
    QPlainTextEdit* m_replyDirection;
    StudioFilterMenu* m_references;
};

} // namespace quillmere::editors
