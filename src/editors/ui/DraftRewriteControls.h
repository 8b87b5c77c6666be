#pragma once
// The contents of the draft studio's "Rewrite with notes" group: the revision notes, the back end's
// answer to the last notes, "Rewrite draft" (the page's one task) and, while an earlier wording is
// kept, "Restore earlier wording", which runs at once.

#include "editors/DraftGeneration.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace quillmere {
class StudioButton;
}

namespace quillmere::editors {

class DraftRewriteControls final : public QWidget {
    Q_OBJECT

public:
    DraftRewriteControls(DraftStudioState& state, QWidget* parent = nullptr);

    void setModel(ModelSource model) { m_model = std::move(model); }
    void refresh();

    QPlainTextEdit* notesField() const { return m_notes; }
    QLabel* notesReply() const { return m_reply; }
    StudioButton* rewriteButton() const { return m_rewrite; }
    StudioButton* restoreButton() const { return m_restore; }

private:
    DraftStudioState& m_state;
    ModelSource m_model;
    QPlainTextEdit* m_notes;
    QLabel* m_reply;
    StudioButton* m_rewrite;
    StudioButton* m_restore;
};

} // namespace quillmere::editors
