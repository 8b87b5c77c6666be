#pragma once
// Text a delegate paints rather than a label shows: a few lines of it wrapped into a width, the
// last one cut with an ellipsis. Painted text is never read as markup.

#include <QRectF>
#include <QString>

class QPainter;

namespace quillmere {

// Up to `lines` lines of `text` wrapped into `rect`'s width in the painter's font and pen, from its top.
void paintWrappedLines(QPainter& painter, const QRectF& rect, const QString& text, int lines);

} // namespace quillmere
