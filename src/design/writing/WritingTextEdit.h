#pragma once
// The text edit inside the writing text view: plain text with undo, a caret drawn in the palette's
// icon colour, and in document mode the line being edited kept visible in the scroll area around it
// while the writer types or moves the caret with the keys.

#include <QColor>
#include <QTextEdit>

namespace quillmere {

class WritingTextEdit final : public QTextEdit {
    Q_OBJECT
public:
    explicit WritingTextEdit(QWidget* parent = nullptr);

    void setCaretColor(const QColor& color);
    bool documentMode() const { return m_documentMode; }
    void setDocumentMode(bool on) { m_documentMode = on; }

    // Brings the line at `position` into view in the enclosing scroll area (document mode),
    // centring it vertically when it lies outside; a line already visible stays where it is.
    void scrollPositionToVisible(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void restartBlink();
    // The caret's bar at the text cursor, in the viewport.
    QRect caretArea() const;
    void updateCaret();

    QColor m_caretColor;
    bool m_caretShown = false;
    // Where the last paint drew the caret, in the viewport.
    QRect m_paintedCaret;
    bool m_documentMode = false;
    // While a key or an input method's text is handled: the caret then moves because the writer
    // moved it. A change made to the text from elsewhere (corrections applied) moves it too, but
    // the page stays where the writer left it.
    bool m_writerMoving = false;
    int m_blinkTimer = 0;
};

} // namespace quillmere
