#pragma once
// The find bar above a writing text view: incremental search, previous and next with
// wrap-around, and Done (or Escape) to close.

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QTextEdit;
class QToolButton;

namespace quillmere {

class WritingFindBar final : public QWidget {
    Q_OBJECT
public:
    explicit WritingFindBar(QTextEdit* edit, QWidget* parent = nullptr);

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
    void search(bool fromSelectionStart);
    void step(bool backward);
    void selectMatch(bool backward, bool inclusive);
    void showMatches();

    QTextEdit* m_edit;
    QLineEdit* m_field = nullptr;
    QLabel* m_status = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    std::optional<int> m_current;
    QColor m_matchColor = QColor(255, 200, 0, 90);
};

} // namespace quillmere
