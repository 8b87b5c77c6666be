#pragma once
// Small real video files for the media tests, written with libavformat and libavcodec: MPEG-4
// video in an MP4 container, every frame a key frame, red up to 0.3 s and blue after.

#include <QString>

namespace quillmere::test {

struct TestVideoSpec {
    int width = 480;
    int height = 360;
    int frames = 10;
    int framesPerSecond = 5;
    int rotation = 0; // degrees, stored as the stream's display matrix; read back as a clockwise turn
};

// Writes the file; false when the encoder or the container refused.
bool writeTestVideo(const QString& path, const TestVideoSpec& spec = {});

} // namespace quillmere::test
