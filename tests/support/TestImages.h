#pragma once
// Small real pictures for tests that store, attach or generate images: encoded bytes that every
// image check in the program decodes.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace quillmere::test {

// A filled PNG of the given size.
inline QByteArray pngBytes(QSize size = {48, 48}, QColor fill = Qt::darkGreen)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(fill);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

} // namespace quillmere::test
