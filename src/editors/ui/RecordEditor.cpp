/*
 * Shows one workspace record in one of two shapes, chosen once in the constructor: long-form kinds
 * get the host's document page inside a stack, where history or the outline can take its place,
 * and other kinds get a form. In the form, typing goes from a widget into m_state, whose changed
 * signal runs refresh(), which writes back only values that differ, and tells the recovery keeper
 * whether edits remain. Plan changes feed one dirty flag that is passed to the host. Widgets and
 * the keeper that the current shape doesn't build stay null, so the shared methods test them
 * first.
 */
#include "editors/ui/RecordEditor.h"

#include "base/Error.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/RemoveLater.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "editors/ui/ContentPlanSection.h"
#include "editors/ui/LongFormEditorPage.h"
#include "editors/ui/RecordRoute.h"
#include "pages/StudioEditorPage.h"
#include "editors/ui/WorkspaceOutline.h"
#include "model/IdeaStage.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/StudioChatAgent.h"
#include "views/ContentRevisionHistoryPage.h"
#include "views/PostPreviewParts.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecoveryRecord.h"
#include "workspace/Workspace.h"

#include <QColorDialog>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillmere::editors {

namespace {

// A label and its control, 5 points apart.
QWidget* fieldRow(const QString& label, QWidget* control)
{
    // The row starts without a parent. The layouts give the label and control to the row, and the
    // row to the form, so deleting the page deletes all of them.
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(studioMutedLabel(label, StudioTextStyle::caption));
    layout->addWidget(control);
    return row;
}

// Only the first character changes, so "rocket" gives "Rocket" and "inReview" gives "InReview". An
// empty word comes back as it is.
QString capitalised(const QString& word) { return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1); }

// Whether the writer chose, at launch, to restore the plan copy kept under `recoveryID`; the plan
// editor then opens on it.
bool restoresPlan(const RecoveryCopies* copies, const QString& recoveryID)
{
    // Null copies count as nothing to restore, so a caller that gets true here may use the pointer
    // without testing it again.
    return copies && copies->isRestoring(QString::fromLatin1(PlanEditorState::recoveryEditor), recoveryID);
}

QString ideaStatusLabel(const QVariant& value)
{
    // Only the label changes: the draft stage reads "Open", while the choice keeps the raw value
    // and that is what goes into the status field.
    const QString word = value.toString();
    return word == rawValue(IdeaStage::draft) ? QStringLiteral("Open") : capitalised(word);
}

} // namespace

RecordEditor::RecordEditor(Workspace& workspace, WorkspaceRecord record, RecordEditorHooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_hooks(std::move(hooks))
    , m_state(new RecordEditorState(workspace, std::move(record), this))
{
    // The record argument has been moved into m_state by now, so everything below reads it back
    // from there.
    setObjectName(QStringLiteral("recordEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString kind = m_state->record().kind;
    if (isLongFormKind(kind)) {
        // The document shape ends here, with no keeper, no Save button and no connection to
        // refresh(). That is why m_recovery and m_save can be null later.
        layout->addWidget(documentPage());
        return;
    }
    // The working copy as a whole beside the record as opened, so a copy taken back after a crash
    // still saves against the version it was based on.
    m_recovery = new RecoveryKeeper(m_hooks.recoveryCopies, recordRecoveryEditor, m_state->record().id(),
                                    [this]() -> std::optional<QJsonObject> {
                                        // Without edits the keeper is given nothing to write.
                                        // Otherwise it gets the working copy and its base as they
                                        // are at the moment it asks, not as they were when the
                                        // form opened.
                                        if (!m_state->hasEdits())
                                            return std::nullopt;
                                        return QJsonObject{{QStringLiteral("record"), recoveryJson(m_state->record())},
                                                           {QStringLiteral("original"), recoveryJson(m_state->original())}};
                                    },
                                    this, unsavedSubject(kind));
    // Built before the connections below: ideaForm() may set a value while the form is half made,
    // and a refresh() at that point would use m_heading while it is still null.
    layout->addWidget(recordPage());
    connect(m_state, &RecordEditorState::changed, this, &RecordEditor::refresh);
    // Editing a field back to its opening value counts as having nothing unsaved, so the kept copy
    // is settled as after a Save instead of lingering.
    connect(m_state, &RecordEditorState::changed, this, [this] {
        if (m_state->hasEdits())
            m_recovery->edited();
        else
            m_recovery->stored();
    });
    // Runs once the widgets exist, so the fields can be brought in line with the restored words.
    // Only the record's fields are taken from the copy, and one that can't be read as a record
    // hands over an empty object.
    if (const std::optional<QJsonObject> kept = m_recovery->takeRestore()) {
        const auto copy = recordFromRecoveryJson(kept->value(QStringLiteral("record")).toObject());
        m_state->restoreWorkingCopy(copy ? copy->fields.toObject() : QJsonObject());
    }
    // The message line, the color swatch and the plan and shaping parts get their first state only
    // here, even when nothing was restored.
    refresh();
}

RecordEditor::~RecordEditor()
{
    // Words typed in the last moments before the page went are on disk before the page is.
    if (m_recovery && m_recovery->isPending())
        m_recovery->keepNow();
}

void RecordEditor::showEvent(QShowEvent* event)
{
    // A page can be shown many times. Only the first showing places the keyboard, so coming back
    // to the page later does not pull it away from where the writer left it.
    QWidget::showEvent(event);
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    // The first words typed go into the first field, unless the keyboard is already inside.
    QWidget* first = !m_lines.isEmpty() ? static_cast<QWidget*>(m_lines.first().second)
                                        : !m_texts.isEmpty() ? static_cast<QWidget*>(m_texts.first().second) : nullptr;
    // Both lists are empty on the document page and for a kind without fields. On the forms the
    // first line field is also the topmost one, so list order and screen order agree.
    if (!first)
        return;
    StudioPage::takeKeyboard(*this, *first);
}

void RecordEditor::hideEvent(QHideEvent* event)
{
    // A page can be hidden long before it is destroyed, so a copy still waiting to be written goes
    // out now and does not depend on the destructor.
    if (m_recovery && m_recovery->isPending())
        m_recovery->keepNow();
    QWidget::hideEvent(event);
}

// --- document kinds ---------------------------------------------------------------------------------

QWidget* RecordEditor::documentPage()
{
    // Newsletters, scripts and articles share the long-form page.
    QWidget* page = m_hooks.documentPage(m_state->record());
    // A page of another type is shown as it is. m_document and m_documentFrame then stay null, and
    // history and outline are never offered, since only the callbacks given below and the restore
    // after them open those.
    m_document = qobject_cast<LongFormEditorPage*>(page);
    if (!m_document)
        return page;
    m_document->setFrame([this](const WorkspaceRecord& stored) { showHistory(stored); },
                         [this](const WorkspaceRecord& stored) { showOutline(stored); });
    // The stack keeps the document page alive behind history or the outline, so its text and state
    // are still there on return.
    m_documentFrame = new QStackedWidget;
    m_documentFrame->addWidget(m_document);
    connect(&m_workspace, &Workspace::recordsChanged, this, &RecordEditor::followStoredDocument);
    // The outline's kept plan the writer chose to restore: the outline shows with it.
    if (restoresPlan(m_hooks.recoveryCopies, WorkspaceOutline::recoveryID(m_workspace, m_state->record().id())))
        showOutline(m_state->record());
    return m_documentFrame;
}

void RecordEditor::showHistory(const WorkspaceRecord& stored)
{
    auto* history = new ContentRevisionHistoryPage(stored, m_workspace);
    connect(history, &ContentRevisionHistoryPage::back, this, &RecordEditor::returnToDocument);
    // A restored version becomes the working copy and its base; the host hears of it last, since
    // it may close the whole editor.
    connect(history, &ContentRevisionHistoryPage::restored, this, [this](const WorkspaceRecord& restored) {
        // The order matters: the editor takes the restored version while this object surely
        // exists, then the document comes back into view, and only then does the host get its
        // turn.
        m_document->editor().replace(restored);
        returnToDocument();
        if (m_hooks.saved)
            m_hooks.saved(restored);
    });
    // The back button is looked up by object name. If the name changes in the page, the lookup
    // gives null and showInPlace() leaves the keyboard where it is.
    showInPlace(history, history->findChild<QWidget*>(QStringLiteral("history.back")));
}

void RecordEditor::showOutline(const WorkspaceRecord& stored)
{
    auto* outline = new WorkspaceOutline(m_workspace, m_hooks.recoveryCopies, stored, m_hooks.onDeviceModel);
    connect(outline, &WorkspaceOutline::closed, this, &RecordEditor::returnToDocument);
    showInPlace(outline, outline->findChild<QWidget*>(QStringLiteral("outline.back")));
}

void RecordEditor::showInPlace(QWidget* page, QWidget* back)
{
    // The return focus is noted only when leaving the document itself. Going from the document to
    // the outline and on to history replaces the outline, yet Back still lands on the widget that
    // had the keyboard in the document.
    if (m_inPlace)
        removeLater(m_inPlace);
    else
        m_returnFocus = m_document->focusWidget();
    m_inPlace = page;
    m_documentFrame->addWidget(page);
    m_documentFrame->setCurrentWidget(page);
    // The keyboard starts on the page's way back, and returns to where it was on the document.
    if (back)
        back->setFocus(Qt::OtherFocusReason);
}

void RecordEditor::returnToDocument()
{
    // Both a page's own Back and followStoredDocument() lead here, so a call with nothing in place
    // must do nothing.
    if (!m_inPlace)
        return;
    // The document is made current before the other page is taken out, so the stack never has to
    // pick a page itself. The focus pointer empties if its widget has been deleted meanwhile, and
    // focus is then left alone.
    m_documentFrame->setCurrentWidget(m_document);
    if (m_returnFocus)
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    // Back is a click inside the page that goes.
    removeLater(m_inPlace);
    // Cleared by hand because a QPointer empties only when its widget is destroyed. Until then the
    // outgoing page would still count as being in place.
    m_inPlace = nullptr;
}

void RecordEditor::followStoredDocument()
{
    // Runs on every change to the workspace's records, so the cheap test comes first. A page in
    // place also guarantees that m_document is set, which the second test relies on.
    if (m_inPlace && !m_document->editor().latestNewsletter())
        returnToDocument();
}

// --- the record form --------------------------------------------------------------------------------

QWidget* RecordEditor::recordPage()
{
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(12);
    auto* cancel = new StudioButton(QStringLiteral("Cancel"));
    // The route's way out, as every editor route names it.
    cancel->setObjectName(QStringLiteral("route.close"));
    connect(cancel, &QPushButton::clicked, this, &RecordEditor::cancel);
    actionRow->addWidget(cancel);
    m_save = new StudioButton(m_state->saveLabel());
    m_save->setObjectName(QStringLiteral("recordEditor.save"));
    applyPrimaryActionStyle(*m_save);
    // A disabled button ignores its shortcut, so the save keys follow the same canSave() rule that
    // refresh() applies to the button.
    m_save->setShortcut(QKeySequence::Save);
    connect(m_save, &QPushButton::clicked, this, &RecordEditor::save);
    actionRow->addWidget(m_save);

    auto* column = new QWidget;
    column->setMaximumWidth(920);
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(36, 24, 36, 24);
    form->setSpacing(14);
    const QString kind = m_state->record().kind;
    // A kind that matches none of these adds no fields, and the column then holds just the message
    // line.
    if (kind == RecordKind::project)
        projectForm(form);
    else if (kind == RecordKind::source)
        sourceForm(form);
    else if (kind == RecordKind::idea)
        ideaForm(form);
    m_message = library::plainLabel(QString(), studioTextFont(StudioTextStyle::callout));
    m_message->setObjectName(QStringLiteral("recordEditor.message"));
    form->addWidget(m_message);
    form->addStretch(1);

    auto* centred = new QWidget;
    auto* centring = new QHBoxLayout(centred);
    centring->setContentsMargins(0, 0, 0, 0);
    // The column takes up to its width and stands in the middle of whatever is left.
    centring->addStretch(1);
    // The stretch of 1000 against 1 on each side gives the column nearly all the width until its
    // maximum stops it. In 1200 points it takes 920 and leaves 140 on each side; in 800 it takes
    // about 798.
    centring->addWidget(column, 1000);
    centring->addStretch(1);
    auto* scroll = new StudioScrollView(Qt::Vertical);
    scroll->setContent(centred);

    auto* page = new StudioEditorPage(m_state->heading(), actions, scroll);
    // Kept so that refresh() can change the heading as the working copy changes.
    m_heading = page->heading();
    return page;
}

QLineEdit* RecordEditor::lineField(QVBoxLayout* form, const QString& label, const QString& key)
{
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("recordEditor.") + key);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    studioInput(field);
    field->setText(m_state->value(key));
    // textEdited fires for typing but not for setText(), so refresh() can fill the field without
    // the value coming back as an edit.
    connect(field, &QLineEdit::textEdited, this, [this, key](const QString& text) { m_state->setValue(key, text); });
    form->addWidget(fieldRow(label, field));
    // The order of this list decides which field gets the keyboard first, and refresh() reaches a
    // field only through it.
    m_lines.append({key, field});
    return field;
}

QPlainTextEdit* RecordEditor::textField(QVBoxLayout* form, const QString& label, const QString& key, int minimumHeight)
{
    auto* field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("recordEditor.") + key);
    field->setAccessibleName(label);
    // Tab moves on to the next field instead of putting a tab character into the text.
    field->setTabChangesFocus(true);
    field->setMinimumHeight(minimumHeight);
    studioInput(field);
    field->setPlainText(m_state->value(key));
    // textChanged also fires for setPlainText(). The connection therefore comes after the first
    // fill, and refresh() blocks the field's signals when it writes.
    connect(field, &QPlainTextEdit::textChanged, this, [this, key, field] { m_state->setValue(key, field->toPlainText()); });
    form->addWidget(fieldRow(label, field));
    m_texts.append({key, field});
    return field;
}

void RecordEditor::projectForm(QVBoxLayout* layout)
{
    lineField(layout, QStringLiteral("Project name"), RecordField::name);
    textField(layout, QStringLiteral("Description"), QStringLiteral("description"), 60);
    textField(layout, QStringLiteral("Audience"), RecordField::audience, 60);
    textField(layout, QStringLiteral("Writing voice"), RecordField::voice, 60);
    textField(layout, QStringLiteral("Research focus"), QStringLiteral("researchFocus"), 60);

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    // The button has no color of its own yet; refresh() paints it from the working copy.
    m_color = new QPushButton;
    m_color->setObjectName(QStringLiteral("recordEditor.color"));
    m_color->setAccessibleName(QStringLiteral("Project color"));
    m_color->setFixedSize(44, 26);
    connect(m_color, &QPushButton::clicked, this, &RecordEditor::pickColor);
    row->addWidget(fieldRow(QStringLiteral("Project color"), m_color), 0, Qt::AlignVCenter);
    QVariantList icons;
    for (const char* name : projectIconNames)
        icons.append(QString::fromLatin1(name));
    auto* icon = new StudioChoicePicker(QStringLiteral("Icon"), icons,
                                        [](const QVariant& value) { return capitalised(value.toString()); });
    icon->setObjectName(QStringLiteral("recordEditor.icon"));
    // Selected before the signal is connected, so filling the picker does not write to the working
    // copy.
    icon->setSelection(m_state->value(RecordField::icon));
    connect(icon, &StudioChoicePicker::selectionChanged, this,
            [this](const QVariant& value) { m_state->setValue(RecordField::icon, value.toString()); });
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addStretch(1);
    layout->addLayout(row);
}

void RecordEditor::sourceForm(QVBoxLayout* layout)
{
    lineField(layout, QStringLiteral("Title"), RecordField::title);
    lineField(layout, QStringLiteral("Source URL"), RecordField::url);
    lineField(layout, QStringLiteral("Author"), RecordField::author);
    textField(layout, QStringLiteral("Notes"), RecordField::text, 160);
}

void RecordEditor::ideaForm(QVBoxLayout* layout)
{
    lineField(layout, QStringLiteral("Working title"), RecordField::topic);
    textField(layout, QStringLiteral("Angle or notes"), RecordField::text, 235);
    // Without shaping, m_shape stays null and refresh() skips that whole block.
    if (m_state->offersShaping())
        layout->addWidget(shapingHelp());

    // refresh() takes this toggle as the sign of an idea form and then uses m_planSection,
    // m_planPending and m_status untested, so all four must be built together.
    m_includePlan = new StudioToggle(QStringLiteral("Include a plan"));
    m_includePlan->setObjectName(QStringLiteral("recordEditor.includePlan"));
    connect(m_includePlan, &QAbstractButton::toggled, this, [this](bool on) { m_state->setIncludesPlan(on); });
    layout->addWidget(m_includePlan, 0, Qt::AlignLeft);
    // The plan section takes a saved plan into the working copy, which Save then stores.
    const WorkspaceRecord& idea = m_state->record();
    // An idea with no reference of its own uses its id as the reference. The recovery id is always
    // the idea's own id, and it must match the one used for the restore check and the lookup
    // further down.
    PlanEditorInputs inputs{
        .markdown = m_state->value(RecordField::planMarkdown),
        .reference = idea.referenceID().value_or(idea.id()),
        .context = m_state->value(RecordField::topic),
        .recoveryID = idea.id(),
        // The plan goes into the working copy, whose own copy holds it at once: the plan editor's
        // copy goes next, and the idea's Save stores both.
        .save =
            [this](const QString& markdown, const QString& base) {
                // The plan has to be in the working copy before the copy is written, because the
                // keeper reads m_state when it writes; the other way round, the copy would lack
                // the plan.
                m_state->savePlan(markdown, base);
                m_recovery->keepNow();
            },
        .model = m_hooks.onDeviceModel,
    };
    auto* plan = new ContentPlanSection(m_hooks.recoveryCopies, std::move(inputs), true);
    plan->setObjectName(QStringLiteral("recordEditor.plan"));
    // Two facts are tracked apart: m_planEditing rises and falls with the plan editor, while
    // m_planTaken, once set, lasts until the idea is saved.
    connect(plan, &ContentPlanSection::dirtyChanged, this, [this](bool dirty) {
        m_planEditing = dirty;
        followPlan();
    });
    connect(plan, &ContentPlanSection::planSaved, this, [this] {
        m_planTaken = true;
        followPlan();
    });
    m_planSection = plan;
    layout->addWidget(m_planSection);
    // The idea's kept plan the writer chose to restore: the plan editor opens on it, still unsaved.
    if (restoresPlan(m_hooks.recoveryCopies, idea.id())) {
        // An idea that holds no plan (never stored) takes the plan the kept draft was based on.
        if (!m_state->includesPlan()) {
            const std::optional<RecoveryCopy> kept =
                m_hooks.recoveryCopies->find(QString::fromLatin1(PlanEditorState::recoveryEditor), idea.id());
            // With no kept copy to be found, the base is an empty plan.
            m_state->setValue(RecordField::planMarkdown,
                              kept ? kept->content.value(QStringLiteral("base")).toString() : QString());
        }
        plan->open();
        m_planEditing = plan->holdsUnsaved();
        // followPlan() would also run refresh(), which needs the heading and widgets not built
        // yet. Nothing has been taken from the section so far, so the editor's own state decides
        // the flag alone.
        setPlanDirty(m_planEditing);
    }
    m_planPending = library::mutedLabel(QStringLiteral("The plan is stored with the idea when you save the idea."),
                                        studioTextFont(StudioTextStyle::callout));
    m_planPending->setObjectName(QStringLiteral("recordEditor.planPending"));
    layout->addWidget(m_planPending);

    QVariantList statuses;
    for (IdeaStage stage : allIdeaStages)
        statuses.append(rawValue(stage));
    m_status = new StudioLabeledChoice(QStringLiteral("Status"), statuses, ideaStatusLabel);
    m_status->setObjectName(QStringLiteral("recordEditor.status"));
    // The choice gets its selection in refresh(), with signals blocked, so showing the stored
    // status is not taken for an edit.
    connect(m_status, &StudioLabeledChoice::selectionChanged, this,
            [this](const QVariant& value) { m_state->setValue(RecordField::status, value.toString()); });
    layout->addWidget(m_status, 0, Qt::AlignLeft);
}

QWidget* RecordEditor::shapingHelp()
{
    auto* help = new QWidget;
    help->setObjectName(QStringLiteral("recordEditor.shapingHelp"));
    auto* layout = new QVBoxLayout(help);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The button, the reason beside it, the progress line and the card are all built once here;
    // refresh() decides which of them show.
    m_shape = new StudioButton(QStringLiteral("Shape with ") + studio_chat_agent::displayName(StudioChatAgent::claude),
                               QStringLiteral("sparkles"));
    m_shape->setObjectName(QStringLiteral("recordEditor.shape"));
    connect(m_shape, &QPushButton::clicked, this, &RecordEditor::shape);
    auto* shapeRow = new QHBoxLayout;
    shapeRow->setSpacing(10);
    shapeRow->addWidget(m_shape, 0, Qt::AlignVCenter);
    m_shapeWhy = library::mutedLabel(QString(), studioTextFont(StudioTextStyle::caption));
    m_shapeWhy->setObjectName(QStringLiteral("recordEditor.shapeUnavailable"));
    m_shapeWhy->setWordWrap(true);
    shapeRow->addWidget(m_shapeWhy, 1, Qt::AlignVCenter);
    layout->addLayout(shapeRow);
    m_shaping = library::mutedLabel(QStringLiteral("Claude is shaping the idea…"), studioTextFont(StudioTextStyle::callout));
    m_shaping->setObjectName(QStringLiteral("recordEditor.shaping"));
    layout->addWidget(m_shaping);

    auto* card = new StudioSurface(14);
    m_suggestion = card;
    card->setObjectName(QStringLiteral("recordEditor.suggestion"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->setSpacing(8);
    m_suggestionTitle = library::plainLabel(QString(), studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
    m_suggestionTitle->setObjectName(QStringLiteral("recordEditor.suggestion.title"));
    cardLayout->addWidget(m_suggestionTitle);
    m_suggestionBody = library::plainLabel(QString(), QuillmereTypography::interfaceFont(14));
    m_suggestionBody->setObjectName(QStringLiteral("recordEditor.suggestion.body"));
    m_suggestionBody->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    cardLayout->addWidget(m_suggestionBody);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* use = new StudioButton(QStringLiteral("Use this idea"));
    use->setObjectName(QStringLiteral("recordEditor.suggestion.use"));
    applyPrimaryActionStyle(*use);
    // Both buttons act on m_state alone. The card goes away when refresh() next finds no
    // suggestion.
    connect(use, &QPushButton::clicked, m_state, &RecordEditorState::useSuggestion);
    buttons->addWidget(use);
    auto* dismiss = new StudioButton(QStringLiteral("Dismiss"));
    dismiss->setObjectName(QStringLiteral("recordEditor.suggestion.dismiss"));
    connect(dismiss, &QPushButton::clicked, m_state, &RecordEditorState::dismissSuggestion);
    buttons->addWidget(dismiss);
    buttons->addStretch(1);
    cardLayout->addLayout(buttons);
    layout->addWidget(card);
    return help;
}

// --- actions ----------------------------------------------------------------------------------------

void RecordEditor::pickColor()
{
    // Starts from the same palette color the button shows, so the dialog and the swatch agree.
    auto* dialog = new QColorDialog(studioPaletteOf(this).project(m_state->value(RecordField::color)), this);
    dialog->setObjectName(QStringLiteral("recordEditor.colorDialog"));
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& picked) {
        // The dialog may hand back a color in another model such as HSV, so it is turned into RGB
        // first. The parts are stored as fractions: 255, 128, 0 becomes 1.0, about 0.502 and 0.0.
        const QColor rgb = picked.toRgb();
        if (!rgb.isValid())
            return;
        m_state->setColor(rgb.redF(), rgb.greenF(), rgb.blueF());
    });
    // open() returns at once, so the choice arrives later through the signal and the dialog
    // deletes itself when closed.
    dialog->open();
}

void RecordEditor::cancel()
{
    // A plan not stored yet: the window's unsaved-changes question decides, and its Discard drops
    // the copies.
    if (m_planDirty) {
        if (m_hooks.closeRecord)
            m_hooks.closeRecord();
        return;
    }
    // The writer gave the edits up: no copy of them is offered later.
    if (m_recovery)
        m_recovery->discarded();
    // Comes after the copy is given up, because closing may hide or destroy the page, and both of
    // those write a copy that is still pending.
    if (m_hooks.closeRecord)
        m_hooks.closeRecord();
}

void RecordEditor::save()
{
    if (!m_state->canSave())
        return;
    const std::optional<WorkspaceRecord> stored = m_state->saveRecord(m_hooks.preferences);
    // When nothing was stored, the page, its edits and the recovery copy all stay as they are.
    if (!stored)
        return;
    m_recovery->stored();
    m_planTaken = false;
    setPlanDirty(false);
    // Last, with the copy settled and the host already told that no plan is pending, because the
    // host may close the editor from here.
    if (m_hooks.saved)
        m_hooks.saved(*stored);
}

void RecordEditor::shape()
{
    // Checked again although the button follows the same conditions: agent access or the tool may
    // have changed since the last refresh(). An empty claudeInstalled counts as not installed.
    const bool installed = m_hooks.claudeInstalled && m_hooks.claudeInstalled();
    if (!m_hooks.shapingModel || !installed || !m_workspace.agentAccessEnabled())
        return;
    // The request belongs to no view: it runs to its end even when the page goes.
    QCoro::connect(m_state->shapeIdea(m_hooks.shapingModel()), m_state, [] {});
}

bool RecordEditor::holdsPlanNotStored() const
{
    const QString key = RecordField::planMarkdown;
    // A plan opened as "A" and taken as "B" counts, but one taken and still "A" does not. A
    // difference that did not come through the plan section is left out by m_planTaken.
    return m_planTaken && m_state->record().fields.value(key) != m_state->original().fields.value(key);
}

void RecordEditor::followPlan()
{
    // Either reason is enough: taking the plan ends the editing, yet the flag stays up until the
    // idea itself is stored.
    setPlanDirty(m_planEditing || holdsPlanNotStored());
    refresh();
}

void RecordEditor::setPlanDirty(bool dirty)
{
    // The host hears only of changes: from a clean start, setting true, true, false calls the hook
    // twice.
    if (m_planDirty == dirty)
        return;
    m_planDirty = dirty;
    if (m_hooks.dirtyChanged)
        m_hooks.dirtyChanged(dirty);
}

void RecordEditor::refresh()
{
    if (!m_save)
        return;
    m_heading->setText(m_state->heading());
    m_save->setEnabled(m_state->canSave());
    // Writing a value the field already shows would throw the cursor to the end in the middle of
    // typing, so equal text is left alone.
    for (const auto& [key, field] : std::as_const(m_lines)) {
        if (field->text() != m_state->value(key))
            field->setText(m_state->value(key));
    }
    for (const auto& [key, field] : std::as_const(m_texts)) {
        if (field->toPlainText() != m_state->value(key)) {
            const QSignalBlocker quiet(field);
            field->setPlainText(m_state->value(key));
        }
    }
    const std::optional<QString>& message = m_state->message();
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));
    // Read from the current palette each time, so the color follows a change of theme at the next
    // refresh.
    QPalette red = m_message->palette();
    red.setColor(QPalette::WindowText, studioPaletteOf(this).danger());
    m_message->setPalette(red);
    if (m_color) {
        const QColor shown = studioPaletteOf(this).project(m_state->value(RecordField::color));
        m_color->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 6px;").arg(shown.name()));
    }
    if (m_includePlan) {
        // setChecked() would otherwise emit toggled and call setIncludesPlan() from inside the
        // refresh it came from.
        const QSignalBlocker quiet(m_includePlan);
        m_includePlan->setChecked(m_state->includesPlan());
        m_planSection->setVisible(m_state->includesPlan());
        m_planSection->setMarkdown(m_state->value(RecordField::planMarkdown));
        // The note waits until the plan editor is closed, since an open editor may hold words that
        // have not been taken yet.
        m_planPending->setVisible(m_state->includesPlan() && holdsPlanNotStored() && !m_planSection->isOpen());
        const QSignalBlocker quietStatus(m_status);
        m_status->setSelection(m_state->value(RecordField::status));
    }
    if (m_shape) {
        const bool installed = m_hooks.claudeInstalled && m_hooks.claudeInstalled();
        m_shape->setEnabled(!m_state->shapingIdea() && m_workspace.agentAccessEnabled() && installed
                            && bool(m_hooks.shapingModel) && !m_state->ideaText().isEmpty());
        // A button that is off says why, in one sentence, beside it.
        const QString agent = studio_chat_agent::displayName(StudioChatAgent::claude);
        QString why;
        // The first obstacle wins, so with agent access off and the tool not installed only the
        // setting is named. A running request or a missing model gives no reason, although the
        // button is off in both cases.
        if (m_state->shapingIdea() || !m_hooks.shapingModel)
            why.clear();
        else if (!m_workspace.agentAccessEnabled())
            why = QStringLiteral("Turn on agent access in Settings \u2192 AI agents to shape ideas with ") + agent + QLatin1Char('.');
        else if (!installed)
            why = QStringLiteral("Install ") + agent
                + QStringLiteral(" Code (the claude command in ~/.local/bin or /usr/local/bin) to shape ideas with it.");
        else if (m_state->ideaText().isEmpty())
            why = QStringLiteral("Write a working title or notes for ") + agent + QStringLiteral(" to shape.");
        m_shapeWhy->setText(why);
        m_shapeWhy->setVisible(!why.isEmpty());
        m_shaping->setVisible(m_state->shapingIdea());
        const std::optional<PostIdeaText>& suggestion = m_state->ideaSuggestion();
        m_suggestion->setVisible(suggestion.has_value());
        m_suggestionTitle->setText(suggestion ? suggestion->title : QString());
        m_suggestionBody->setText(suggestion ? suggestion->body : QString());
    }
}

} // namespace quillmere::editors
