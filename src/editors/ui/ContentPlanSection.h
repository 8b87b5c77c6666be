#pragma once
// The plan card on an item's page: "Plan" with Create plan or Edit plan; closed it shows the plan
// rendered, or a line saying what a plan is for; open it holds the plan editor. The host decides
// how a save reaches the store (the record page puts the plan into the record it edits).

#include "editors/ui/ContentPlanEditor.h"

#include <QWidget>

class QLabel;

namespace quillmere {
class RecoveryCopies;
class StudioButton;
} // namespace quillmere

namespace quillmere::editors {

class PlanMarkdownPreview;

class ContentPlanSection final : public QWidget {
    Q_OBJECT
public:
    ContentPlanSection(RecoveryCopies* copies, PlanEditorInputs inputs, bool editable, QWidget* parent = nullptr);

    // The saved plan as the host now knows it.
    void setMarkdown(const QString& markdown);
    void setEditable(bool editable);
    bool isOpen() const { return m_editor != nullptr; }
    ContentPlanEditor* editor() const { return m_editor; }
    // The open editor holds words that are not saved.
    bool holdsUnsaved() const { return m_editor && m_editor->holdsUnsaved(); }
    // Create plan or Edit plan: the editor opens, on the kept copy when there is one.
    void open();

Q_SIGNALS:
    void planSaved(const QString& markdown);
    // The open editor was edited, or closed.
    void dirtyChanged(bool dirty);

private:
    void close();
    void refresh();

    RecoveryCopies* m_copies;
    PlanEditorInputs m_inputs;
    bool m_editable;
    StudioButton* m_open;
    PlanMarkdownPreview* m_preview;
    QLabel* m_empty;
    StudioButton* m_importEmpty;
    ContentPlanEditor* m_editor = nullptr;
};

} // namespace quillmere::editors
