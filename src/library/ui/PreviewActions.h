#pragma once
// The preview pane's action buttons: a row 8 points apart while the row fits the width it is
// given, else a leading column 8 points apart, so a narrow pane never clips a button.

#include <QWidget>

class QBoxLayout;

namespace quillmere::library {

class PreviewActions final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewActions(QWidget* parent = nullptr);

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

    QBoxLayout* m_layout;
};

} // namespace quillmere::library
