// The module quillmere-video-player: the one place that uses Qt Multimedia, loaded by
// makeVideoPlayback the first time a video is shown.
#include "views/VideoPlayback.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

namespace quillmere::library {
namespace {

// Ties a video widget, a player and an audio output together and forwards the VideoPlayback calls
// to the player. The three Qt objects belong to the parent widget: deleting the playback leaves
// them in place, and once the parent is gone the pointers here must not be used.
class MultimediaPlayback final : public VideoPlayback {
public:
    // The connections copy both callbacks, so `notices` need only last for this call. Both must be
    // set, since they are called without a check.
    MultimediaPlayback(QWidget* parent, const VideoPlaybackNotices& notices)
        : m_screen(new QVideoWidget(parent))
        , m_player(new QMediaPlayer(parent))
        , m_audio(new QAudioOutput(parent))
    {
        m_screen->setAspectRatioMode(Qt::KeepAspectRatio);
        m_player->setAudioOutput(m_audio);
        m_player->setVideoOutput(m_screen);
        // The view is the context: what it is told ends with it.
        QObject::connect(m_player, &QMediaPlayer::playbackStateChanged, parent, [changed = notices.stateChanged] { changed(); });
        // Length and position share one notice without a value, so its receiver asks duration()
        // and position() itself.
        QObject::connect(m_player, &QMediaPlayer::durationChanged, parent, [changed = notices.progressChanged] { changed(); });
        QObject::connect(m_player, &QMediaPlayer::positionChanged, parent, [changed = notices.progressChanged] { changed(); });
    }

    QWidget* screen() const override { return m_screen; }
    QMediaPlayer* player() const override { return m_player; }
    QAudioOutput* audio() const override { return m_audio; }
    // Paused and stopped both count as not playing, so togglePlaying calls play() from either
    // state.
    bool playing() const override { return m_player->playbackState() == QMediaPlayer::PlayingState; }
    void togglePlaying() override
    {
        if (playing())
            m_player->pause();
        else
            m_player->play();
    }
    void pause() override { m_player->pause(); }
    void stop() override { m_player->stop(); }
    void setSource(const QUrl& file) override { m_player->setSource(file); }
    qint64 duration() const override { return m_player->duration(); }
    qint64 position() const override { return m_player->position(); }
    void setPosition(qint64 position) override { m_player->setPosition(position); }

private:
    // Children of the view: they go with it.
    QVideoWidget* m_screen;
    QMediaPlayer* m_player;
    QAudioOutput* m_audio;
};

} // namespace
} // namespace quillmere::library

// C linkage keeps the name unmangled, so that it equals the string the loader resolves.
extern "C" Q_DECL_EXPORT quillmere::library::VideoPlayback* quillmereMakeVideoPlayback(
    QWidget* parent, const quillmere::library::VideoPlaybackNotices* notices)
{
    // The caller takes ownership and deletes the object through the virtual destructor.
    return new quillmere::library::MultimediaPlayback(parent, *notices);
}
