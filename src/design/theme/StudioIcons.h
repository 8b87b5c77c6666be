#pragma once
// Icons by symbol name, drawn from our icon set in one palette colour. A name the icon table does
// not know, or an icon file missing from the build, draws nothing.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace quillmere::StudioIcons {

bool isKnown(const QString& symbol);
// Known and its file compiled in.
bool isAvailable(const QString& symbol);

// Draws the symbol fitted into `rect` (keeping its square shape, centred) in `color`. The icon
// set draws with a stroke of 2 in 24; small symbols that stand for semibold text ask for more.
void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color, qreal strokeWidth = 2.0);
// The symbol at `size` logical pixels; a transparent pixmap when it cannot be drawn.
QPixmap pixmap(const QString& symbol, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& symbol, const QColor& color, int size = 16);

// Draws SVG text into `rect`, keeping rendered pictures in the pixmap cache.
void renderSvg(QPainter& painter, const QRectF& rect, const QByteArray& svg);

// The SVG text of a compiled-in icon file recoloured, or empty. `file` comes from the icon table
// or the platform-mark table only.
QByteArray recoloured(const QString& resourcePath, const QColor& color, bool filled);

} // namespace quillmere::StudioIcons
