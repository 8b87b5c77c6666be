/*
 * Ties a notes field, the last reply and two buttons to the draft state. Typing writes the notes
 * straight into the state, and draftChanged brings the state back into the controls through
 * refresh. The buttons pass the state and the current model to free functions that do the
 * rewriting and restoring.
 */
#include "editors/ui/DraftRewriteControls.h"

#include "design/controls/StudioButton.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioTextStyles.h"
#include "editors/DraftStudioState.h"
#include "views/PostPreviewParts.h"
#include "workspace/RecordKinds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillmere::editors {

DraftRewriteControls::DraftRewriteControls(DraftStudioState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_notes(new QPlainTextEdit(this))
    , m_reply(library::mutedLabel(QString(), studioTextFont(StudioTextStyle::caption), this))
    , m_rewrite(new StudioButton(QStringLiteral("Rewrite draft"), this))
    , m_restore(new StudioButton(QStringLiteral("Restore earlier wording"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_notes->setPlaceholderText(QStringLiteral("Revision notes"));
    m_notes->setAccessibleName(QStringLiteral("Revision notes"));
    m_notes->setTabChangesFocus(true);
    const int line = m_notes->fontMetrics().lineSpacing();
    // The field grows from two to five lines, with 24 pixels to spare: a line spacing of 16 gives
    // 56 to 104 pixels.
    m_notes->setMinimumHeight(2 * line + 24);
    m_notes->setMaximumHeight(5 * line + 24);
    studioInput(m_notes);
    layout->addWidget(m_notes);
    m_reply->setWordWrap(true);
    layout->addWidget(m_reply);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(m_rewrite);
    row->addWidget(m_restore);
    row->addStretch();
    layout->addLayout(row);

    // The notes are a plain member of the state and assigning them signals nothing, so the button
    // is enabled or disabled here as well as in refresh.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        m_state.rewriteNotes = m_notes->toPlainText();
        m_rewrite->setEnabled(canRewrite(m_state.rewriteNotes));
    });
    // The model is asked for at the click, so a source set after construction is used.
    connect(m_rewrite, &QAbstractButton::clicked, this, [this] { rewriteDraft(m_state, currentModel(m_model)); });
    connect(m_restore, &QAbstractButton::clicked, this, [this] { restoreEarlierWording(m_state, currentModel(m_model)); });
    connect(&m_state, &DraftStudioState::draftChanged, this, &DraftRewriteControls::refresh);
    refresh();
}

void DraftRewriteControls::refresh()
{
    // Setting the text again would move the cursor to the start and drop the undo history, so it
    // is done only when the state's notes differ, not after each keystroke.
    if (m_notes->toPlainText() != m_state.rewriteNotes)
        m_notes->setPlainText(m_state.rewriteNotes);
    const QString reply = m_state.value(RecordField::notesReply);
    m_reply->setText(reply);
    m_reply->setVisible(!reply.isEmpty());
    m_rewrite->setEnabled(canRewrite(m_state.rewriteNotes));
    m_restore->setVisible(!m_state.value(RecordField::previousContent).isEmpty());
}

} // namespace quillmere::editors
