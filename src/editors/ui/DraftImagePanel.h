#pragma once
// The image generation panel of the draft media section: the image prompt, a help line on where
// the prompt comes from, an optional direction for a new prompt, and "Regenerate prompt" and
// "Generate image". Both run as the page's one task; the picture lands in the working copy. The
// panel writes a prompt by itself when it shows, or when the draft gains context, and has none.

#include "editors/DraftGeneration.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quillmere {
class StudioButton;
}

namespace quillmere::editors {

class DraftImagePanel final : public QWidget {
    Q_OBJECT

public:
    DraftImagePanel(DraftStudioState& state, QWidget* parent = nullptr);

    void setModel(ModelSource model) { m_model = std::move(model); }
    void setAgentConnected(std::function<bool()> connected) { m_agentConnected = std::move(connected); }
    // Re-reads the draft; called by the section whenever it changes.
    void refresh();

    QPlainTextEdit* promptField() const { return m_prompt; }
    QLabel* helpLabel() const { return m_help; }
    QLineEdit* directionField() const { return m_direction; }
    StudioButton* regenerateButton() const { return m_regenerate; }
    StudioButton* generateButton() const { return m_generate; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool agentConnected() const { return m_agentConnected && m_agentConnected(); }

    DraftStudioState& m_state;
    ModelSource m_model;
    std::function<bool()> m_agentConnected;
    std::optional<bool> m_hadContext;
    QPlainTextEdit* m_prompt;
    QLabel* m_help;
    QLineEdit* m_direction;
    StudioButton* m_regenerate;
    StudioButton* m_generate;
};

} // namespace quillmere::editors
