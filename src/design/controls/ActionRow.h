#pragma once
// A page's action buttons: a row while the row fits the width it is given, else a leading column,
// so a narrow pane never clips a button.

#include <QWidget>

class QBoxLayout;

namespace quillmere {

class ActionRow final : public QWidget {
    Q_OBJECT
public:
    explicit ActionRow(int spacing = 8, QWidget* parent = nullptr);

    void addAction(QWidget* button);
    bool isRow() const;

    // As wide as the row would be; it may shrink to its widest button.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QWidget*> shownButtons() const;
    int rowWidth() const;
    void arrange(int width);

    int m_spacing;
    QBoxLayout* m_layout;
};

} // namespace quillmere
