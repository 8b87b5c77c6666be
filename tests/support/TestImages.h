#pragma once
// Small real pictures for tests that store, attach or generate images: encoded bytes that every
// image check in the program decodes.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace quillmere::test {

// A filled picture of the given size encoded in `format` ("PNG", "JPEG", "WEBP").
inline QByteArray pictureBytes(const char* format, QSize size = {48, 48}, QColor fill = Qt::darkGreen)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// A filled PNG of the given size.
inline QByteArray pngBytes(QSize size = {48, 48}, QColor fill = Qt::darkGreen) { return pictureBytes("PNG", size, fill); }

} // namespace quillmere::test
