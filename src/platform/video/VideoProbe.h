#pragma once
// Reading a local video file: its duration, the size it is shown at, its frame rate and codecs for
// the media checks, and one frame for a thumbnail. MP4 and MOV files go through libavformat's
// QuickTime reader alone (no other container reader is ever tried on them, and only the file
// itself is opened); WebM files through our own bounded reader (WebMReader.h). Metadata comes from
// the container's headers, without decoding a frame. Everything here only reads the file and is
// safe to call off the main thread.

#include "base/Error.h"

#include <QImage>
#include <QString>

#include <optional>

namespace quillmere::video {

// A video that cannot be used, in one sentence for the writer.
class VideoError : public Error {
public:
    using Error::Error;
};

struct VideoMetadata {
    // Seconds, above 0 and at most 600 for a video that probeVideo returns.
    std::optional<double> duration;
    int width = 0;  // as shown: sample aspect ratio and display matrix applied
    int height = 0;
    int rotation = 0; // degrees, 0, 90, 180 or 270, clockwise as shown
    // Frames per second; 0 when unknown (a WebM that declares no frame length and whose first
    // blocks give no steady rate).
    double frameRate = 0;
    QString videoCodec; // "h264", "vp9", ...
    bool hasAudio = false;
};

// The video types the program accepts: "video/mp4", "video/quicktime" or "video/webm" for a file
// extension (any case) of mp4, mov or webm; none for any other.
std::optional<QString> videoMimeType(const QString& extension);

// The metadata of the first video stream that is not an attached cover picture. Throws VideoError:
// "This video couldn’t be opened. Try an H.264 MP4 or MOV file." when an MP4 or MOV cannot be read,
// "Choose a playable video of up to ten minutes." when it holds no video stream or plays no time
// or more than 600 s, "Video width and height must each be between 360 and 4,096 pixels." when
// its shown size falls outside that, and the WebM reader's sentences for a .webm file.
VideoMetadata probeVideo(const QString& path);
// The same for a file whose name does not tell its type, such as an open descriptor's
// /proc/self/fd path: `type` ("mp4", "mov" or "webm") chooses the reader.
VideoMetadata probeVideo(const QString& path, const QString& type);

// The second a thumbnail shows: a fifth into the video, at most 4, and 0 without a duration.
double thumbnailTime(std::optional<double> duration);

// The frame at thumbnailTime, rotated as shown and scaled to at most `maxSide` pixels on its
// longer side; a null image when no frame can be decoded.
QImage videoFrame(const QString& path, int maxSide = 256);

} // namespace quillmere::video
