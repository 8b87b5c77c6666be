#pragma once
// The draft's title: a caption and a wrapping field of one to five lines on a card. It writes
// every keystroke through titleEdited; its caller owns the title and decides when to save.

#include <QWidget>

class QPlainTextEdit;

namespace quillmere::editors {

class DraftTitleField final : public QWidget {
    Q_OBJECT
public:
    explicit DraftTitleField(QWidget* parent = nullptr);
    QString title() const;
    // The caller's title changed (or was first given); the caret stays where it was.
    void setTitle(const QString& title);
    QPlainTextEdit* field() const { return m_field; }

Q_SIGNALS:
    void titleEdited(const QString& title);

private:
    void fitLines();
    QPlainTextEdit* m_field;
    bool m_setting = false;
};

} // namespace quillmere::editors
