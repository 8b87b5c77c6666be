#include "publishing/PhotoCopies.h"

#include <QBuffer>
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
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32)))
        return std::nullopt;
    return jpeg.data();
}

} // namespace quillmere::publishing
