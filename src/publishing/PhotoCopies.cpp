#include "publishing/PhotoCopies.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace quillmere::publishing {

QImage uprightPhoto(const QByteArray& bytes, int longestSide)
{
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (!picture.isNull() && std::max(picture.width(), picture.height()) > longestSide)
        picture = picture.scaled(longestSide, longestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

std::optional<QByteArray> jpegOf(const QImage& picture, int quality)
{
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    QImageWriter writer(&jpeg, "jpeg");
    writer.setQuality(quality);
    // The pixels alone, in a new image: the writer would otherwise carry the source's text
    // entries (PNG text chunks, JPEG comments) into the copy. Only the colour profile stays, so
    // the colours stay as they were.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QImage bare = QImage(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), QImage::Format_RGB32).copy();
    bare.setColorSpace(rgb.colorSpace());
    if (!writer.write(bare))
        return std::nullopt;
    return jpeg.data();
}

} // namespace quillmere::publishing
