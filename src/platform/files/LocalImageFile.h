#pragma once
// A picture read from a path the app did not write itself (an idea image, a cover, a logo, a
// media still). The file is opened without following a final link and without waiting, must be a
// regular file of at most `maxBytes`, and is read whole before anything decodes it; so a FIFO, a
// device or a huge file named as a picture never blocks or floods the thread that shows it. The
// reader decodes from those bytes and takes the usual QImageReader settings.

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>

namespace quillmere {

class LocalImageFile {
public:
    // Comfortably above a full-size camera picture or a large PNG screenshot.
    static constexpr qint64 maxBytes = 128 * 1024 * 1024;

    explicit LocalImageFile(const QString& path);
    LocalImageFile(const LocalImageFile&) = delete;
    LocalImageFile& operator=(const LocalImageFile&) = delete;

    // False when the file could not be read safely; the reader then gives a null image.
    bool isReadable() const { return m_readable; }
    QImageReader& reader() { return m_reader; }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    QImageReader m_reader;
    bool m_readable = false;
};

} // namespace quillmere
