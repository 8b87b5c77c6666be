#include "design/writing/WritingTextEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>

namespace quillmere {

WritingTextEdit::WritingTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setCursorWidth(0); // the caret is drawn in the palette's colour below
    // Tab moves on to the next control, as in every other field: a post's text needs no tab
    // characters, and a text that kept Tab would shut the keyboard out of the controls after it.
    setTabChangesFocus(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        restartBlink();
        if (m_documentMode && m_writerMoving && hasFocus())
            scrollPositionToVisible(textCursor().position());
    });
}

void WritingTextEdit::setCaretColor(const QColor& color)
{
    m_caretColor = color;
    viewport()->update();
}

void WritingTextEdit::restartBlink()
{
    if (m_blinkTimer)
        killTimer(m_blinkTimer);
    m_blinkTimer = 0;
    m_caretShown = hasFocus();
    if (hasFocus()) {
        const int flash = QApplication::cursorFlashTime();
        if (flash > 0)
            m_blinkTimer = startTimer(flash / 2);
    }
    updateCaret();
}

QRect WritingTextEdit::caretArea() const
{
    const QRect caret = cursorRect();
    return QRect(caret.left(), caret.top(), 2, caret.height());
}

void WritingTextEdit::updateCaret()
{
    // Only where the caret was drawn and where it goes: the text's own changes are repainted by
    // the text control, and repainting all of it on every keystroke and blink cost as much as
    // typing itself.
    viewport()->update(m_paintedCaret.adjusted(-1, 0, 1, 0));
    viewport()->update(caretArea().adjusted(-1, 0, 1, 0));
}

void WritingTextEdit::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    restartBlink();
}

void WritingTextEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    restartBlink();
}

void WritingTextEdit::keyPressEvent(QKeyEvent* event)
{
    const int before = textCursor().position();
    {
        const QScopedValueRollback writer(m_writerMoving, true);
        QTextEdit::keyPressEvent(event);
    }
    // A key that moved the caret restarted the blink as it moved.
    if (textCursor().position() == before)
        restartBlink();
}

void WritingTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QScopedValueRollback writer(m_writerMoving, true);
    QTextEdit::inputMethodEvent(event);
}

void WritingTextEdit::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_blinkTimer) {
        m_caretShown = !m_caretShown;
        updateCaret();
        return;
    }
    QTextEdit::timerEvent(event);
}

void WritingTextEdit::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (!m_caretShown || !hasFocus() || isReadOnly()) {
        m_paintedCaret = {};
        return;
    }
    m_paintedCaret = caretArea();
    QPainter painter(viewport());
    painter.fillRect(m_paintedCaret, m_caretColor);
}

void WritingTextEdit::scrollPositionToVisible(int position)
{
    const int length = document()->characterCount() - 1;
    if (length <= 0 || position > length)
        return;
    QScrollArea* outer = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
            outer = area;
            break;
        }
    }
    if (!outer)
        return;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    const QRect line = cursorRect(cursor); // the empty last line after a final newline included
    const QRect inDocument(viewport()->mapTo(outer->widget(), line.topLeft()), line.size());
    QWidget* view = outer->viewport();
    QScrollBar* bar = outer->verticalScrollBar();
    const int visibleTop = bar->value();
    const int visibleHeight = view->height();
    if (inDocument.top() < visibleTop || inDocument.bottom() > visibleTop + visibleHeight)
        bar->setValue(std::max(0, int(inDocument.center().y() - visibleHeight * 0.5)));
}

} // namespace quillmere
