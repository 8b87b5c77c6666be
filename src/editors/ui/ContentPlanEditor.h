#pragma once
// The plan editor: the draft as a preview or as Markdown text, Save plan against the plan it
// started from, Cancel, import and export of a Markdown file, the suggestion block of the on-device
// model (which this computer may not have; its controls then stay off and say why), and the line
// that tells the writer the saved plan changed meanwhile. The state's keeper writes the recovery
// copy once typing pauses, so the draft reopens where it was left, also after a restart.

#include "editors/PlanEditorState.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace quillmere {
class RecoveryCopies;
class StudioButton;
class StudioSegmentedControl;
} // namespace quillmere

namespace quillmere::editors {

class PlanMarkdownPreview;

struct PlanEditorInputs {
    // The saved plan as the host knows it.
    QString markdown;
    // The item's reference (its id when it has none): the export file's name.
    QString reference;
    // A short description of the item for the on-device model.
    QString context;
    // Whose recovery copy this is.
    QString recoveryID;
    PlanEditorState::Save save;
};

class ContentPlanEditor final : public QWidget {
    Q_OBJECT
public:
    // The file dialogs; tests put their own in place.
    using OpenPicker = std::function<QString(QWidget* parent)>;
    using SavePicker = std::function<QString(QWidget* parent, const QString& suggestedName)>;

    ContentPlanEditor(RecoveryCopies* copies, PlanEditorInputs inputs, QWidget* parent = nullptr);

    // The host's saved plan changed.
    void setMarkdown(const QString& markdown);
    const PlanEditorState& state() const { return m_state; }
    bool holdsUnsaved() const { return m_state.holdsUnsaved(); }
    void setFilePickers(OpenPicker open, SavePicker save);
    QString message() const;

Q_SIGNALS:
    // Cancel, or a successful save: the host hides the editor.
    void closed();
    // The plan was stored as `markdown`.
    void saved(const QString& markdown);
    void edited();

protected:
    void changeEvent(QEvent* event) override;

private:
    void showSource(bool source);
    void setMessage(const QString& text);
    void refresh();
    void save();
    void cancel();
    void importFile();
    void exportFile();

    // Its keeper tells a quit or the end of the session that this editor holds unsaved words.
    PlanEditorState m_state;
    PlanEditorInputs m_inputs;
    OpenPicker m_openPicker;
    SavePicker m_savePicker;
    bool m_source = false;
    StudioSegmentedControl* m_view;
    StudioButton* m_cancel;
    StudioButton* m_save;
    QWidget* m_suggestion;
    PlanMarkdownPreview* m_candidate;
    StudioButton* m_discard;
    StudioButton* m_apply;
    QStackedWidget* m_body;
    QPlainTextEdit* m_text;
    PlanMarkdownPreview* m_preview;
    QLabel* m_empty;
    StudioButton* m_import;
    StudioButton* m_export;
    StudioButton* m_undo;
    StudioButton* m_proofread;
    QLineEdit* m_instruction;
    StudioButton* m_suggest;
    QLabel* m_caption;
    QLabel* m_message;
    QWidget* m_changed;
    StudioButton* m_compare;
};

} // namespace quillmere::editors
