#include "design/writing/WritingFindBar.h"

#include "design/theme/StudioAppearance.h"
#include "design/writing/WritingTextFinder.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

namespace quillmere {

WritingFindBar::WritingFindBar(QTextEdit* edit, QWidget* parent)
    : QWidget(parent)
    , m_edit(edit)
{
    setObjectName(QStringLiteral("writing.findBar"));
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    studioInput(m_field);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_previous = new QToolButton(this);
    m_previous->setText(QStringLiteral("‹"));
    m_previous->setToolTip(QStringLiteral("Previous match"));
    m_next = new QToolButton(this);
    m_next->setText(QStringLiteral("›"));
    m_next->setToolTip(QStringLiteral("Next match"));
    auto* done = new QToolButton(this);
    done->setText(QStringLiteral("Done"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(6);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(done);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, [this] { search(true); });
    connect(m_previous, &QToolButton::clicked, this, &WritingFindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &WritingFindBar::findNext);
    connect(done, &QToolButton::clicked, this, &WritingFindBar::close);
    connect(m_edit, &QTextEdit::textChanged, this, [this] {
        if (isVisible())
            showMatches();
    });
    hide();
}

void WritingFindBar::open()
{
    show();
    // A selection in the text starts the search with that text.
    const QString selected = m_edit->textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_field->setText(selected);
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
    showMatches();
}

void WritingFindBar::close()
{
    hide();
    m_edit->setExtraSelections({});
    m_edit->setFocus(Qt::OtherFocusReason);
}

void WritingFindBar::setMatchColor(const QColor& color)
{
    m_matchColor = color;
    if (isVisible())
        showMatches();
}

QString WritingFindBar::status() const { return m_status->text(); }

void WritingFindBar::findNext() { step(false); }

void WritingFindBar::findPrevious() { step(true); }

void WritingFindBar::search(bool fromSelectionStart) { selectMatch(false, fromSelectionStart); }

void WritingFindBar::step(bool backward) { selectMatch(backward, false); }

void WritingFindBar::selectMatch(bool backward, bool inclusive)
{
    const auto matches = WritingTextFinder::matches(m_edit->toPlainText(), m_field->text());
    const int position = m_edit->textCursor().selectionStart();
    m_current = WritingTextFinder::step(matches, position, backward, inclusive);
    if (m_current) {
        const auto& match = matches[*m_current];
        QTextCursor cursor(m_edit->document());
        cursor.setPosition(match.start);
        cursor.setPosition(match.start + match.length, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(cursor);
        Q_EMIT matchSelected(match.start);
    }
    showMatches();
}

void WritingFindBar::showMatches()
{
    const auto matches = WritingTextFinder::matches(m_edit->toPlainText(), m_field->text());
    if (m_current && *m_current >= matches.size())
        m_current.reset();
    m_status->setText(WritingTextFinder::status(matches, m_current, m_field->text().isEmpty()));
    m_previous->setEnabled(!matches.isEmpty());
    m_next->setEnabled(!matches.isEmpty());
    QList<QTextEdit::ExtraSelection> marks;
    const QColor mark = m_matchColor;
    for (const auto& match : matches) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(m_edit->document());
        selection.cursor.setPosition(match.start);
        selection.cursor.setPosition(match.start + match.length, QTextCursor::KeepAnchor);
        selection.format.setBackground(mark);
        marks << selection;
    }
    m_edit->setExtraSelections(marks);
}

bool WritingFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            step(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere
