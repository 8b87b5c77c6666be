/*
 * Wraps a QPlainTextEdit in a card and sizes it to its text. Typed and assigned text both pass
 * through one textChanged handler, which refits the height and then emits titleEdited. setTitle
 * raises m_setting around its own change, so the caller never gets its own title back as an edit.
 */
#include "views/DraftTitleField.h"

#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "views/DraftFieldText.h"

#include <QLabel>

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

namespace quillmere::editors {

DraftTitleField::DraftTitleField(QWidget* parent)
    : QWidget(parent)
    , m_field(new QPlainTextEdit)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(draftFieldLabel(QStringLiteral("Draft title")));
    auto* card = new StudioSurface(10);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(11, 11, 11, 11);
    cardLayout->addWidget(m_field);
    layout->addWidget(card);

    m_field->setObjectName(QStringLiteral("draft.title"));
    m_field->setAccessibleName(QStringLiteral("Draft title"));
    m_field->setPlaceholderText(QStringLiteral("Give this draft a title"));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setFont(QuillmereTypography::titleFont(19));
    // Tab moves on to the next control instead of typing a tab into the title.
    m_field->setTabChangesFocus(true);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->document()->setDocumentMargin(0);
    m_field->viewport()->setAutoFillBackground(false);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // The field itself carries a style sheet, which keeps palette changes from reaching it: follow the card.
    StudioPaletteFollower::follow(this, [this](const StudioPalette& palette) {
        QPalette colors = m_field->palette();
        // The style sheet that clears the background also stops the theme's text colour reaching it.
        colors.setColor(QPalette::Text, palette.ink());
        colors.setColor(QPalette::PlaceholderText, palette.muted());
        m_field->setPalette(colors);
    });
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        fitLines();
        if (!m_setting)
            Q_EMIT titleEdited(m_field->toPlainText());
    });
    // No text has changed yet, so the first height needs its own call; an empty document counts as
    // one line.
    fitLines();
}

QString DraftTitleField::title() const { return m_field->toPlainText(); }

void DraftTitleField::setTitle(const QString& title)
{
    // Setting equal text would still reset the document and clear its undo history, so a caller
    // may hand each edit straight back.
    if (title == m_field->toPlainText())
        return;
    const int caret = m_field->textCursor().position();
    m_setting = true;
    m_field->setPlainText(title);
    m_setting = false;
    QTextCursor cursor = m_field->textCursor();
    // A caret beyond the new end moves to the end: at 10, with a new title of 4 characters, it
    // lands on 4.
    cursor.setPosition(std::min(caret, int(title.size())));
    m_field->setTextCursor(cursor);
}

// Counts wrapped lines over all paragraphs, taking at least one for a paragraph not laid out yet.
// With a line spacing of 24, three lines give 3 * 27 + 4 = 85 pixels.
void DraftTitleField::fitLines()
{
    // One to five lines; longer titles scroll inside.
    const int line = m_field->fontMetrics().lineSpacing() + 3;
    int lines = 0;
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 5);
    m_field->setFixedHeight(lines * line + 4);
}

} // namespace quillmere::editors
