/*
 * Paints a line by filling its whole widget with one palette colour. The axis decides only which
 * way a layout may stretch it; the other way it stays at the one pixel of its size hint.
 */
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
    // Clicks on the line reach whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
}

QSize StudioRule::sizeHint() const
{
    return m_axis == Qt::Horizontal ? QSize(1, 1) : QSize(1, 1);
}

void StudioRule::setOpacity(qreal opacity)
{
    if (qFuzzyCompare(m_opacity, opacity))
        return;
    m_opacity = opacity;
    update();
}

void StudioRule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.fillRect(rect(), studioPaletteOf(this).rule());
}

} // namespace quillmere
