#pragma once
// A long text field with its caption, a Find button, a placeholder while empty and a focus-lost
// callback, over the design system's writing view on a card. It writes every keystroke through
// textEdited and never saves; the caller owns the text.

#include <QWidget>

class QLabel;
class QPushButton;

namespace quillmere {
class WritingTextView;
}

namespace quillmere::editors {

class DraftBodyField final : public QWidget {
    Q_OBJECT
public:
    // `label` names the field; "Markdown" also selects monospaced text and its own placeholder.
    // With `expandsWithDocument` the field grows with its text and has no Find button.
    DraftBodyField(const QString& label, int minHeight, bool expandsWithDocument = false, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    // Each change of the caller's counter opens the find bar.
    void setFindRequest(int request);
    // Words that can no longer change: shown, selectable and findable, never typed into.
    void setReadOnly(bool readOnly);
    WritingTextView* view() const { return m_view; }
    QPushButton* findButton() const { return m_find; }
    QLabel* placeholder() const { return m_placeholder; }

Q_SIGNALS:
    void textEdited(const QString& text);
    void focusLost();

private:
    void sendFind();
    WritingTextView* m_view;
    QPushButton* m_find = nullptr;
    QLabel* m_placeholder;
    int m_findRequest = 0;
    bool m_finding = false;
};

} // namespace quillmere::editors
