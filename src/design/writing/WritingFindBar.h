#pragma once
// The find bar above a writing text view or a plain text field: incremental search, the count of
// matches, previous and next with wrap-around, and Done (or Escape) to close the bar alone.

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextCursor;
class QTextDocument;
class QTextEdit;
class QToolButton;

namespace quillmere {

class WritingFindBar final : public QWidget {
    Q_OBJECT
public:
    explicit WritingFindBar(QTextEdit* edit, QWidget* parent = nullptr);
    explicit WritingFindBar(QPlainTextEdit* edit, QWidget* parent = nullptr);

    void open();
    void close();
    QLineEdit* field() const { return m_field; }
    QString status() const;
    void setMatchColor(const QColor& color);
    void findNext();
    void findPrevious();

Q_SIGNALS:
    void matchSelected(int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WritingFindBar(QTextEdit* rich, QPlainTextEdit* plain, QWidget* parent);
    // The text being searched, whichever kind of field holds it.
    QWidget* edit() const;
    QString text() const;
    QTextDocument* document() const;
    QTextCursor cursor() const;
    void setCursor(const QTextCursor& cursor);
    void setMarks(const QList<QTextCursor>& marks);
    void search(bool fromSelectionStart);
    void step(bool backward);
    void selectMatch(bool backward, bool inclusive);
    void showMatches();

    QTextEdit* m_rich = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    std::optional<int> m_current;
    QColor m_matchColor = QColor(255, 200, 0, 90);
};

} // namespace quillmere
