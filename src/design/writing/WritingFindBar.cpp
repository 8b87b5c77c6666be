/*
 * Connects a query field to one of two kinds of text editor, so that typing selects a match and
 * tints every match. Changing the query or stepping goes through selectMatch, which moves the
 * editor's cursor and then calls showMatches to refresh the status, buttons and marks. Edits to
 * the searched text call showMatches alone, so the writer's cursor stays put. Matches are
 * recomputed from the current text each time; only the index of the current one is kept between
 * calls.
 */
#include "design/writing/WritingFindBar.h"

#include "design/theme/StudioAppearance.h"
#include "design/writing/WritingTextFinder.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

namespace quillmere {

WritingFindBar::WritingFindBar(QTextEdit* edit, QWidget* parent)
    : WritingFindBar(edit, nullptr, parent)
{
}

WritingFindBar::WritingFindBar(QPlainTextEdit* edit, QWidget* parent)
    : WritingFindBar(nullptr, edit, parent)
{
}

// The public constructors pass exactly one non-null editor. The helpers below test m_rich and
// otherwise use m_plain without a check.
WritingFindBar::WritingFindBar(QTextEdit* rich, QPlainTextEdit* plain, QWidget* parent)
    : QWidget(parent)
    , m_rich(rich)
    , m_plain(plain)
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
    // The search includes the selection's own start, so lengthening the query can stay on the same
    // match: with "wr" selected at 10, typing "i" finds "wri" at 10 again.
    connect(m_field, &QLineEdit::textChanged, this, [this] { search(true); });
    connect(m_previous, &QToolButton::clicked, this, &WritingFindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &WritingFindBar::findNext);
    connect(done, &QToolButton::clicked, this, &WritingFindBar::close);
    // A hidden bar skips the recount, so ordinary typing costs no search and leaves no marks;
    // open() catches up.
    const auto follow = [this] {
        if (isVisible())
            showMatches();
    };
    if (m_rich)
        connect(m_rich, &QTextEdit::textChanged, this, follow);
    else
        connect(m_plain, &QPlainTextEdit::textChanged, this, follow);
    // Hidden explicitly, so that showing the parent does not show the bar with it.
    hide();
}

void WritingFindBar::open()
{
    show();
    // A selection in the text starts the search with that text.
    const QString selected = cursor().selectedText();
    // A selection across paragraphs is not used: it holds paragraph separators, while the plain
    // text being searched has newlines there.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_field->setText(selected);
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
    // Needed even after setText: an unchanged query emits no textChanged, and close() has removed
    // the marks.
    showMatches();
}

void WritingFindBar::close()
{
    hide();
    // The query stays in the field, so reopening without a selection shows its matches again.
    setMarks({});
    edit()->setFocus(Qt::OtherFocusReason);
}

// The cast gives both branches a common type, as the two editor classes do not convert to each
// other.
QWidget* WritingFindBar::edit() const { return m_rich ? static_cast<QWidget*>(m_rich) : m_plain; }

QString WritingFindBar::text() const { return m_rich ? m_rich->toPlainText() : m_plain->toPlainText(); }

QTextDocument* WritingFindBar::document() const { return m_rich ? m_rich->document() : m_plain->document(); }

QTextCursor WritingFindBar::cursor() const { return m_rich ? m_rich->textCursor() : m_plain->textCursor(); }

void WritingFindBar::setCursor(const QTextCursor& cursor)
{
    if (m_rich)
        m_rich->setTextCursor(cursor);
    else
        m_plain->setTextCursor(cursor);
}

// Extra selections are an overlay that leaves the document and its undo history alone. Each call
// replaces the previous set, so an empty list clears the marks.
void WritingFindBar::setMarks(const QList<QTextCursor>& marks)
{
    QList<QTextEdit::ExtraSelection> selections;
    for (const QTextCursor& mark : marks) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = mark;
        selection.format.setBackground(m_matchColor);
        selections << selection;
    }
    if (m_rich)
        m_rich->setExtraSelections(selections);
    else
        m_plain->setExtraSelections(selections);
}

// The colour is stored inside each mark, so visible marks have to be rebuilt.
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
    const auto matches = WritingTextFinder::matches(text(), m_field->text());
    const int position = cursor().selectionStart();
    // With no match the index becomes empty and the editor's selection is left as it was.
    m_current = WritingTextFinder::step(matches, position, backward, inclusive);
    if (m_current) {
        const auto& match = matches[*m_current];
        QTextCursor found(document());
        found.setPosition(match.start);
        // The anchor stays at the match's start, so selectionStart() returns it on the next step
        // and the search moves on from there.
        found.setPosition(match.start + match.length, QTextCursor::KeepAnchor);
        setCursor(found);
        Q_EMIT matchSelected(match.start);
    }
    showMatches();
}

void WritingFindBar::showMatches()
{
    const auto matches = WritingTextFinder::matches(text(), m_field->text());
    // An edit can shorten the list: index 3 with only 3 matches left is dropped, and the status
    // falls back to the plain count.
    if (m_current && *m_current >= matches.size())
        m_current.reset();
    m_status->setText(WritingTextFinder::status(matches, m_current, m_field->text().isEmpty()));
    m_previous->setEnabled(!matches.isEmpty());
    m_next->setEnabled(!matches.isEmpty());
    QList<QTextCursor> marks;
    for (const auto& match : matches) {
        QTextCursor mark(document());
        mark.setPosition(match.start);
        mark.setPosition(match.start + match.length, QTextCursor::KeepAnchor);
        marks << mark;
    }
    setMarks(marks);
}

bool WritingFindBar::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the field is the bar's own: a page's Escape shortcut waits until the bar is closed.
    if (watched == m_field && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt deliver Escape as an ordinary key press, which the
        // branch below turns into close().
        event->accept();
        return true;
    }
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
