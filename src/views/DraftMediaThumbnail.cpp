/*
 * Loads a small picture for one media file on a worker thread and paints it inside a rounded
 * button. setMedia clears the old picture, numbers the run and hands loadThumbnail to
 * QtConcurrent; the watcher's handler, back on the widget's thread, stores the result only if that
 * number is still the newest. paintEvent draws whatever m_thumbnail holds at that moment, so a
 * null image stands both for loading and for failed.
 */
#include "views/DraftMediaThumbnail.h"

#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"
#include "platform/video/VideoProbe.h"
#include "platform/files/LocalImageFile.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace quillmere::editors {

namespace {

constexpr int largestSide = 256;

// Asks for the size before decoding so that the reader can scale while it reads: 1024 by 512 comes
// out as 256 by 128. Smaller pictures keep their size, and a format that reports no size is read
// whole.
QImage stillImage(const QString& path)
{
    LocalImageFile file(path);
    QImageReader& reader = file.reader();
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > largestSide)
        reader.setScaledSize(size.scaled(largestSide, largestSide, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

DraftMediaThumbnail::DraftMediaThumbnail(DraftMediaKind kind, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setFixedSize(106, 66);
    setCursor(Qt::PointingHandCursor);
}

QImage DraftMediaThumbnail::loadThumbnail(const QString& path, DraftMediaKind kind, const std::optional<QString>& customImage)
{
    // A custom image wins for both kinds. For a video, one that cannot be read falls through to a
    // frame of the video itself.
    const std::optional<QString> still = customImage ? customImage : kind == DraftMediaKind::image ? std::optional(path) : std::nullopt;
    if (still) {
        QImage picture = stillImage(*still);
        if (!picture.isNull())
            return picture;
    }
    // WebM has no frame reader of its own here, as elsewhere: it keeps the badge alone.
    if (kind == DraftMediaKind::video && QFileInfo(path).suffix().toLower() != QLatin1String("webm"))
        return video::videoFrame(path, largestSide);
    return {};
}

void DraftMediaThumbnail::setMedia(const QString& path, const std::optional<QString>& customImage)
{
    m_customImage = customImage;
    if (path == m_path && !m_thumbnail.isNull())
        return;
    m_path = path;
    m_thumbnail = QImage();
    update();
    // If run 1 is still reading when a second file starts run 2, the first handler finds m_run at
    // 2 and drops its picture.
    const quint64 run = ++m_run;
    auto* watcher = new QFutureWatcher<QImage>(this);
    QPointer<DraftMediaThumbnail> self(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [self, watcher, run] {
        watcher->deleteLater();
        if (!self || run != self->m_run)
            return;
        self->m_thumbnail = watcher->result();
        self->update();
        Q_EMIT self->thumbnailLoaded();
    });
    // Set after the connection so that a load ending at once still reaches the handler. The task
    // works on copies of its arguments and touches no member of the widget.
    watcher->setFuture(QtConcurrent::run(&DraftMediaThumbnail::loadThumbnail, path, m_kind, customImage));
}

void DraftMediaThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    const QRectF box = rect();
    paintStudioSurface(painter, box, 8, palette);
    painter.setClipPath(studioRoundedRect(box, 8));
    if (!m_thumbnail.isNull()) {
        // A 256 by 128 picture is bound by the width: it becomes 106 by 53, leaving 6.5 pixels
        // above and below.
        const QSizeF fitted = QSizeF(m_thumbnail.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, m_thumbnail);
    } else if (m_kind == DraftMediaKind::image) {
        StudioIcons::paint(painter, QRectF(box.center() - QPointF(11, 11), QSizeF(22, 22)), QStringLiteral("photo"), palette.muted());
    }
    if (m_kind == DraftMediaKind::video) {
        const QRectF badge(box.center() - QPointF(15, 15), QSizeF(30, 30));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 178));
        painter.drawEllipse(badge);
        StudioIcons::paint(painter, badge.adjusted(9, 9, -9, -9), QStringLiteral("play.fill"), Qt::white);
    }
}

} // namespace quillmere::editors
