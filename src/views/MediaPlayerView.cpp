#include "views/MediaPlayerView.h"

#include "design/controls/StudioIconLabel.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMediaPlayer>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>

namespace quillmere::library {

namespace {
constexpr int imageHeightLimit = 350;
}

MediaPlayerView::MediaPlayerView(QWidget* parent)
    : QWidget(parent)
    , m_image(new QLabel(this))
    , m_unavailable(new StudioIconLabel(StudioImage::symbol(QStringLiteral("exclamationmark.circle")), QString(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setAccessibleName(QStringLiteral("Attached image"));
    m_unavailable->setMuted(true);
    layout->addWidget(m_image);
    layout->addWidget(m_unavailable, 0, Qt::AlignLeft);
    refresh();
}

MediaPlayerView::~MediaPlayerView()
{
    if (m_player)
        m_player->stop();
}

bool MediaPlayerView::isVideoPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("mp4") || extension == QLatin1String("mov") || extension == QLatin1String("webm");
}

bool MediaPlayerView::allowsNavigation(const std::optional<QUrl>& requested, const std::optional<QUrl>& loaded)
{
    if (!requested || !loaded)
        return !requested && !loaded;
    return *requested == *loaded;
}

void MediaPlayerView::setPath(const std::optional<QString>& path)
{
    // Read again every time: the file may have gone meanwhile; a playing video keeps playing.
    m_path = path;
    refresh();
}

void MediaPlayerView::setVideoHeight(int height)
{
    m_videoHeight = height;
    if (m_video)
        m_video->setFixedHeight(height);
}

void MediaPlayerView::refresh()
{
    m_image->hide();
    m_unavailable->hide();
    if (m_video)
        m_video->hide();
    if (!m_path) {
        if (m_player)
            m_player->stop();
        m_shows = Shows::nothing;
        return;
    }
    if (isVideoPath(*m_path)) {
        if (!QFileInfo(*m_path).isFile()) {
            if (m_player)
                m_player->stop();
            m_shows = Shows::unavailableVideo;
            m_unavailable->setText(QStringLiteral("Video file is unavailable"));
            m_unavailable->show();
            return;
        }
        showVideo(*m_path);
        return;
    }
    if (m_player)
        m_player->stop();
    QImageReader reader(*m_path);
    reader.setAutoTransform(true);
    m_pixmap = QPixmap::fromImageReader(&reader);
    if (m_pixmap.isNull()) {
        m_shows = Shows::unavailableImage;
        m_unavailable->setText(QStringLiteral("Image file is unavailable"));
        m_unavailable->show();
        return;
    }
    m_shows = Shows::image;
    fitImage();
    m_image->show();
}

void MediaPlayerView::showVideo(const QString& path)
{
    m_shows = Shows::video;
    if (!m_player) {
        m_video = new QVideoWidget(this);
        m_video->setAspectRatioMode(Qt::KeepAspectRatio);
        m_video->setFixedHeight(m_videoHeight);
        layout()->addWidget(m_video);
        m_player = new QMediaPlayer(this);
        m_player->setVideoOutput(m_video);
    }
    m_video->show();
    const QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // The same file again keeps the player where it is; another one replaces its source.
    if (allowsNavigation(file, m_loaded))
        return;
    m_player->stop();
    m_loaded = file;
    m_player->setSource(file);
}

void MediaPlayerView::fitImage()
{
    if (m_pixmap.isNull())
        return;
    const int width = std::max(1, this->width());
    const QSize fitted = m_pixmap.size().scaled(QSize(width, imageHeightLimit), Qt::KeepAspectRatio);
    QPixmap scaled = m_pixmap.scaled(fitted * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatioF());
    m_image->setPixmap(scaled);
    m_image->setFixedHeight(fitted.height());
}

void MediaPlayerView::reparent(QWidget* parent)
{
    m_moving = true;
    setParent(parent);
    m_moving = false;
}

void MediaPlayerView::hideEvent(QHideEvent* event)
{
    // Leaving the screen stops the sound.
    if (m_player && !m_moving)
        m_player->pause();
    QWidget::hideEvent(event);
}

void MediaPlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_shows == Shows::image)
        fitImage();
}

} // namespace quillmere::library
