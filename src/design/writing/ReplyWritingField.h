#pragma once
// One titled writing field of the X post editor: a title line with a counter and a find button
// above a document-mode writing text view on a card, growing with its text.

#include <QWidget>

class QLabel;

namespace quillmere {

class WritingTextView;
class StudioSymbolButton;

class ReplyWritingField final : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumTextHeight = 41;

    // `counter` is shown at the right end of the title line; the field takes ownership.
    ReplyWritingField(const QString& title, const QString& identifier, QWidget* counter,
                         QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString text() const;
    // The bound text changed elsewhere.
    void setText(const QString& text);

    int findRequest() const { return m_findRequest; }
    WritingTextView* textView() const { return m_view; }
    StudioSymbolButton* findButton() const { return m_find; }
    QWidget* counter() const { return m_counter; }

Q_SIGNALS:
    void textEdited(const QString& text);

private:
    QString m_title;
    QLabel* m_titleLabel;
    QWidget* m_counter;
    StudioSymbolButton* m_find;
    WritingTextView* m_view;
    int m_findRequest = 0;
};

} // namespace quillmere
