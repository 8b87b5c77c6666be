#pragma once
// A round, icon-only button of a fixed size on the control-glass capsule.

#include <QPushButton>

namespace quillmere {

// A round, icon-only button of a fixed size.
class StudioIconButton : public QPushButton {
    Q_OBJECT
public:
    StudioIconButton(const QString& symbol, int size, const QString& title, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    int diameter() const { return m_size; }
    QSize sizeHint() const override { return {m_size, m_size}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString m_symbol;
    int m_size;
};

} // namespace quillmere
