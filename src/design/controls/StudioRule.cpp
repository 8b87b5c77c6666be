#include "design/controls/StudioRule.h"

#include "design/theme/StudioPalette.h"

#include <QPainter>

namespace quillmere {

StudioRule::StudioRule(Qt::Orientation axis, QWidget* parent)
    : QWidget(parent)
    , m_axis(axis)
{
    if (axis == Qt::Horizontal)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
}

QSize StudioRule::sizeHint() const
{
    return m_axis == Qt::Horizontal ? QSize(1, 1) : QSize(1, 1);
}

void StudioRule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), studioPaletteOf(this).rule());
}

} // namespace quillmere
