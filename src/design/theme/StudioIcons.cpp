/*
 * Draws named icons by rewriting the text of their SVG files for a colour and stroke width, then
 * rendering that text through two caches. paint looks up the symbol, recoloured prepares the text
 * and renderSvg puts the picture on the painter; pixmap and icon are wrappers around paint.
 * renderSvg asks Qt's pixmap cache first, then the pictures kept in a file between runs, and
 * parses the SVG only when both miss. The file is read at the first such miss and written some
 * seconds after a new picture was drawn. The caches are shared by the whole process and have no
 * lock, so drawing belongs on one thread.
 */
#include "design/theme/StudioIcons.h"

#include "base/PosixFile.h"
#include "design/theme/StudioIconTable.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSaveFile>
#include <QSet>
#include <QSvgRenderer>
#include <QTimer>

#include <cstring>

#include <sys/stat.h>

namespace quillmere::StudioIcons {

namespace {

const StudioIconEntry* entryFor(const QString& symbol)
{
    // The bytes have to outlive the lookup, which sees only a view of them. The returned row
    // belongs to the static table, not to this key.
    const QByteArray key = symbol.toUtf8();
    return findStudioIcon(std::string_view(key.constData(), size_t(key.size())));
}

QString lucidePath(std::string_view file)
{
    return QStringLiteral(":/icons/lucide/") + QString::fromUtf8(file.data(), qsizetype(file.size())) + QStringLiteral(".svg");
}

QByteArray readResource(const QString& path)
{
    static QHash<QString, QByteArray> cache;
    auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return *found;
    QFile file(path);
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // A file that could not be read is remembered as empty bytes, so it is not tried again.
    cache.insert(path, bytes);
    return bytes;
}

QRectF squareIn(const QRectF& rect)
{
    // A 20 by 14 rectangle at the origin gives a square of side 14 whose left edge is at 3.
    const qreal side = qMin(rect.width(), rect.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(rect.center());
    return square;
}

// The pictures kept between runs, by the digest of their SVG text and their size in pixels.
struct RenderCache {
    QString path;
    // Set once loading was tried, whether or not it succeeded.
    bool read = false;
    // Pictures were drawn that the file does not hold yet.
    bool dirty = false;
    bool savePending = false;
    QHash<QByteArray, QImage> pictures;
    // Keys asked for in this run, loaded or newly drawn; saving keeps just these.
    QSet<QByteArray> used;
    int renders = 0;
};

RenderCache& renderCache()
{
    static RenderCache cache;
    return cache;
}

constexpr quint32 cacheMagic = 0x51494331; // "QIC1"
constexpr int cacheMostPictures = 4096;
constexpr int cacheLargestSide = 1024;

QByteArray cacheKey(const QByteArray& svg, const QSize& pixels)
{
    // The digest covers the recoloured text, so another colour, opacity or stroke width gives
    // another key. A 28 by 28 picture has the 32 digest bytes followed by "28x28".
    QByteArray key = QCryptographicHash::hash(svg, QCryptographicHash::Sha256);
    key.append(QByteArray::number(pixels.width())).append('x').append(QByteArray::number(pixels.height()));
    return key;
}

// The byte order the pictures' pixels were written in, as this machine keeps them.
QByteArray byteOrder()
{
    // A little-endian machine stores this as 04 03 02 01. Pixels are written as raw 32-bit words,
    // so a file with another order is refused.
    const quint32 marker = 0x01020304;
    return QByteArray(reinterpret_cast<const char*>(&marker), sizeof marker);
}

void readCacheFile(RenderCache& cache)
{
    cache.read = true;
    // Refused unread when larger than one run could have written, or when no regular file.
    const posix::RegularFile file = posix::readRegularFile(QFile::encodeName(cache.path), renderCacheMostBytes);
    if (file.outcome != posix::RegularFile::Outcome::read)
        return;
    QDataStream in(file.bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    QByteArray order;
    qint32 count = 0;
    in >> magic >> order >> count;
    if (in.status() != QDataStream::Ok || magic != cacheMagic || order != byteOrder() || count < 0 || count > cacheMostPictures)
        return;
    // Collected aside and handed over only after the last picture was read: one bad entry discards
    // the whole file, and the icons are drawn anew.
    QHash<QByteArray, QImage> pictures;
    for (qint32 i = 0; i < count; ++i) {
        QByteArray key;
        qint32 width = 0;
        qint32 height = 0;
        QByteArray pixels;
        in >> key >> width >> height >> pixels;
        if (in.status() != QDataStream::Ok || width < 1 || height < 1 || width > cacheLargestSide || height > cacheLargestSide
            || pixels.size() != qsizetype(width) * height * 4)
            return;
        QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y)
            std::memcpy(picture.scanLine(y), pixels.constData() + qsizetype(y) * width * 4, size_t(width) * 4);
        pictures.insert(key, picture);
    }
    cache.pictures = std::move(pictures);
}

void saveSoon()
{
    RenderCache& cache = renderCache();
    // Requests within the five seconds share one save. Without an application object there is no
    // event loop to run the timer.
    if (cache.savePending || !QCoreApplication::instance())
        return;
    cache.savePending = true;
    QTimer::singleShot(5000, QCoreApplication::instance(), [] {
        renderCache().savePending = false;
        saveRenderCache();
    });
}

} // namespace

void setRenderCacheFile(const QString& path)
{
    // Pictures not yet saved to the previous file are dropped here. The new file is not opened
    // until renderSvg needs it.
    RenderCache& cache = renderCache();
    cache.path = path;
    cache.read = false;
    cache.dirty = false;
    cache.pictures.clear();
    cache.used.clear();
}

void saveRenderCache()
{
    RenderCache& cache = renderCache();
    if (!cache.dirty || cache.path.isEmpty())
        return;
    // Owner-only whatever the umask, folders and file alike.
    if (!posix::makeOwnerFolders(QFile::encodeName(QFileInfo(cache.path).absolutePath())))
        return;
    // Writing goes to a temporary file, so any return before commit leaves the previous cache as
    // it was. The mode is set before the first byte is written.
    QSaveFile file(cache.path);
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
        return;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_4);
    // Only what this run drew is kept, so pictures no longer drawn leave the file, and no more
    // than the next run reads back.
    QList<QByteArray> keys;
    qint64 bytes = 64;
    for (auto it = cache.pictures.cbegin(); it != cache.pictures.cend() && keys.size() < cacheMostPictures; ++it) {
        if (!cache.used.contains(it.key()))
            continue;
        // The 16 bytes are the two lengths and two dimensions, four bytes each. A 28 by 28 picture
        // with its 37-byte key takes 16 + 37 + 3136 = 3189 bytes.
        const qint64 size = 16 + it.key().size() + qint64(it->width()) * it->height() * 4;
        // Skipped rather than ending the loop, since a smaller picture may still fit.
        if (bytes + size > renderCacheMostBytes)
            continue;
        bytes += size;
        keys.append(it.key());
    }
    out << cacheMagic << byteOrder() << qint32(keys.size());
    for (const QByteArray& key : keys) {
        const QImage& picture = cache.pictures[key];
        QByteArray pixels;
        pixels.reserve(qsizetype(picture.width()) * picture.height() * 4);
        for (int y = 0; y < picture.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(picture.constScanLine(y)), qsizetype(picture.width()) * 4);
        out << key << qint32(picture.width()) << qint32(picture.height()) << pixels;
    }
    // A failed write leaves the cache dirty, so a later save tries again.
    if (out.status() == QDataStream::Ok && file.commit())
        cache.dirty = false;
}

int svgRenders()
{
    return renderCache().renders;
}

void renderSvg(QPainter& painter, const QRectF& rect, const QByteArray& svg)
{
    if (svg.isEmpty() || rect.isEmpty())
        return;
    // Lists repaint the same few icons often; parsing each time would cost more than drawing.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A 14-point icon at ratio 2 is rendered at 28 by 28 pixels; a tiny rectangle still gets one
    // pixel.
    const QSize pixels = (rect.size() * dpr).toSize().expandedTo(QSize(1, 1));
    // This key serves within the process only; the file uses the digest from cacheKey. The ratio
    // is not part of it, so 14 points at ratio 2 and 28 points at ratio 1 share a picture.
    const QString key = QStringLiteral("quillmere-svg:%1:%2:%3x%4")
                            .arg(qHash(svg))
                            .arg(svg.size())
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        RenderCache& cache = renderCache();
        // Stays empty when no cache file is set, which turns off the keeping and marking below.
        QByteArray kept;
        QImage image;
        if (!cache.path.isEmpty()) {
            if (!cache.read)
                readCacheFile(cache);
            kept = cacheKey(svg, pixels);
            image = cache.pictures.value(kept);
        }
        if (image.isNull()) {
            QSvgRenderer renderer(svg);
            if (!renderer.isValid())
                return;
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
            p.end();
            ++cache.renders;
            if (!kept.isEmpty()) {
                cache.pictures.insert(kept, image);
                cache.dirty = true;
                saveSoon();
            }
        }
        // Pictures loaded from the file are marked too, or the next save would drop them.
        if (!kept.isEmpty())
            cache.used.insert(kept);
        picture = QPixmap::fromImage(image);
        QPixmapCache::insert(key, picture);
    }
    picture.setDevicePixelRatio(dpr);
    painter.drawPixmap(rect, picture, QRectF(picture.rect()));
}

QByteArray recoloured(const QString& resourcePath, const QColor& color, bool filled)
{
    QByteArray svg = readResource(resourcePath);
    if (svg.isEmpty())
        return svg;
    // This form of the name leaves out alpha, which goes on the root element instead: an alpha of
    // 128 becomes opacity="0.502" and fades the icon as a whole, so crossing strokes do not show
    // darker.
    const QByteArray name = color.name(QColor::HexRgb).toLatin1();
    svg.replace("currentColor", name);
    if (filled)
        svg.replace("fill=\"none\"", QByteArray("fill=\"" + name + "\""));
    if (color.alphaF() < 1.0) {
        const QByteArray opacity = QByteArray::number(color.alphaF(), 'f', 3);
        svg.replace("<svg", QByteArray("<svg opacity=\"" + opacity + "\""));
    }
    return svg;
}

bool isKnown(const QString& symbol)
{
    return entryFor(symbol) != nullptr;
}

bool isAvailable(const QString& symbol)
{
    const StudioIconEntry* entry = entryFor(symbol);
    return entry && !readResource(lucidePath(entry->file)).isEmpty();
}

void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& color, qreal strokeWidth)
{
    const StudioIconEntry* entry = entryFor(symbol);
    if (!entry || rect.isEmpty())
        return;
    const QRectF target = squareIn(rect);
    if (entry->fill != StudioIconFill::knockout) {
        QByteArray svg = recoloured(lucidePath(entry->file), color, entry->fill == StudioIconFill::filled);
        if (strokeWidth != 2.0)
            svg.replace("stroke-width=\"2\"", QByteArray("stroke-width=\"" + QByteArray::number(strokeWidth, 'f', 2) + "\""));
        renderSvg(painter, target, svg);
        return;
    }
    // The cut-out needs its own layer so that it clears only the filled shape.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (target.size() * dpr).toSize().expandedTo(QSize(1, 1));
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF full(QPointF(0, 0), QSizeF(pixels));
        // Drawn opaque, with the colour's alpha applied once to the finished layer. The
        // composition mode then erases by the cut-out's alpha, so its black never shows.
        renderSvg(p, full, recoloured(lucidePath(entry->file), QColor(color.rgb()), true));
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // At 28 pixels the cut-out is 17.36 wide, 5.32 in from each side. Its stroke of 3, shrunk
        // by 0.62, comes to 1.86, close to the usual 2.
        QRectF inner(0, 0, full.width() * 0.62, full.height() * 0.62);
        inner.moveCenter(full.center());
        QByteArray cut = recoloured(lucidePath(entry->cutout), Qt::black, false);
        cut.replace("stroke-width=\"2\"", "stroke-width=\"3\"");
        renderSvg(p, inner, cut);
    }
    layer.setDevicePixelRatio(dpr);
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(target, layer);
    painter.restore();
}

QPixmap pixmap(const QString& symbol, const QColor& color, int size, qreal devicePixelRatio)
{
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    // Set before the painter opens, so that paint works in points: size 14 at ratio 1.5 is drawn
    // as 14 by 14 onto 21 pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, size, size), symbol, color);
    painter.end();
    return result;
}

QIcon icon(const QString& symbol, const QColor& color, int size)
{
    // Holds pictures for ratios 1 and 2, from which Qt chooses. An unknown symbol gives
    // transparent pictures, not a null icon.
    QIcon result;
    result.addPixmap(pixmap(symbol, color, size, 1.0));
    result.addPixmap(pixmap(symbol, color, size, 2.0));
    return result;
}

} // namespace quillmere::StudioIcons
