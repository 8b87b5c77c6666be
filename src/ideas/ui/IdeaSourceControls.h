#pragma once
// What the idea-source settings pages share: emptying a list of rows, a named button, and a
// disclosure that opens to its content.

#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace quillmere::ideas {

// Removes every row of the layout; the row widgets are deleted from the event loop.
void clearRows(QVBoxLayout* layout);

// A design-system button named `name`, added to `layout`.
QPushButton* addButton(QBoxLayout* layout, const QString& text, const QString& name);

// A titled disclosure: an arrow button that shows or hides the content below it (collapsed at first).
class SourceDisclosure final : public QWidget {
    Q_OBJECT
public:
    SourceDisclosure(const QString& title, QWidget* content, QWidget* parent = nullptr);
    QToolButton* toggle() const { return m_toggle; }
    QWidget* content() const { return m_content; }
    bool isOpen() const { return m_toggle->isChecked(); }

private:
    QToolButton* m_toggle;
    QWidget* m_content;
};

} // namespace quillmere::ideas
