#pragma once
// An image-only button without chrome: a symbol in the icon colour (disabled colour when off),
// its label as tooltip and accessible name.

#include <QAbstractButton>

namespace quillmere {

class StudioSymbolButton final : public QAbstractButton {
    Q_OBJECT
public:
    StudioSymbolButton(const QString& symbol, const QString& label, QSize size, qreal symbolSize = 10,
                       QWidget* parent = nullptr);
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QSize m_size;
    qreal m_symbolSize;
};

} // namespace quillmere
