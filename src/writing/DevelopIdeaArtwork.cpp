/*
 * Decodes an idea image once at a bounded size and encodes it as JPEG, either as a small preview
 * or framed on a platform's canvas. Both paths start from the same upright thumbnail; preview
 * reports failure as an empty result, while draftImage throws.
 */
#include "writing/DevelopIdeaArtwork.h"

#include "model/SocialPlatform.h"
#include "platform/files/LocalImageFile.h"
#include "workspace/WorkspaceError.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSize>

#include <algorithm>

namespace quillmere::IdeaArtwork {

namespace {

// The image decoded upright at no more than `maxSize` pixels on its longer side; an image already
// smaller keeps its size. A null image when the file is not one.
QImage thumbnail(const QString& path, int maxSize)
{
    LocalImageFile file(path);
    QImageReader& reader = file.reader();
    // Applies the orientation stored in the file. reader.size() is the size before that turn,
    // which does no harm because the box is square: 4000 x 3000 at 560 becomes 560 x 420, or 420 x
    // 560 once turned.
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > maxSize) {
        reader.setScaledSize(size.scaled(maxSize, maxSize, Qt::KeepAspectRatio));
        // Readers that cannot decode straight to a size are scaled below.
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (std::max(image.width(), image.height()) > maxSize)
        image = image.scaled(maxSize, maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QByteArray> jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG holds no alpha: what was transparent is laid on white first.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    if (!opaque.save(&buffer, "JPEG", quality))
        return std::nullopt;
    return bytes;
}

// Unknown names get the square canvas too, so this never fails.
QSize canvas(const QString& platform)
{
    const std::optional<SocialPlatform> known = fromRaw<SocialPlatform>(platform);
    if (known == SocialPlatform::x)
        return {1600, 900};
    if (known == SocialPlatform::instagram)
        return {1080, 1350};
    if (known == SocialPlatform::tiktok)
        return {1080, 1920};
    return {1080, 1080};
}

} // namespace

std::optional<QByteArray> preview(const QString& path)
{
    const QImage small = thumbnail(path, previewSize);
    if (small.isNull())
        return std::nullopt;
    // Each attempt encodes the same shrunk image afresh, so losses do not add up. Exactly 120,000
    // bytes still passes.
    for (int quality : {68, 50, 35}) {
        const std::optional<QByteArray> bytes = jpeg(small, quality);
        if (bytes && bytes->size() <= previewByteLimit)
            return bytes;
    }
    return std::nullopt;
}

QByteArray draftImage(const QString& path, const QString& platform)
{
    const QSize size = canvas(platform);
    // Decoding no larger than the canvas's longer side keeps a huge photo from being held at full
    // size.
    const QImage source = thumbnail(path, std::max(size.width(), size.height()));
    if (source.isNull())
        throw WorkspaceError(QStringLiteral("The idea image couldn\u2019t be opened. Replace it before drafting."));
    QImage framed(size, QImage::Format_RGB32);
    framed.fill(Qt::white);
    // The smaller ratio makes the whole image fit. A 1000 x 1000 image on 1600 x 900 gives
    // min(1.6, 0.9) = 0.9, so it is drawn at 900 x 900 with 350 pixels of white on the left and
    // right. Small images are enlarged: 400 x 300 on 1080 x 1080 is drawn at 1080 x 810.
    const double scale = std::min(double(size.width()) / source.width(), double(size.height()) / source.height());
    const QSizeF drawn(scale * source.width(), scale * source.height());
    {
        QPainter painter(&framed);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn),
                          source);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!framed.save(&buffer, "JPEG", 90))
        throw WorkspaceError(QStringLiteral("The idea image couldn\u2019t be formatted for this draft."));
    return bytes;
}

} // namespace quillmere::IdeaArtwork
