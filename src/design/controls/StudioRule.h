#pragma once
// A 1-point divider in the `rule` colour.

#include <QWidget>

namespace quillmere {

class StudioRule final : public QWidget {
    Q_OBJECT
public:
    explicit StudioRule(Qt::Orientation axis = Qt::Horizontal, QWidget* parent = nullptr);
    Qt::Orientation axis() const { return m_axis; }
    QSize sizeHint() const override;
    // Drawn at this opacity over what is behind it (1 by default).
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_axis;
    qreal m_opacity = 1.0;
};

} // namespace quillmere
