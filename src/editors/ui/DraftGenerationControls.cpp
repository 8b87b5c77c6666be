/*
 * Edits a draft's brief, voice and references and starts its generation. Fields write into
 * DraftStudioState, whose draftChanged signal brings refresh() back to write the state into the
 * widgets; each direction first compares values, which ends the loop. The voice picker is rebuilt
 * when its options change and the references menu when a source changes, while a plain refresh
 * only updates their selection and checks. The state is held by reference and must outlive the
 * widget.
 */
#include "editors/ui/DraftGenerationControls.h"

#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/theme/StudioAppearance.h"
#include "editors/DraftStudioState.h"
#include "views/DraftFieldText.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillmere::editors {

namespace {

// The project's sources, each as its id and title, newest row first: before the lists are read,
// from their summaries, so that the menu never reads every source's text; from the lists after.
QList<std::pair<QString, QString>> sourceTitles(const Workspace& workspace)
{
    QList<std::pair<QString, QString>> titles;
    try {
        // A visit that returns false or throws is not reported as an error; both lead to reading
        // the full source list below.
        if (visitListedSummaries(workspace, RecordKind::source, workspace.projectID(), [&titles](const RecordSummary& summary) {
                titles.append({summary.id, summary.title});
                return true;
            }))
            return titles;
    } catch (const std::exception&) {
    }
    // Drops titles gathered before a visit broke off, which would otherwise appear twice in the
    // menu.
    titles.clear();
    for (const WorkspaceRecord& source : workspace.items(RecordKind::source))
        titles.append({source.id(), source.title()});
    return titles;
}

// Tab moves to the next control instead of typing a tab character, so the form can be walked by
// keyboard.
QPlainTextEdit* briefEditor(const QString& title, QWidget* parent)
{
    auto* field = new QPlainTextEdit(parent);
    field->setPlaceholderText(title);
    field->setAccessibleName(title);
    field->setTabChangesFocus(true);
    const int line = field->fontMetrics().lineSpacing();
    // The field takes between two and five lines plus 24 pixels: with a line spacing of 16 that is
    // 56 to 104 pixels.
    field->setMinimumHeight(2 * line + 24);
    field->setMaximumHeight(5 * line + 24);
    studioInput(field);
    return field;
}

// Writes a field's text through the binding unless it already holds it.
void bindText(QPlainTextEdit* field, DraftStudioState& state, const QString& key)
{
    // The field is also the connection's context, so the connection ends with it. The state is
    // captured by reference and has to live at least as long.
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, &state, key] {
        if (field->toPlainText() != state.value(key))
            state.setValue(key, field->toPlainText());
    });
}

void showText(QPlainTextEdit* field, const QString& text)
{
    // setPlainText resets the cursor and the undo history, so it must not run on text the field
    // already shows, above all while the user is typing in it.
    if (field->toPlainText() != text)
        field->setPlainText(text);
}

} // namespace

// m_options is passed as parent to the reply field and the references menu, so it must stay
// declared before both in the class.
DraftGenerationControls::DraftGenerationControls(DraftStudioState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_briefCaption(draftFieldLabel(QStringLiteral("Writing brief")))
    , m_brief(briefEditor(QStringLiteral("What do you want to write about?"), this))
    , m_generate(new StudioButton(QString(), this))
    , m_optionsToggle(new StudioButton(QStringLiteral("Generation options"), QStringLiteral("chevron.right"), this))
    , m_options(new QWidget(this))
    , m_replyDirection(briefEditor(QStringLiteral("Additional direction for your reply"), m_options))
    , m_references(new StudioFilterMenu(QStringLiteral("References"), QString(), m_options))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_brief->setAccessibleName(QStringLiteral("Writing brief"));
    layout->addWidget(m_briefCaption);
    layout->addWidget(m_brief);
    applyPrimaryActionStyle(*m_generate);
    layout->addWidget(m_generate, 0, Qt::AlignLeft);
    layout->addWidget(m_optionsToggle, 0, Qt::AlignLeft);
    auto* options = new QVBoxLayout(m_options);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(10);
    options->addWidget(m_replyDirection);
    options->addWidget(m_references, 0, Qt::AlignLeft);
    layout->addWidget(m_options);
    m_options->hide();

    bindText(m_brief, m_state, RecordField::brief);
    // Both editors are bound to the same brief field. refresh() shows one or the other by post
    // format and fills both, so the text carries over when the format changes.
    bindText(m_replyDirection, m_state, RecordField::brief);
    connect(m_generate, &QAbstractButton::clicked, this, [this] {
        // Checked again at the click, because the button's enabled state dates from the last
        // refresh.
        if (generationButtonEnabled(m_state))
            generateDraft(m_state, currentModel(m_model));
    });
    connect(m_optionsToggle, &QAbstractButton::clicked, this, [this] {
        // isVisibleTo asks whether the options would show if this widget did. isVisible would be
        // false whenever the page itself is hidden, and the toggle could then only open them.
        m_options->setVisible(!m_options->isVisibleTo(this));
        m_optionsToggle->setImage(StudioImage::symbol(m_options->isVisibleTo(this) ? QStringLiteral("chevron.down")
                                                                                   : QStringLiteral("chevron.right")));
    });
    connect(&m_state, &DraftStudioState::draftChanged, this, &DraftGenerationControls::refresh);
    rebuildReferences();
    // The menu lists the sources: only a change of a source builds it again.
    connect(&m_state.workspace(), &Workspace::recordsChanged, this, [this] {
        if (lastChangeTouches(m_state.workspace(), RecordKind::source))
            rebuildReferences();
    });
    // The generate button's title, image and enabled state are worked out again when settings
    // change, since the first two are read from them.
    connect(&m_state.workspace(), &Workspace::settingsChanged, this, &DraftGenerationControls::refresh);
    refresh();
}

void DraftGenerationControls::refresh()
{
    // A reply hides the general brief with its caption and shows the direction field, which sits
    // inside the collapsible options and so appears only once they are open.
    const bool reply = m_state.draft().postFormat() == PostFormat::reply;
    m_briefCaption->setVisible(!reply);
    m_brief->setVisible(!reply);
    m_replyDirection->setVisible(reply);
    showText(m_brief, m_state.value(RecordField::brief));
    showText(m_replyDirection, m_state.value(RecordField::brief));
    const QJsonObject& settings = m_state.workspace().settings();
    m_generate->setText(generationButtonTitle(settings));
    const std::optional<QString> mark = generationButtonMark(settings);
    m_generate->setImage(mark ? StudioImage::mark(*mark) : StudioImage::symbol(QStringLiteral("person.3")));
    m_generate->setEnabled(generationButtonEnabled(m_state));
    rebuildVoices();
    syncReferences();
}

// The options are computed from the current tone, so choosing a voice can itself change the list
// and replace the picker.
void DraftGenerationControls::rebuildVoices()
{
    const QString tone = m_state.value(RecordField::tone);
    const QStringList options = voiceOptions(tone);
    if (!m_voice || options != m_voiceOptions) {
        // The old picker may be the one announcing this very change.
        if (m_voice) {
            // deleteLater acts only once control is back in the event loop, so the old picker is
            // hidden now to keep it from showing beside the new one.
            m_voice->hide();
            m_voice->deleteLater();
        }
        m_voiceOptions = options;
        QVariantList values;
        for (const QString& option : options)
            values << option;
        m_voice = new StudioChoicePicker(QStringLiteral("Voice"), values,
                                         [](const QVariant& value) { return voiceLabel(value.toString()); }, {}, m_options);
        connect(m_voice, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& value) {
            // Ignores the selection set at the end of this method, which matches the tone already
            // stored.
            if (value.toString() != m_state.value(RecordField::tone))
                m_state.setValue(RecordField::tone, value.toString());
        });
        // The cast relies on the constructor giving m_options a QVBoxLayout. Index 0 keeps the
        // voice above the reply direction and the references, however often it is rebuilt.
        static_cast<QVBoxLayout*>(m_options->layout())->insertWidget(0, m_voice, 0, Qt::AlignLeft);
    }
    m_voice->setSelection(tone);
}

void DraftGenerationControls::syncReferences()
{
    m_references->setValue(referencesValue(m_state));
    for (QAction* toggle : m_references->choices()->actions()) {
        // Without the blocker, setChecked would emit toggled, and the handler would treat this
        // update as the user's own choice and call toggleReference.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(m_state.selectedSources.contains(toggle->data().toString()));
    }
}

// Hides the menu when the project has no sources, then fills it afresh. It is kept apart from
// syncReferences because it reads the sources, which is too much work for each draft change.
void DraftGenerationControls::rebuildReferences()
{
    const QList<std::pair<QString, QString>> sources = sourceTitles(m_state.workspace());
    m_references->setVisible(!sources.isEmpty());
    m_references->setValue(referencesValue(m_state));
    QMenu* menu = m_references->choices();
    // Deletes the actions the menu owns, and their connections with them, so no old toggle can
    // fire for a source that is gone.
    menu->clear();
    for (const auto& source : sources) {
        const QString id = source.first;
        QAction* toggle = menu->addAction(studioMenuText(source.second));
        toggle->setCheckable(true);
        toggle->setData(id);
        // Set before the signal is connected, so building the menu selects nothing anew.
        toggle->setChecked(m_state.selectedSources.contains(id));
        connect(toggle, &QAction::toggled, this, [this, toggle, id](bool on) {
            // Past six the toggle stays off; the refresh that follows a change sets every check.
            if (toggleReference(m_state, id, on) != on) {
                // With six chosen, checking a seventh calls toggleReference with true and gets
                // false back. The check is taken off silently, or the handler would run a second
                // time for the removal.
                const QSignalBlocker quiet(toggle);
                toggle->setChecked(false);
            }
        });
    }
}

} // namespace quillmere::editors
