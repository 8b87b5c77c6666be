#include "design/theme/StudioIcons.h"

#include "design/theme/StudioIconTable.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace quillmere::StudioIcons {

namespace {

const StudioIconEntry* entryFor(const QString& symbol)
{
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
    cache.insert(path, bytes);
    return bytes;
}

QRectF squareIn(const QRectF& rect)
{
    const qreal side = qMin(rect.width(), rect.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(rect.center());
    return square;
}

} // namespace

void renderSvg(QPainter& painter, const QRectF& rect, const QByteArray& svg)
{
    if (svg.isEmpty() || rect.isEmpty())
        return;
    // Lists repaint the same few icons often; parsing each time would cost more than drawing.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (rect.size() * dpr).toSize().expandedTo(QSize(1, 1));
    const QString key = QStringLiteral("quillmere-svg:%1:%2:%3x%4")
                            .arg(qHash(svg))
                            .arg(svg.size())
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        QSvgRenderer renderer(svg);
        if (!renderer.isValid())
            return;
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        p.end();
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
        renderSvg(p, full, recoloured(lucidePath(entry->file), QColor(color.rgb()), true));
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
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
    result.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, size, size), symbol, color);
    painter.end();
    return result;
}

QIcon icon(const QString& symbol, const QColor& color, int size)
{
    QIcon result;
    result.addPixmap(pixmap(symbol, color, size, 1.0));
    result.addPixmap(pixmap(symbol, color, size, 2.0));
    return result;
}

} // namespace quillmere::StudioIcons
