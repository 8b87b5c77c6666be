#pragma once
// The full-page editor of one workspace record that is not a post draft. Projects, research
// references and post ideas get the record form: a heading, Cancel and Save, the kind's fields on a
// private working copy, and for a new idea the Claude agent's shaping help. Newsletters, scripts and
// articles get the document page, one line per kind below. A record of any other kind gets the form
// headed "Edit" with no fields. A working copy with edits keeps a recovery copy, so quitting, the end
// of a session or SIGTERM never takes the writer's words.

#include "editors/RecordEditorState.h"
#include "workspace/WorkspaceRecord.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quillmere {

class Preferences;
class RecoveryCopies;
class RecoveryKeeper;
namespace providers {
class OnDeviceModel;
}
class StudioButton;
class StudioLabeledChoice;
class StudioToggle;
class Workspace;

namespace editors {

// The editor kind of the record form's recovery copies.
inline constexpr QLatin1StringView recordRecoveryEditor{"record"};

// What the host gives the editor; every function may be empty.
struct RecordEditorHooks {
    // Leaves the page without saving.
    std::function<void()> closeRecord;
    // The record as stored, after a successful Save.
    std::function<void(const WorkspaceRecord&)> saved;
    // The page holds changes the window's guard must ask about before leaving (an unsaved plan).
    std::function<void(bool)> dirtyChanged;
    // The Claude agent's writing model, for shaping a new idea.
    std::function<WritingModel()> shapingModel;
    // Whether the Claude agent's command-line tool is installed.
    std::function<bool()> claudeInstalled;
    Preferences* preferences = nullptr;
    RecoveryCopies* recoveryCopies = nullptr;
    // The local model of the plan editor's revision and proofreading; none keeps them off.
    std::shared_ptr<providers::OnDeviceModel> onDeviceModel{};
    // The document page only: the host keeps the save it runs before any navigation (none takes it
    // back), and the idea a new newsletter is developed from.
    std::function<void(std::function<bool()>)> saveBeforeLeaving{};
    std::optional<WorkspaceRecord> newsletterIdea{};
    // The page of a newsletter, script or article.
    std::function<QWidget*(const WorkspaceRecord& document)> documentPage{};
};

class ContentPlanSection;
class LongFormEditorPage;

class RecordEditor final : public QWidget {
    Q_OBJECT
public:
    RecordEditor(Workspace& workspace, WorkspaceRecord record, RecordEditorHooks hooks, QWidget* parent = nullptr);
    ~RecordEditor() override;

    RecordEditorState& state() const { return *m_state; }
    // The plan section reports whether it holds a plan not yet taken into the working copy.
    void setPlanDirty(bool dirty);
    bool planDirty() const { return m_planDirty; }

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* recordPage();
    QWidget* documentPage();
    // The revision history and the outline of the stored document take the document page's place;
    // their Back returns to it as it was.
    void showHistory(const WorkspaceRecord& stored);
    void showOutline(const WorkspaceRecord& stored);
    void showInPlace(QWidget* page, QWidget* back);
    void returnToDocument();
    // A stored document gone while its history or outline shows: the document page comes back.
    void followStoredDocument();
    // The page of a document kind whose editor is not in this build: its title, Close and the one
    // sentence.
    // Each kind's fields, added to the page's column.
    void projectForm(QVBoxLayout* layout);
    void sourceForm(QVBoxLayout* layout);
    void ideaForm(QVBoxLayout* layout);
    QWidget* shapingHelp();
    QLineEdit* lineField(QVBoxLayout* form, const QString& label, const QString& key);
    QPlainTextEdit* textField(QVBoxLayout* form, const QString& label, const QString& key, int minimumHeight);
    void pickColor();
    void cancel();
    void save();
    void shape();
    void refresh();
    // A plan taken from the plan section into the working copy stays unsaved until the idea is
    // stored; the window asks about it, as about a plan still being edited.
    bool holdsPlanNotStored() const;
    void followPlan();

    Workspace& m_workspace;
    RecordEditorHooks m_hooks;
    RecordEditorState* m_state;
    RecoveryKeeper* m_recovery = nullptr;
    bool m_planDirty = false;
    bool m_planEditing = false;
    bool m_planTaken = false;
    bool m_focusedOnce = false;
    QStackedWidget* m_documentFrame = nullptr;
    LongFormEditorPage* m_document = nullptr;
    QPointer<QWidget> m_inPlace;
    QPointer<QWidget> m_returnFocus;

    QLabel* m_heading = nullptr;
    StudioButton* m_save = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_color = nullptr;
    StudioToggle* m_includePlan = nullptr;
    ContentPlanSection* m_planSection = nullptr;
    QLabel* m_planPending = nullptr;
    StudioLabeledChoice* m_status = nullptr;
    StudioButton* m_shape = nullptr;
    QWidget* m_shaping = nullptr;
    // Why shaping is off, when it is: what is missing and where to set it.
    QLabel* m_shapeWhy = nullptr;
    QWidget* m_suggestion = nullptr;
    QLabel* m_suggestionTitle = nullptr;
    QLabel* m_suggestionBody = nullptr;
    // Field widgets by key, refreshed from the working copy without moving their cursors.
    QList<std::pair<QString, QLineEdit*>> m_lines;
    QList<std::pair<QString, QPlainTextEdit*>> m_texts;
};

} // namespace editors
} // namespace quillmere
