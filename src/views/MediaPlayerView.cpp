/*
 * Shows one file as a picture, a video or a note, with refresh deciding which from the path's
 * extension and what can be read. The playback and its controls are built by the first video that
 * needs them and then reused, so code that touches them must allow for null before that. Playback
 * reports back through two callbacks that redraw the button and the position; the user's clicks
 * and slider moves go the other way, into the playback. m_shows records the outcome, and m_loaded
 * the video source last given to the playback.
 */
#include "views/MediaPlayerView.h"

#include "platform/files/LocalImageFile.h"
#include "views/VideoPlayback.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioIconLabel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QSlider>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace quillmere::library {

namespace {
constexpr int imageHeightLimit = 350;

// "1:05", or "1:02:05" from an hour on.
QString clockText(qint64 milliseconds)
{
    // Negative times count as zero, since QTime would otherwise wrap back to just before midnight.
    const QTime time = QTime(0, 0).addMSecs(std::max<qint64>(0, milliseconds));
    return time.toString(time.hour() > 0 ? QStringLiteral("h:mm:ss") : QStringLiteral("m:ss"));
}
} // namespace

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

// Playback stops while the members still exist, as its callbacks use this view's button, slider
// and label.
MediaPlayerView::~MediaPlayerView()
{
    if (m_playback)
        m_playback->stop();
}

QMediaPlayer* MediaPlayerView::player() const
{
    return m_playback ? m_playback->player() : nullptr;
}

QAudioOutput* MediaPlayerView::audio() const
{
    return m_playback ? m_playback->audio() : nullptr;
}

bool MediaPlayerView::isVideoPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("mp4") || extension == QLatin1String("mov") || extension == QLatin1String("webm");
}

// Two missing addresses match, one missing does not. showVideo relies on this: before the first
// load m_loaded is empty, so the file counts as new.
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

// The height is stored even without a player; buildPlayer applies it later.
void MediaPlayerView::setVideoHeight(int height)
{
    m_videoHeight = height;
    if (m_video)
        m_video->setFixedHeight(height);
}

// Hides every part first, then shows the one that fits, so no branch has to know what was shown
// before. Each way out other than a playable video stops the playback. m_loaded survives that
// stop, so coming back to the same video shows it again without setting its source anew.
void MediaPlayerView::refresh()
{
    m_image->hide();
    m_unavailable->hide();
    if (m_video)
        m_video->hide();
    if (m_controls)
        m_controls->hide();
    if (!m_path) {
        if (m_playback)
            m_playback->stop();
        m_shows = Shows::nothing;
        return;
    }
    if (isVideoPath(*m_path)) {
        // Checked before showVideo, so a missing file never causes the player to be built.
        if (!QFileInfo(*m_path).isFile()) {
            if (m_playback)
                m_playback->stop();
            m_shows = Shows::unavailableVideo;
            m_unavailable->setText(QStringLiteral("Video file is unavailable"));
            m_unavailable->show();
            return;
        }
        showVideo(*m_path);
        return;
    }
    if (m_playback)
        m_playback->stop();
    // The reader is a reference obtained from this object, which therefore has to live until the
    // pixmap is read.
    LocalImageFile file(*m_path);
    QImageReader& reader = file.reader();
    reader.setAutoTransform(true);
    m_pixmap = QPixmap::fromImageReader(&reader);
    // A null pixmap covers both a missing file and one that cannot be decoded.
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
    // After a failed build m_playback stays null, so the next video tries again.
    if (!m_playback && !buildPlayer()) {
        m_shows = Shows::unavailableVideo;
        m_unavailable->show();
        return;
    }
    m_shows = Shows::video;
    m_video->show();
    m_controls->show();
    const QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // The same file again keeps the player where it is; another one replaces its source.
    if (allowsNavigation(file, m_loaded))
        return;
    // The old video is stopped before its source is replaced; the new one then waits for the play
    // button.
    m_playback->stop();
    m_loaded = file;
    m_playback->setSource(file);
}

bool MediaPlayerView::buildPlayer()
{
    QString failure;
    m_playback = makeVideoPlayback(this, {.stateChanged = [this] { showPlaybackState(); },
                                          .progressChanged = [this] { showPosition(); }},
                                   &failure);
    if (!m_playback) {
        m_unavailable->setText(failure);
        return false;
    }
    m_video = m_playback->screen();
    m_video->setFixedHeight(m_videoHeight);
    m_video->setAccessibleName(QStringLiteral("Attached video"));
    layout()->addWidget(m_video);

    m_controls = new QWidget(this);
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    m_play = new StudioButton(QStringLiteral("Play"), QStringLiteral("play.fill"), m_controls);
    m_play->setObjectName(QStringLiteral("media.play"));
    m_play->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_play);
    m_position = new QSlider(Qt::Horizontal, m_controls);
    m_position->setObjectName(QStringLiteral("media.position"));
    m_position->setAccessibleName(QStringLiteral("Playback position"));
    m_position->setFocusPolicy(Qt::StrongFocus);
    // The slider counts milliseconds: the range stays empty until a duration is known, an arrow
    // key moves one second and a page key ten.
    m_position->setRange(0, 0);
    m_position->setSingleStep(1000);
    m_position->setPageStep(10000);
    row->addWidget(m_position, 1);
    m_time = new QLabel(m_controls);
    m_time->setObjectName(QStringLiteral("media.time"));
    m_time->setTextFormat(Qt::PlainText);
    row->addWidget(m_time);
    layout()->addWidget(m_controls);

    connect(m_play, &QPushButton::clicked, this, [this] { m_playback->togglePlaying(); });
    // A move by the pointer or the keys seeks; the player's own progress moves the bar without seeking.
    connect(m_position, &QSlider::actionTriggered, this, [this] { m_playback->setPosition(m_position->sliderPosition()); });
    // sliderMoved comes while the handle is held; actionTriggered also covers the keys, and its
    // handler reads sliderPosition because the slider's value is not updated yet at that point.
    // Calling setValue on a released slider raises neither signal, so showPosition cannot cause a
    // seek.
    connect(m_position, &QSlider::sliderMoved, this, [this](int position) { m_playback->setPosition(position); });
    // These come last because they write to the button, slider and time label made above.
    showPlaybackState();
    showPosition();
    return true;
}

void MediaPlayerView::showPlaybackState()
{
    const bool playing = m_playback->playing();
    // The casts hold because buildPlayer makes m_play as a StudioButton; another button type there
    // would break them.
    static_cast<StudioButton*>(m_play)->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    static_cast<StudioButton*>(m_play)->setImage(
        StudioImage::symbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
    m_play->setAccessibleName(playing ? QStringLiteral("Pause video") : QStringLiteral("Play video"));
}

void MediaPlayerView::showPosition()
{
    const qint64 duration = m_playback->duration();
    const qint64 position = m_playback->position();
    // The slider takes int while the player counts in 64 bits, so both values are capped. The
    // range goes first, as setValue clamps to it.
    m_position->setRange(0, int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
    // While the handle is held, progress must not pull it away from the user; the time text goes
    // on following the player.
    if (!m_position->isSliderDown())
        m_position->setValue(int(std::min<qint64>(position, m_position->maximum())));
    m_time->setText(clockText(position) + QStringLiteral(" / ") + clockText(duration));
    m_time->setAccessibleName(QStringLiteral("Played %1 of %2").arg(clockText(position), clockText(duration)));
}

// Scales from the full pixmap each time, so repeated resizing does not blur it. At a width of 500,
// a 1400 by 700 picture fits as 500 by 250; on a screen with ratio 2 it is drawn with 1000 by 500
// pixels and marked with that ratio to keep its size. Smaller pictures are enlarged by the same
// rule.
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

// Changing the parent hides a visible widget, and the flag keeps hideEvent from pausing during
// that. Qt leaves the widget hidden afterwards, so the caller has to show it again.
void MediaPlayerView::reparent(QWidget* parent)
{
    m_moving = true;
    setParent(parent);
    m_moving = false;
}

// Pausing rather than stopping keeps the position for when the view is shown again.
void MediaPlayerView::hideEvent(QHideEvent* event)
{
    // Leaving the screen stops the sound.
    if (m_playback && !m_moving)
        m_playback->pause();
    QWidget::hideEvent(event);
}

void MediaPlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // m_shows decides here, not m_pixmap, which still holds the last picture after a switch to a
    // video.
    if (m_shows == Shows::image)
        fitImage();
}

} // namespace quillmere::library
