#pragma once
// Reading a local video file with libavformat and libavcodec: its duration, pixel size as shown
// (rotation applied), frame rate and codecs for the media checks, and one frame for a thumbnail.
// Both only read the file and are safe to call off the main thread.

#include <QImage>
#include <QString>

#include <optional>

namespace quillmere::editors {

struct VideoMetadata {
    // Seconds; none when the container gives no duration.
    std::optional<double> duration;
    int width = 0;  // as shown, after rotation
    int height = 0;
    int rotation = 0; // degrees, 0, 90, 180 or 270
    double frameRate = 0;
    QString videoCodec; // "h264", "vp9", ...
    bool hasAudio = false;
};

// Throws "This video couldn’t be opened. Try an H.264 MP4 or MOV file." when the file cannot be
// read or holds no video stream.
VideoMetadata probeVideo(const QString& path);

// The second a thumbnail shows: a fifth into the video, at most 4, and 0 without a duration.
double thumbnailTime(std::optional<double> duration);

// The frame at thumbnailTime, rotated as shown and scaled to at most `maxSide` pixels on its
// longer side; a null image when no frame can be decoded.
QImage videoFrame(const QString& path, int maxSide = 256);

} // namespace quillmere::editors
