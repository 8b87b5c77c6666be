#pragma once
// The capsule search field: a magnifier and a plain text field. It filters nothing itself; the
// caller reads its text.

#include <QLineEdit>
#include <QWidget>

namespace quillmere {

class StudioSearchField final : public QWidget {
    Q_OBJECT
public:
    explicit StudioSearchField(const QString& title, QWidget* parent = nullptr);
    QString text() const { return m_field->text(); }
    void setText(const QString& text) { m_field->setText(text); }
    QLineEdit* field() const { return m_field; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_field;
};

} // namespace quillmere
