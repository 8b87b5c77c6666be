/*
 * Paints an image by passing its name to the icon painter or the platform-mark painter, whichever
 * its kind selects.
 */
#include "design/theme/StudioImage.h"

#include "design/theme/PlatformMark.h"
#include "design/theme/StudioIcons.h"

#include <QPainter>

namespace quillmere {

void StudioImage::paint(QPainter& painter, const QRectF& rect, const QColor& color) const
{
    if (kind == Kind::symbol)
        StudioIcons::paint(painter, rect, name, color);
    else
        paintPlatformMarkFile(painter, rect, name, color);
}

} // namespace quillmere
