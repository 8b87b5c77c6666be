#pragma once
// Small real video files for the media tests, written with libavformat and libavcodec: MPEG-4
// video in an MP4 container (QuickTime for a .mov name), every frame a key frame, red up to 0.3 s
// and blue after.

#include <QString>

namespace quillmere::test {

struct TestVideoSpec {
    int width = 480;
    int height = 360;
    int frames = 10;
    int framesPerSecond = 5;
    int rotation = 0; // degrees, stored as the stream's display matrix; read back as a clockwise turn
    // Pixel shape as width:height; square when 0.
    int sampleAspectWidth = 0;
    int sampleAspectHeight = 0;
    // A 1000 by 1000 PNG cover picture stored with the video, as its first stream.
    bool coverPicture = false;
    // The libavcodec encoder: MPEG-4 part 2 unless another is named ("libx264" for H.264).
    const char* encoder = "mpeg4";
};

// Writes the file; false when the encoder or the container refused.
bool writeTestVideo(const QString& path, const TestVideoSpec& spec = {});

// Moves a video file into `videosFolder` under the name attaching gives it, its SHA-256 and its
// extension in lower case, for a "local-video" record's `path` and `hash`; both empty on failure.
struct StoredTestVideo {
    QString path;
    QString hash;
};
StoredTestVideo storeAsAttached(const QString& file, const QString& videosFolder);

} // namespace quillmere::test
