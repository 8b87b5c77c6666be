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

// Pictures drawn from SVG text can also be kept in a file between runs, so that a start draws none
// of the icons it drew before: the file is read when a picture is first wanted, and written
// again (with the pictures drawn in this run only) by saveRenderCache(), which a new picture also
// asks for a few seconds later. Without a file nothing is kept; a damaged file is ignored, and so
// is one larger than renderCacheMostBytes, which no run writes, or one that is no regular file.
// The file is the owner's alone (0600, in folders made 0700).
void setRenderCacheFile(const QString& path);
// A start draws a few hundred small pictures (about 70 KB); this leaves room for many times that
// at high pixel ratios while a planted file costs a moment at most.
inline constexpr qint64 renderCacheMostBytes = 16 * 1024 * 1024;
void saveRenderCache();
// How many pictures this run has drawn from SVG text.
int svgRenders();

// The SVG text of a compiled-in icon file recoloured, or empty. `file` comes from the icon table
// or the platform-mark table only.
QByteArray recoloured(const QString& resourcePath, const QColor& color, bool filled);

} // namespace quillmere::StudioIcons
