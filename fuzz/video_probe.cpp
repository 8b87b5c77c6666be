// The video probe: a file read as an MP4, a MOV and a WebM, and its thumbnail frame. Rules: a file
// is read or refused with a sentence; metadata read describes a playable video (a duration above
// 0 and at most ten minutes, a shown size of 360 to 4,096 pixels each way, a quarter-turn
// rotation, a frame rate that is a number and not negative); a thumbnail, when one is decoded, is
// no larger than asked.

#include "base/Error.h"
#include "platform/video/VideoProbe.h"
#include "platform/video/WebMReader.h"
#include "support/FuzzCheck.h"
#include "support/ScratchFolder.h"

#include <QImage>

#include <cmath>

using namespace quillmere;

namespace {

void check(const video::VideoMetadata& metadata)
{
    fuzz::require(metadata.duration && *metadata.duration > 0 && *metadata.duration <= 600,
                  "a video read plays more than no time and at most ten minutes");
    fuzz::require(metadata.width >= 360 && metadata.width <= 4096 && metadata.height >= 360 && metadata.height <= 4096,
                  "a video read is 360 to 4,096 pixels each way");
    fuzz::require(metadata.rotation == 0 || metadata.rotation == 90 || metadata.rotation == 180 || metadata.rotation == 270,
                  "a video read turns by quarter turns");
    fuzz::require(std::isfinite(metadata.frameRate) && metadata.frameRate >= 0, "a frame rate is a number, never negative");
}

template <typename Read> void readOrRefuse(Read read)
{
    try {
        check(read());
    } catch (const Error& error) {
        fuzz::require(!error.message().isEmpty(), "a refused video says why");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::clearScratch();
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString mp4 = fuzz::scratchFile(QStringLiteral("video.mp4"), bytes);
    const QString webm = fuzz::scratchFile(QStringLiteral("video.webm"), bytes);
    readOrRefuse([&] { return video::probeVideo(mp4); });
    readOrRefuse([&] { return video::probeVideo(mp4, QStringLiteral("mov")); });
    readOrRefuse([&] { return video::probeVideo(webm); });
    readOrRefuse([&] { return video::readWebMMetadata(webm); });
    const QImage frame = video::videoFrame(mp4, 64);
    fuzz::require(frame.isNull() || (frame.width() <= 64 && frame.height() <= 64), "a thumbnail is no larger than asked");
    return 0;
}
