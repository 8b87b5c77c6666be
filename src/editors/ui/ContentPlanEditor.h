#pragma once
// The plan editor: the draft as a preview or as Markdown text, Save plan against the plan it
// started from, Cancel, import and export of a Markdown file, the on-device model's revision and
// proofreading as a suggestion block the writer applies or discards (without a local model their
// controls stay off and say how to make one available), and the line that tells the writer the
// saved plan changed meanwhile. At most one generation runs at a time; applying a suggestion is one
// undo step of the Markdown text, and only over the draft the suggestion was computed from. The
// state's keeper writes the recovery copy once typing pauses, so the draft reopens where it was
// left, also after a restart.

#include "base/CancellationToken.h"
#include "records/PlanEditorState.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace quillmere {
class RecoveryCopies;
class StudioButton;
class StudioSegmentedControl;
namespace providers {
class OnDeviceModel;
}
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
    // The local model for revisions and proofreading; none keeps those actions off.
    std::shared_ptr<providers::OnDeviceModel> model{};
};

class ContentPlanEditor final : public QWidget {
    Q_OBJECT
public:
    // The file dialogs; tests put their own in place.
    using OpenPicker = std::function<QString(QWidget* parent)>;
    using SavePicker = std::function<QString(QWidget* parent, const QString& suggestedName)>;

    ContentPlanEditor(RecoveryCopies* copies, PlanEditorInputs inputs, QWidget* parent = nullptr);
    ~ContentPlanEditor() override;

    // The host's saved plan changed.
    void setMarkdown(const QString& markdown);
    const PlanEditorState& state() const { return m_state; }
    bool holdsUnsaved() const { return m_state.holdsUnsaved(); }
    void setFilePickers(OpenPicker open, SavePicker save);
    QString message() const;
    // A revision or proofreading pass is running.
    bool isGenerating() const { return m_task.has_value(); }
    // The model's availability was read since the editor was last shown.
    bool availabilityKnown() const { return m_availabilityKnown; }

Q_SIGNALS:
    // Cancel, or a successful save: the host hides the editor.
    void closed();
    // The plan was stored as `markdown`.
    void saved(const QString& markdown);
    void edited();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showSource(bool source);
    void setMessage(const QString& text);
    void refresh();
    void save();
    void cancel();
    void importFile();
    void exportFile();
    // Asks the model afresh whether it can be used, then enables or explains its actions.
    QCoro::Task<void> readAvailability();
    // Suggest revision (false) or Proofread (true): one generation whose result becomes the suggestion.
    void generate(bool proofreading);
    QCoro::Task<void> runGeneration(bool proofreading, QString current, QString instruction, CancellationToken token);
    void cancelGeneration();

    // Its keeper tells a quit or the end of the session that this editor holds unsaved words.
    PlanEditorState m_state;
    PlanEditorInputs m_inputs;
    OpenPicker m_openPicker;
    SavePicker m_savePicker;
    bool m_source = false;
    // Why the model cannot be used; set before the first answer only when there is no model.
    std::optional<QString> m_unavailable;
    bool m_availabilityKnown = false;
    std::optional<CancellationToken> m_task;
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
    QWidget* m_working;
    StudioButton* m_stop;
    QLineEdit* m_instruction;
    StudioButton* m_suggest;
    QLabel* m_caption;
    QLabel* m_message;
    QWidget* m_changed;
    StudioButton* m_compare;
};

} // namespace quillmere::editors
