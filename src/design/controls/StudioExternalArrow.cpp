/*
 * Paints the arrow across the whole widget, which the fixed policy holds at its size hint inside a
 * layout; the colour is looked up again at each paint.
 */
#include "design/controls/StudioExternalArrow.h"

#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"

#include <QPainter>

namespace quillmere {

StudioExternalArrow::StudioExternalArrow(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StudioExternalArrow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    StudioIcons::paint(painter, QRectF(rect()), QStringLiteral("arrow.up.right"), studioPaletteOf(this).icon());
}

} // namespace quillmere
