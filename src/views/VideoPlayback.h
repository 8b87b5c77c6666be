#pragma once
// The video half of the media view: the picture, the player and its sound. It lives in a module of
// its own (quillmere-video-player) that is loaded the first time a video is shown, so that Qt
// Multimedia and the sound libraries it brings stay out of every start that shows no video.

#include <QString>

#include <functional>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QUrl;
class QWidget;

namespace quillmere::library {

class VideoPlayback {
public:
    virtual ~VideoPlayback() = default;
    // The picture, for the view's layout; kept at its aspect ratio.
    virtual QWidget* screen() const = 0;
    virtual QMediaPlayer* player() const = 0;
    virtual QAudioOutput* audio() const = 0;
    virtual bool playing() const = 0;
    // Pauses what plays and plays what does not.
    virtual void togglePlaying() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setSource(const QUrl& file) = 0;
    virtual qint64 duration() const = 0;
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 position) = 0;
};

// Called when the player starts or stops playing, and when its length or position moves.
struct VideoPlaybackNotices {
    std::function<void()> stateChanged;
    std::function<void()> progressChanged;
};

// A playback whose picture and player are children of `parent`; none when the module could not be
// loaded, with the reason in `failure`.
std::unique_ptr<VideoPlayback> makeVideoPlayback(QWidget* parent, VideoPlaybackNotices notices, QString* failure);

} // namespace quillmere::library
