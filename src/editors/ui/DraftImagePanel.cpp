/*
 * Edits the image prompt of a draft and starts prompt or image generation. Typed text goes into
 * DraftStudioState, and refresh() brings the state back into the fields and decides which buttons
 * can be used. A prompt may also be started without a click, from showEvent() or from a refresh
 * that finds the draft has just gained context; m_hadContext links the two.
 */
#include "editors/ui/DraftImagePanel.h"

#include "design/controls/StudioButton.h"
#include "design/theme/StudioAppearance.h"
#include "editors/DraftImageGeneration.h"
#include "editors/DraftStudioState.h"
#include "views/PostPreviewParts.h"
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillmere::editors {

DraftImagePanel::DraftImagePanel(DraftStudioState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_prompt(new QPlainTextEdit(this))
    , m_direction(new QLineEdit(this))
    , m_regenerate(new StudioButton(QStringLiteral("Regenerate prompt"), QStringLiteral("arrow.clockwise"), this))
    , m_generate(new StudioButton(QStringLiteral("Generate image"), QStringLiteral("sparkles"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_prompt->setPlaceholderText(QStringLiteral("Image prompt"));
    m_prompt->setAccessibleName(QStringLiteral("Image prompt"));
    m_prompt->setTabChangesFocus(true);
    const int line = m_prompt->fontMetrics().lineSpacing();
    m_prompt->setMinimumHeight(2 * line + 24);
    m_prompt->setMaximumHeight(5 * line + 24);
    studioInput(m_prompt);
    layout->addWidget(m_prompt);
    QFont helpFont = font();
    helpFont.setPointSize(12);
    m_help = library::mutedLabel(QString(), helpFont, this);
    m_help->setWordWrap(true);
    layout->addWidget(m_help);
    m_direction->setPlaceholderText(QStringLiteral("Optional direction for a new prompt"));
    m_direction->setAccessibleName(QStringLiteral("Optional direction for a new prompt"));
    studioInput(m_direction);
    layout->addWidget(m_direction);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_regenerate);
    buttons->addWidget(m_generate);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        // Skips the text that refresh() puts in, which is already the stored prompt.
        if (m_prompt->toPlainText() != m_state.value(RecordField::imagePrompt))
            m_state.setValue(RecordField::imagePrompt, m_prompt->toPlainText());
    });
    // textEdited fires only for the user's typing, so setText in refresh() does not come back
    // here. The direction is a plain member of the state, so the refresh is called by hand.
    connect(m_direction, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.promptDirection = text;
        refresh();
    });
    // The model is looked up at each click, so one given through setModel after construction is
    // used.
    connect(m_regenerate, &QAbstractButton::clicked, this, [this] { regenerateImagePrompt(m_state, currentModel(m_model)); });
    connect(m_generate, &QAbstractButton::clicked, this, [this] { generateImage(m_state, currentModel(m_model)); });
    // No agent callback is set yet, so this first pass counts the agent as not connected; a later
    // refresh takes it into account.
    refresh();
}

void DraftImagePanel::refresh()
{
    const QString prompt = m_state.value(RecordField::imagePrompt);
    // Replacing the text would move the cursor to the start, so equal text is left alone.
    if (m_prompt->toPlainText() != prompt)
        m_prompt->setPlainText(prompt);
    if (m_direction->text() != m_state.promptDirection)
        m_direction->setText(m_state.promptDirection);
    const bool context = hasImageContext(m_state.draft());
    m_help->setText(context ? QStringLiteral("Your writing connection creates the prompt from this draft. You can edit it before "
                                             "generating the image.")
                            : QStringLiteral("Add a writing brief or post text to create an image prompt automatically."));
    // Shown only when something can write a prompt, either the API or a connected agent, and
    // usable only when the draft has context to write from.
    m_regenerate->setVisible(writesThroughApi(m_state.workspace().settings()) || agentConnected());
    m_regenerate->setEnabled(context);
    m_generate->setEnabled(canGenerateImage(m_state, agentConnected()));
    // Gaining context while shown writes a prompt, as showing the panel does.
    if (isVisible() && m_hadContext && !*m_hadContext && context)
        startImagePromptIfNeeded(m_state, agentConnected(), currentModel(m_model));
    // Recorded only while visible. Going from false to true starts a prompt once, and the stored
    // true keeps later refreshes from starting another. Before the first showing the value is
    // unset, which starts nothing.
    if (isVisible())
        m_hadContext = context;
}

void DraftImagePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Brought up to date before the prompt is started, so context gained while the panel was
    // hidden is handled by the call below and not taken for new at the next refresh.
    m_hadContext = hasImageContext(m_state.draft());
    startImagePromptIfNeeded(m_state, agentConnected(), currentModel(m_model));
}

} // namespace quillmere::editors
