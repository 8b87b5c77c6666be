/*
 * Edits a Markdown plan as a draft kept apart from the saved plan. m_state holds the draft, a
 * pending suggestion and a previous text for undo; actions that alter them change m_state first
 * and then call refresh(), which redraws the widgets from it. Model work runs in coroutines:
 * generate() sets m_task, runGeneration() waits for the model, turns its result into a suggestion
 * and clears m_task, while cancelling merely marks the token. A coroutine can resume after the
 * editor is gone, so it checks a QPointer after the wait before touching a member.
 */
#include "editors/ui/ContentPlanEditor.h"

#include "agents/PlanIntelligence.h"
#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "records/PlanMarkdown.h"
#include "views/PlanMarkdownPreview.h"
#include "model/ContentPlan.h"
#include "model/ProofreadReview.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/OnDeviceModel.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace quillmere::editors {

namespace {

// Hands the button back so that it can be named inside the constructor's initializer list.
StudioButton* named(StudioButton* button, const char* name)
{
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// m_state is declared before m_inputs, so it reads recoveryID and markdown before inputs is moved
// from. Swapping the two members in the header would give it moved-from strings.
ContentPlanEditor::ContentPlanEditor(RecoveryCopies* copies, PlanEditorInputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_state(copies, inputs.recoveryID, inputs.markdown)
    , m_inputs(std::move(inputs))
    , m_openPicker([](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QStringLiteral("Import Markdown"), {}, planFileFilters());
    })
    , m_savePicker([](QWidget* owner, const QString& name) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("Export Markdown"), name, planFileFilters());
    })
    , m_view(new StudioSegmentedControl({false, true},
                                        [](const QVariant& value) {
                                            // The segment's value is the flag showSource() takes:
                                            // false for Preview, true for Markdown.
                                            return value.toBool() ? QStringLiteral("Markdown") : QStringLiteral("Preview");
                                        }))
    , m_cancel(named(new StudioButton(QStringLiteral("Cancel")), "plan.cancel"))
    , m_save(named(new StudioButton(QStringLiteral("Save plan")), "plan.save"))
    , m_suggestion(new QWidget)
    , m_candidate(new PlanMarkdownPreview)
    , m_discard(named(new StudioButton(QStringLiteral("Discard")), "plan.discard"))
    , m_apply(named(new StudioButton(QStringLiteral("Apply to draft")), "plan.apply"))
    , m_body(new QStackedWidget)
    , m_text(new QPlainTextEdit)
    , m_preview(new PlanMarkdownPreview)
    , m_empty(studioMutedLabel(QStringLiteral("Create an outline or import a Markdown file."),
                               QuillmereTypography::interfaceFont(14), StudioTextWrap::words))
    , m_import(named(new StudioButton(QStringLiteral("Import…"), QStringLiteral("square.and.arrow.down")), "plan.import"))
    , m_export(named(new StudioButton(QStringLiteral("Export…"), QStringLiteral("square.and.arrow.up")), "plan.export"))
    , m_undo(named(new StudioButton(QStringLiteral("Undo revision")), "plan.undo"))
    , m_proofread(named(new StudioButton(QStringLiteral("Proofread")), "plan.proofread"))
    , m_working(new QWidget)
    , m_stop(named(new StudioButton(QStringLiteral("Cancel generation")), "plan.stop"))
    , m_instruction(new QLineEdit)
    , m_suggest(named(new StudioButton(QStringLiteral("Suggest revision")), "plan.suggest"))
    , m_caption(studioMutedLabel({}, StudioTextStyle::caption, StudioTextWrap::words))
    , m_message(studioMutedLabel({}, StudioTextStyle::callout, StudioTextWrap::words))
    , m_changed(new QWidget)
    , m_compare(named(new StudioButton(QStringLiteral("Compare latest saved plan")), "plan.compare"))
{
    setObjectName(QStringLiteral("plan.editor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // 1: the view choice, Cancel and Save plan.
    auto* top = new QVBoxLayout;
    top->setSpacing(10);
    m_view->setObjectName(QStringLiteral("plan.view"));
    m_view->setAccessibleName(QStringLiteral("Plan view"));
    m_view->setMaximumWidth(240);
    top->addWidget(m_view, 0, Qt::AlignLeft);
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_cancel);
    actions->addStretch(1);
    m_save->setProminent(true);
    actions->addWidget(m_save);
    top->addLayout(actions);
    layout->addLayout(top);

    // 2: a pending suggestion.
    auto* suggestion = new QVBoxLayout(m_suggestion);
    suggestion->setContentsMargins(0, 0, 0, 0);
    suggestion->setSpacing(10);
    suggestion->addWidget(studioTextLabel(QStringLiteral("Suggested revision"), StudioTextStyle::headline,
                                          StudioTextWrap::words));
    suggestion->addWidget(studioMutedLabel(QStringLiteral("Your saved plan is unchanged."), StudioTextStyle::caption,
                                           StudioTextWrap::words));
    suggestion->addWidget(m_candidate);
    auto* choice = new QHBoxLayout;
    choice->addWidget(m_discard);
    choice->addWidget(m_apply);
    choice->addStretch(1);
    suggestion->addLayout(choice);
    suggestion->addWidget(new StudioRule(Qt::Horizontal));
    layout->addWidget(m_suggestion);

    // 3: the draft, as Markdown text or rendered.
    m_text->setObjectName(QStringLiteral("plan.markdown"));
    m_text->setAccessibleName(QStringLiteral("Plan Markdown"));
    m_text->setFont(QuillmereTypography::monospacedFont(13));
    // Tab moves on to the next control, so a tab character cannot be typed into the plan.
    m_text->setTabChangesFocus(true);
    studioInput(m_text);
    // Filled before textChanged is connected below, so loading the draft does not count as an
    // edit.
    m_text->setPlainText(m_state.draft());
    auto* rendered = new QWidget;
    auto* renderedLayout = new QVBoxLayout(rendered);
    renderedLayout->setContentsMargins(0, 0, 0, 0);
    renderedLayout->addWidget(m_preview);
    renderedLayout->addWidget(m_empty);
    renderedLayout->addStretch(1);
    // The order of the pages matters: refresh() selects index 0 for the rendered plan and 1 for
    // the Markdown text.
    m_body->addWidget(rendered);
    m_body->addWidget(m_text);
    layout->addWidget(m_body);

    // 4: files and undo.
    auto* files = new QHBoxLayout;
    m_import->setAccessibleName(QStringLiteral("Import Markdown"));
    m_export->setAccessibleName(QStringLiteral("Export Markdown"));
    files->addWidget(m_import);
    files->addWidget(m_export);
    files->addWidget(m_undo);
    files->addStretch(1);
    layout->addLayout(files);

    // 5 to 8: the on-device model.
    auto* generation = new QHBoxLayout;
    generation->addWidget(m_proofread);
    auto* working = new QHBoxLayout(m_working);
    working->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("plan.progress"));
    // A range of 0 to 0 makes the bar a busy indicator, since a generation reports no progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(80, 6);
    working->addWidget(progress);
    working->addWidget(m_stop);
    generation->addWidget(m_working);
    generation->addStretch(1);
    layout->addLayout(generation);
    m_instruction->setObjectName(QStringLiteral("plan.instruction"));
    m_instruction->setPlaceholderText(QStringLiteral("Ask the on-device model to revise this plan"));
    m_instruction->setAccessibleName(QStringLiteral("Revision request"));
    studioInput(m_instruction);
    layout->addWidget(m_instruction);
    layout->addWidget(m_suggest, 0, Qt::AlignLeft);
    m_caption->setObjectName(QStringLiteral("plan.modelState"));
    layout->addWidget(m_caption);
    // Without a model nothing is asked later: showEvent() skips the query, so the reason is set
    // here and counts as the answer. The model's controls then stay off and the caption explains
    // why.
    if (!m_inputs.model) {
        m_unavailable = PlanIntelligence::unavailable();
        m_availabilityKnown = true;
    }

    // 9: the status line.
    m_message->setObjectName(QStringLiteral("plan.message"));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_message);

    // 10: the saved plan changed meanwhile.
    auto* changed = new QVBoxLayout(m_changed);
    changed->setContentsMargins(0, 0, 0, 0);
    changed->addWidget(studioColoredLabel(QStringLiteral("The saved plan changed while you were editing. Your draft is kept."),
                                          StudioTextStyle::callout, StudioRole::danger, StudioTextWrap::words));
    changed->addWidget(m_compare, 0, Qt::AlignLeft);
    layout->addWidget(m_changed);
    layout->addStretch(1);

    connect(m_view, &StudioSegmentedControl::selectionChanged, this, [this](const QVariant& value) { showSource(value.toBool()); });
    connect(m_cancel, &QAbstractButton::clicked, this, &ContentPlanEditor::cancel);
    connect(m_save, &QAbstractButton::clicked, this, &ContentPlanEditor::save);
    // The state takes the text before refresh() compares the two, so typing does not cause the
    // field to be rewritten under the cursor.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        m_state.setDraft(m_text->toPlainText());
        refresh();
        Q_EMIT edited();
    });
    // apply() returns a reason when it refuses, and that is shown as the message. When it
    // succeeds, the view turns to the Markdown text, and the refresh() inside showSource() puts
    // the new draft into the field.
    connect(m_apply, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QString> refused = m_state.apply()) {
            setMessage(*refused);
            return;
        }
        showSource(true);
    });
    connect(m_discard, &QAbstractButton::clicked, this, [this] {
        m_state.discard();
        refresh();
    });
    connect(m_undo, &QAbstractButton::clicked, this, [this] {
        m_state.undo();
        refresh();
    });
    connect(m_instruction, &QLineEdit::textChanged, this, &ContentPlanEditor::refresh);
    connect(m_proofread, &QAbstractButton::clicked, this, [this] { generate(true); });
    connect(m_suggest, &QAbstractButton::clicked, this, [this] { generate(false); });
    // Return follows the same conditions as the button by reading its enabled state: a usable
    // model, no running generation and a request that is not blank.
    connect(m_instruction, &QLineEdit::returnPressed, this, [this] {
        if (m_suggest->isEnabled())
            generate(false);
    });
    connect(m_stop, &QAbstractButton::clicked, this, &ContentPlanEditor::cancelGeneration);
    connect(m_import, &QAbstractButton::clicked, this, &ContentPlanEditor::importFile);
    connect(m_export, &QAbstractButton::clicked, this, &ContentPlanEditor::exportFile);
    connect(m_compare, &QAbstractButton::clicked, this, [this] {
        setMessage(m_state.compareLatest());
        refresh();
    });
    // Comes last because it runs the first refresh(), which needs the widgets built and the
    // availability fields set. The editor opens on the preview.
    showSource(false);
}

// Only marks the token. A generation still waiting resumes later, finds its QPointer null and
// returns without using the editor.
ContentPlanEditor::~ContentPlanEditor() { cancelGeneration(); }

void ContentPlanEditor::setFilePickers(OpenPicker open, SavePicker save)
{
    m_openPicker = std::move(open);
    m_savePicker = std::move(save);
}

QString ContentPlanEditor::message() const { return m_message->text(); }

// The draft field is not overwritten from here. The state receives the new saved text, and
// refresh() shows the notice about a changed plan if baseOutdated() reports it.
void ContentPlanEditor::setMarkdown(const QString& markdown)
{
    m_state.setMarkdown(markdown);
    m_inputs.markdown = markdown;
    refresh();
}

void ContentPlanEditor::setMessage(const QString& text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

void ContentPlanEditor::showSource(bool source)
{
    m_source = source;
    {
        // Keeps a selection made by code from coming back through selectionChanged into this
        // method.
        const QSignalBlocker blocker(m_view);
        m_view->setSelection(source);
    }
    refresh();
}

void ContentPlanEditor::refresh()
{
    // Writes only when the draft was changed from outside the field; rewriting it on each
    // keystroke would disturb the cursor and the undo steps.
    if (m_text->toPlainText() != m_state.draft()) {
        // One edit of the whole text: an applied suggestion, an import or Undo revision is one step
        // of the text's own undo.
        const QSignalBlocker blocker(m_text);
        // setPlainText() would clear the undo history, whereas replacing a selection adds to it.
        // With the signals of m_text blocked, the insertion does not run the textChanged handler,
        // which would call refresh() again from inside itself.
        QTextCursor cursor(m_text->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(m_state.draft());
        cursor.endEditBlock();
    }
    m_body->setCurrentIndex(m_source ? 1 : 0);
    // The shown page alone sets the height, so a short preview leaves no gap for the text field.
    for (int i = 0; i < m_body->count(); ++i)
        m_body->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == m_body->currentIndex() ? QSizePolicy::Preferred
                                                                                              : QSizePolicy::Ignored);
    // The Markdown text gets at least 260 points; the preview only what it needs.
    m_body->setMinimumHeight(m_source ? 260 : 0);
    // The size policies of the pages have just changed, so the surrounding layout is told to ask
    // for the size again.
    m_body->updateGeometry();
    m_preview->setMarkdown(m_state.draft());
    m_preview->setVisible(!m_state.draft().isEmpty());
    m_empty->setVisible(m_state.draft().isEmpty());
    m_suggestion->setVisible(m_state.candidate().has_value());
    m_candidate->setMarkdown(m_state.candidate().value_or(QString()));
    m_undo->setVisible(m_state.previous().has_value());
    // A cancelled generation still counts as running until its coroutine ends, so Save plan,
    // Import and the model's buttons come back only then.
    const bool running = m_task.has_value();
    // Both parts are needed: before the first answer m_unavailable is empty, which alone would
    // look like a usable model.
    const bool modelReady = m_availabilityKnown && !m_unavailable;
    m_proofread->setEnabled(modelReady && !running && !m_state.draft().isEmpty());
    m_suggest->setEnabled(modelReady && !running && !m_instruction->text().trimmed().isEmpty());
    m_instruction->setEnabled(modelReady);
    m_working->setVisible(running);
    m_save->setEnabled(!running);
    m_import->setEnabled(!running);
    m_caption->setText(m_unavailable.value_or(
        QStringLiteral("The on-device model runs on this computer. Suggestions change only the draft after you apply them.")));
    // Hidden until the answer is in, because with no reason stored the line would already describe
    // the model as working.
    m_caption->setVisible(m_availabilityKnown);
    m_message->setVisible(!m_message->text().isEmpty());
    m_changed->setVisible(m_state.baseOutdated());
}

void ContentPlanEditor::save()
{
    // A returned text is the reason for a failure. The editor then stays open with the draft and
    // shows that reason; saved and closed are emitted only after a success.
    if (const std::optional<QString> failed = m_state.save(m_inputs.save)) {
        // The draft that could not be stored is kept at once.
        m_state.keep();
        setMessage(*failed);
        refresh();
        return;
    }
    // saved goes out before closed: the plan section takes the new text from the first signal and
    // draws its closed card on the second.
    Q_EMIT saved(m_state.draft());
    Q_EMIT closed();
}

// The generation is cancelled before the draft is given up, so a result that arrives while the
// widget still exists is dropped instead of becoming a suggestion.
void ContentPlanEditor::cancel()
{
    cancelGeneration();
    m_state.cancel();
    Q_EMIT closed();
}

void ContentPlanEditor::importFile()
{
    // A dismissed dialog gives an empty path, and returning before beginImport() leaves the state
    // untouched.
    const QString path = m_openPicker(this);
    if (path.isEmpty())
        return;
    m_state.beginImport();
    try {
        // The draft is replaced only once the whole file has been read. If readPlanFile() throws,
        // setDraft() is not reached, and the reason appears in the status line.
        const QString text = readPlanFile(path);
        m_state.setDraft(text);
        setMessage({});
        showSource(true);
    } catch (const std::exception& error) {
        setMessage(errorDescription(error));
        refresh();
    }
}

void ContentPlanEditor::exportFile()
{
    const QString path = m_savePicker(this, ContentPlan::filename(m_inputs.reference));
    if (path.isEmpty())
        return;
    try {
        // Writes the draft as it stands, including words that are not saved yet.
        writePlanFile(path, m_state.draft());
    } catch (const std::exception& error) {
        setMessage(errorDescription(error));
    }
}

QCoro::Task<void> ContentPlanEditor::readAvailability()
{
    // The coroutine does not keep the editor alive. The pointer turns null when the widget is
    // destroyed, and it must be tested after the wait before any member is used.
    QPointer<ContentPlanEditor> self(this);
    // The coroutine keeps the model alive should the editor go while the server is asked.
    const std::shared_ptr<providers::OnDeviceModel> model = m_inputs.model;
    const std::optional<QString> reason = co_await PlanIntelligence::unavailable(*model);
    if (!self)
        co_return;
    // No reason means that the model can be used. Both fields are set before refresh(), which
    // reads them together.
    m_unavailable = reason;
    m_availabilityKnown = true;
    refresh();
}

void ContentPlanEditor::generate(bool proofreading)
{
    // Allows one generation at a time, whichever control asked for it.
    if (m_task || !m_inputs.model)
        return;
    const CancellationToken token;
    // Must be set before runGeneration() is called: a QCoro task starts at once and runs up to its
    // first suspension. If it finished without suspending, it would clear m_task, and setting it
    // afterwards would leave the editor busy for good. The coroutine tests its own copy of the
    // token, so cancelling through m_task relies on copies sharing one state.
    m_task = token;
    setMessage({});
    refresh();
    QCoro::connect(runGeneration(proofreading, m_state.draft(), m_instruction->text(), token), this, [] {});
}

// The parameters are taken by value because the coroutine outlives the call in generate(); a
// reference to the draft or to the temporary instruction text could dangle after the first
// suspension. It also means that typing during the run does not change what the model works on.
QCoro::Task<void> ContentPlanEditor::runGeneration(bool proofreading, QString current, QString instruction,
                                                   CancellationToken token)
{
    QPointer<ContentPlanEditor> self(this);
    // The model and the context are copied into the coroutine, since m_inputs is destroyed with
    // the editor while the request may still be using them.
    const std::shared_ptr<providers::OnDeviceModel> model = m_inputs.model;
    const QString context = m_inputs.context;
    // At most one of these is set after the try block. A cancellation exception leaves both empty,
    // and the token then selects the message below.
    std::optional<QString> result;
    std::optional<QString> failure;
    try {
        if (proofreading)
            result = co_await PlanIntelligence::proofread(*model, current, token);
        else
            result = co_await PlanIntelligence::revise(*model, current, instruction, context, token);
    } catch (const providers::OnDeviceCancelled&) {
    } catch (const ProofreadingCancelled&) {
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    if (token.isCancelled()) {
        // A result that arrives after Cancel generation is dropped.
        setMessage(QStringLiteral("Generation canceled. Your draft is unchanged."));
    } else if (result) {
        // The writer can type during the run, so the starting text goes along with the result and
        // is also what the result is compared with. If the run began with "Teh plan" and returned
        // "The plan", there is something to review, whatever was typed since; an identical text
        // reports no changes.
        m_state.suggest(*result, current);
        setMessage(*result == current ? QStringLiteral("No changes suggested.")
                                      : QStringLiteral("Review the suggestion before applying it."));
    } else {
        setMessage(QStringLiteral("Couldn’t finish. ") + failure.value_or(QStringLiteral("Something unexpected went wrong.")));
    }
    // Reached after success, failure and cancellation alike. Left set, m_task would make
    // generate() refuse further runs, and refresh() has to come after the reset because it reads
    // m_task.
    m_task.reset();
    refresh();
}

void ContentPlanEditor::cancelGeneration()
{
    // m_task itself stays set until runGeneration() ends, so a second generation cannot start
    // while the first is still winding down.
    if (m_task)
        m_task->cancel();
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored; they do not ask the model again.
void ContentPlanEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Availability is asked afresh each time the editor is shown: a model pulled meanwhile counts.
    if (!event->spontaneous() && m_inputs.model)
        QCoro::connect(readAvailability(), this, [] {});
}

void ContentPlanEditor::hideEvent(QHideEvent* event)
{
    // Leaving the page ends a running generation; a minimised window does not.
    if (!event->spontaneous())
        cancelGeneration();
    QWidget::hideEvent(event);
}

void ContentPlanEditor::changeEvent(QEvent* event)
{
    // The window's state changed (hidden, minimised, deactivated): the copy is written as it stands.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        m_state.keep();
    QWidget::changeEvent(event);
}

} // namespace quillmere::editors
