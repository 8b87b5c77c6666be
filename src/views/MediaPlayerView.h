#pragma once
// One attached media file: a still image fitted at most 350 points high, or a video in Qt
// Multimedia's player (MP4, MOV and WebM alike) with its sound and a row of controls below it (play
// or pause, the position, the time), or a short note when the file is missing. It only reads the
// file; it never starts playing by itself. The player is only ever given the one local file it was handed, so a WebM
// document cannot lead anywhere else.

#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;

namespace quillmere {
class StudioIconLabel;
}

namespace quillmere::library {

class VideoPlayback;

class MediaPlayerView final : public QWidget {
    Q_OBJECT

public:
    enum class Shows { nothing, image, video, unavailableImage, unavailableVideo };

    explicit MediaPlayerView(QWidget* parent = nullptr);
    ~MediaPlayerView() override;

    // A local file path; none shows nothing. The same video again does not restart it.
    void setPath(const std::optional<QString>& path);
    std::optional<QString> path() const { return m_path; }
    void setVideoHeight(int height);
    // Moves the view to another parent without the pause that leaving the screen brings.
    void reparent(QWidget* parent);

    Shows shows() const { return m_shows; }
    // Made with the first video; none before.
    QMediaPlayer* player() const;
    QAudioOutput* audio() const;
    // The controls under a video; none before the first video.
    QWidget* controls() const { return m_controls; }
    QPushButton* playButton() const { return m_play; }
    QSlider* positionBar() const { return m_position; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* imageLabel() const { return m_image; }
    StudioIconLabel* unavailableLabel() const { return m_unavailable; }

    // Files played as video, by extension in any letter case.
    static bool isVideoPath(const QString& path);
    // The one page the player may show: the file it was last given, and nothing without one.
    static bool allowsNavigation(const std::optional<QUrl>& requested, const std::optional<QUrl>& loaded);

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void showVideo(const QString& path);
    void fitImage();
    // False when the player could not be made; the reason is then the unavailable label's text.
    bool buildPlayer();
    void showPlaybackState();
    void showPosition();

    std::optional<QString> m_path;
    std::optional<QUrl> m_loaded;
    int m_videoHeight = 250;
    bool m_moving = false;
    Shows m_shows = Shows::nothing;
    QPixmap m_pixmap;
    QLabel* m_image;
    StudioIconLabel* m_unavailable;
    // Qt Multimedia's player, from a module loaded with the first video.
    std::unique_ptr<VideoPlayback> m_playback;
    QWidget* m_video = nullptr;
    QWidget* m_controls = nullptr;
    QPushButton* m_play = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_time = nullptr;
};

} // namespace quillmere::library
