#include "writing/DevelopIdeaArtwork.h"

#include "workspace/WorkspaceError.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSize>

namespace quillmere::writing {

QByteArray ideaDraftImage(const QString& path, const QString& platform)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage source = reader.read();
    if (source.isNull())
        throw WorkspaceError(QStringLiteral("The idea image couldn\u2019t be opened. Replace it before drafting."));
    const QSize size = platform == QLatin1String("x")           ? QSize(1600, 900)
                       : platform == QLatin1String("instagram") ? QSize(1080, 1350)
                       : platform == QLatin1String("tiktok")    ? QSize(1080, 1920)
                                                                : QSize(1080, 1080);
    const QImage filled = source.convertToFormat(QImage::Format_RGB32)
                              .scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage fitted = filled.copy((filled.width() - size.width()) / 2, (filled.height() - size.height()) / 2,
                                      size.width(), size.height());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (fitted.isNull() || !fitted.save(&buffer, "JPEG", 88))
        throw WorkspaceError(QStringLiteral("The idea image couldn\u2019t be formatted for this draft."));
    return bytes;
}

} // namespace quillmere::writing
