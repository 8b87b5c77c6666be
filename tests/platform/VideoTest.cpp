/*
 * Checks how videos are measured and refused: the tests write small encoded videos, handmade WebM
 * bytes and files that hold no video, then read them back through probeVideo and readWebMMetadata.
 * errorOf runs each call and hands back the sentence of its failure, or an empty string when it
 * succeeds, so one table column covers both outcomes. The WebM files are put together from nested
 * byte helpers, which lets a case change a single element and leave the rest as it was. Each test
 * works in a temporary folder of its own.
 */
#include "platform/video/VideoProbe.h"
#include "platform/video/WebMReader.h"

#include "../editors/TestVideo.h"
#include "support/ErrorText.h"
#include "support/TestSupport.h"
#include "support/WebMBytes.h"
#include "support/WorkspaceFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillmere;
using namespace quillmere::video;
using quillmere::test::errorOf;
namespace webm = quillmere::test::webm;

namespace {

// The tests compare these sentences whole, so a new wording in the code under test, even a
// straight apostrophe for the curly one, has to be repeated here.
const QString unopenable = "This video couldn’t be opened. Try an H.264 MP4 or MOV file.";
const QString tooLong = "Choose a playable video of up to ten minutes.";
const QString badSize = "Video width and height must each be between 360 and 4,096 pixels.";
const QString notWebM = "This file couldn’t be read as a WebM video.";
const QString noDuration = "Choose a WebM export with a known duration.";
const char* const h264 = "libx264";

} // namespace

// The pixel shape is applied before the rotation: 480 stored columns at 4:3 become 640, and a turn
// of 270 degrees then swaps 640 by 360 into 360 by 640. A half turn leaves the size alone and
// shows only in the reported rotation.
TEST(VideoMetadataProbe, ShowsTheFirstRealVideoStreamAtItsDisplayedSize)
{
    test::TempFolder folder;
    const struct {
        QString name;
        test::TestVideoSpec spec;
        QSize shown;
        int rotation;
    } cases[] = {
        {"plain.mp4", {.encoder = h264}, {480, 360}, 0},
        {"turned.mp4", {.rotation = 90, .encoder = h264}, {360, 480}, 90},
        {"upside.mov", {.rotation = 180, .encoder = h264}, {480, 360}, 180},
        // Pixels a third wider than tall: 480 stored columns fill 640 shown ones.
        {"wide-pixels.mp4", {.sampleAspectWidth = 4, .sampleAspectHeight = 3, .encoder = h264}, {640, 360}, 0},
        {"wide-turned.mp4", {.rotation = 270, .sampleAspectWidth = 4, .sampleAspectHeight = 3, .encoder = h264}, {360, 640}, 270},
        // The 1000 by 1000 cover picture is not the video.
        {"covered.mp4", {.coverPicture = true, .encoder = h264}, {480, 360}, 0},
        // MPEG-4 part 2 keeps its picture size in its own headers.
        {"part2.mp4", {}, {480, 360}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = folder.file(c.name);
        ASSERT_TRUE(test::writeTestVideo(path, c.spec));
        const VideoMetadata metadata = probeVideo(path);
        EXPECT_EQ(QSize(metadata.width, metadata.height), c.shown);
        EXPECT_EQ(metadata.rotation, c.rotation);
        // Ends the test on an empty optional, because the next line dereferences it.
        ASSERT_TRUE(metadata.duration);
        EXPECT_NEAR(*metadata.duration, 1.8, 0.01); // ten frames: the last one starts at 1.8 s
        // At this rate frames are 0.2 s apart, so the 1.8 s above are nine gaps; the time the
        // tenth frame stays on screen is not counted.
        EXPECT_NEAR(metadata.frameRate, 5.0, 0.001);
        // Wrapping the encoder in a QString makes this a comparison of text; two bare char
        // pointers would compare addresses.
        EXPECT_EQ(metadata.videoCodec, QString(c.spec.encoder) == h264 ? "h264" : "mpeg4");
    }
}

TEST(VideoMetadataProbe, RefusesWhatCannotBePostedWithItsSentence)
{
    test::TempFolder folder;
    // Both limits are tested from each side. At one frame a second the last of 601 frames starts
    // at 600 s, exactly ten minutes, and passes; with 602 frames it starts at 601 s and is
    // refused. The size limit applies to the displayed width: 352 fails, but 352 × 45 / 44 = 360
    // passes.
    const struct {
        QString name;
        test::TestVideoSpec spec;
        // Empty when the probe must accept the file.
        QString error;
    } cases[] = {
        {"ten-minutes.mp4", {.width = 360, .frames = 601, .framesPerSecond = 1, .encoder = h264}, ""},
        {"longer.mp4", {.width = 360, .frames = 602, .framesPerSecond = 1, .encoder = h264}, tooLong},
        {"small.mp4", {.width = 320, .height = 240, .encoder = h264}, badSize},
        {"narrow.mp4", {.width = 352, .height = 720, .encoder = h264}, badSize},
        // 352 stored columns of pixels 45:44 wide are shown as 360.
        {"shown-wide-enough.mp4", {.width = 352, .height = 720, .sampleAspectWidth = 45, .sampleAspectHeight = 44, .encoder = h264}, ""},
    };
    for (const auto& c : cases) {
        const QString path = folder.file(c.name);
        ASSERT_TRUE(test::writeTestVideo(path, c.spec)) << c.name.toStdString();
        EXPECT_EQ(errorOf([&] { probeVideo(path); }), c.error) << c.name.toStdString();
    }

    ASSERT_TRUE(webm::write(folder.file("junk.mp4"), "not a video at all"));
    EXPECT_EQ(errorOf([&] { probeVideo(folder.file("junk.mp4")); }), unopenable);
    // A playlist named as a video is never read as one: it would send the reader to other files.
    ASSERT_TRUE(test::writeTestVideo(folder.file("real.mp4")));
    // The playlist names a playable video in the same folder, so a refusal can't come from a
    // missing target: a reader that followed the entry would succeed and fail the test.
    ASSERT_TRUE(webm::write(folder.file("list.mp4"), "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nreal.mp4\n#EXT-X-ENDLIST\n"));
    EXPECT_EQ(errorOf([&] { probeVideo(folder.file("list.mp4")); }), unopenable);
    // Asking for a still reports failure through a null image, where the probe reports a sentence.
    EXPECT_TRUE(videoFrame(folder.file("list.mp4")).isNull());
    // Any case of .webm goes to the WebM reader.
    ASSERT_TRUE(webm::write(folder.file("Clip.WEBM"), webm::file()));
    EXPECT_EQ(probeVideo(folder.file("Clip.WEBM")).videoCodec, "vp9");
    // A missing file gets the same sentence as an unreadable one.
    EXPECT_EQ(errorOf([&] { probeVideo(folder.file("missing.mp4")); }), unopenable);

    // The argument is a bare file extension, accepted here in capitals too; an extension without a
    // known type gives an empty optional.
    EXPECT_EQ(videoMimeType("MOV"), "video/quicktime");
    EXPECT_EQ(videoMimeType("mp4"), "video/mp4");
    EXPECT_EQ(videoMimeType("webm"), "video/webm");
    EXPECT_FALSE(videoMimeType("m4v"));
}

// Each case is a complete byte string for one file. The accepted ones fix what the reader must
// tolerate, such as unknown sizes on a live Segment and Cluster; the others fix which of the four
// sentences a given defect leads to.
TEST(WebMReader, ReadsOrRefusesEachFixture)
{
    using namespace webm;
    // Keeps header, Info and Cluster constant, so that the cases built with it differ only in
    // their track list.
    const auto withTracks = [](const QList<Track>& list) -> QByteArray {
        return header() + segment(info() + tracks(list) + cluster(0));
    };
    const QByteArray good = file();
    // A TrackEntry with 10,001 children; the walk stops before reading them all.
    QByteArray crowded;
    for (int i = 0; i < 10001; ++i)
        crowded += integer(0xEC, 0); // Void
    // Unknown elements nested 2,000 deep before the Info: stepped over as one element.
    QByteArray nested = integer(0x7373, 1);
    // Built from the inside out: each round wraps everything so far in one more element, so the
    // outermost size covers the whole nest and a reader can skip it in one step.
    for (int i = 0; i < 2000; ++i)
        nested = element(0x7373, nested);
    // Track choice and size check are separate steps. A disabled track is passed over, but the
    // first usable one is final: a 300-pixel-wide track is refused although a good one follows.
    // The size 01FFFFFFFFFFFFF0 is a known length of 2^56 − 16 bytes; only all ones would mean
    // "unknown", which a live recording may use.
    const struct {
        const char* what;
        QByteArray bytes;
        QString error;
        QSize size = {};
        // In seconds, the product of the Duration and the scale in nanoseconds: 12345 × 1,000,000
        // ns = 12.345 s. A zero scale makes the product zero, which gets the same sentence as a
        // video that is too long.
        double duration = 0;
        // Rounded to three decimals: 1e9 / 33,366,667 is 29.97003, which would miss the expected
        // 29.97 by more than the tolerance below.
        double frameRate = 0;
    } cases[] = {
        {"a whole file", good, "", {1280, 720}, 12.345, 25},
        {"29.97 frames declared", withTracks({{.defaultDuration = 33'366'667}}), "", {1280, 720}, 12.345, 29.97},
        {"a 4-byte duration and a scale", header() + segment(element(0x1549A966, integer(0x2AD7B1, 1'000'000) + float4(0x4489, 9000)) + tracks({{}}) + cluster(0)), "", {1280, 720}, 9, 25},
        {"the largest and smallest sides", withTracks({{.width = 4096, .height = 360}}), "", {4096, 360}, 12.345, 25},
        {"audio first, a disabled track, then the video", withTracks({{.number = 1, .type = 2, .codec = "A_OPUS"}, {.number = 2, .codec = "V_VP8", .enabled = 0, .width = 640, .height = 480}, {.number = 3, .codec = "V_AV1", .enabled = 1}}), "", {1280, 720}, 12.345, 25},
        {"a live recording", header() + unknownSized(0x18538067, info() + tracks({{}}) + unknownSized(0x1F43B675, integer(0xE7, 0) + simpleBlock(1, 0))), "", {1280, 720}, 12.345, 25},
        {"nested unknown elements", header() + segment(nested + info() + tracks({{}}) + cluster(0)), "", {1280, 720}, 12.345, 25},
        {"an empty file", "", notWebM},
        {"a truncated file", good.left(good.size() - 30), notWebM},
        {"a Matroska file", header("matroska") + good.mid(header().size()), notWebM},
        {"a DocType padded with a zero byte", header(QByteArray("webm\0", 5)) + good.mid(header().size()), notWebM},
        {"no header", good.mid(header().size()), notWebM},
        {"a size past the end of its parent", header() + segment(idBytes(0x1549A966) + sizeBytes(5000) + float8(0x4489, 12345) + tracks({{}}) + cluster(0)), notWebM},
        {"a size past the end of the file", header() + idBytes(0x18538067) + QByteArray::fromHex("01FFFFFFFFFFFFF0") + info() + tracks({{}}) + cluster(0), notWebM},
        {"an unknown size on the Info", header() + segment(unknownSized(0x1549A966, float8(0x4489, 12345))), notWebM},
        {"a 10-byte number", QByteArray(withTracks({{}})).replace(integer(0xB0, 1280), element(0xB0, QByteArray(10, 1))), notWebM},
        {"a 2-byte duration", header() + segment(element(0x1549A966, element(0x4489, QByteArray("\x40\x00", 2))) + tracks({{}}) + cluster(0)), notWebM},
        {"a crowded track entry", header() + segment(info() + element(0x1654AE6B, element(0xAE, crowded)) + cluster(0)), notWebM},
        {"only an H.264 track", withTracks({{.codec = "V_MPEG4/ISO/AVC"}}), notWebM},
        {"no cluster", header() + segment(info() + tracks({{}})), notWebM},
        {"Tracks after a live cluster", header() + unknownSized(0x18538067, info() + unknownSized(0x1F43B675, integer(0xE7, 0) + simpleBlock(1, 0) + tracks({{}}))), notWebM},
        {"no Duration", header() + segment(info(std::nullopt, 1'000'000) + tracks({{}}) + cluster(0)), noDuration},
        {"an empty Info", header() + segment(element(0x1549A966, {}) + tracks({{}}) + cluster(0)), noDuration},
        {"a zero scale", header() + segment(info(12345, 0) + tracks({{}}) + cluster(0)), tooLong},
        {"over ten minutes", header() + segment(info(600'001) + tracks({{}}) + cluster(0)), tooLong},
        {"exactly ten minutes", header() + segment(info(600'000) + tracks({{}}) + cluster(0)), "", {1280, 720}, 600, 25},
        {"a narrow first track before a good one", withTracks({{.number = 1, .width = 300}, {.number = 2}}), badSize},
        {"a too-tall track", withTracks({{.height = 4097}}), badSize},
        {"no pixel height", withTracks({{.height = std::nullopt}}), badSize},
    };
    test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file("clip.webm");
        ASSERT_TRUE(write(path, c.bytes));
        VideoMetadata metadata;
        EXPECT_EQ(errorOf([&] { metadata = readWebMMetadata(path); }), c.error);
        // A refused file leaves the metadata at its defaults, so there is nothing further to
        // compare.
        if (!c.error.isEmpty())
            continue;
        EXPECT_EQ(QSize(metadata.width, metadata.height), c.size);
        ASSERT_TRUE(metadata.duration);
        EXPECT_NEAR(*metadata.duration, c.duration, 1e-9);
        EXPECT_NEAR(metadata.frameRate, c.frameRate, 1e-6);
    }
}

// The rate is worked out from the time between blocks of the chosen track, and 0 stands for
// unknown. Gaps of 33, 34, 33 and 33 ms must give 1000 / 33 = 30.303; their mean of 33.25 ms would
// give 30.075. Damage after enough blocks have been read does not spoil the result.
TEST(WebMReader, WithoutADeclaredFrameLengthTheRateComesFromTheBlocksOrStaysUnknown)
{
    using namespace webm;
    const struct {
        const char* what;
        QByteArray clusters;
        // Nanoseconds per time unit. At 1,000 the units are microseconds, and because a block
        // stores its offset from the cluster in 16 signed bits, at most 32,767, the block at
        // 33,334 needs a second cluster.
        uint64_t scale;
        double frameRate;
    } cases[] = {
        {"blocks 40 ms apart over two clusters", cluster(0, 3, 40) + cluster(120, 3, 40), 1'000'000, 25},
        {"blocks 33 and 34 ms apart", element(0x1F43B675, integer(0xE7, 0) + simpleBlock(1, 0) + simpleBlock(1, 33) + simpleBlock(1, 67) + simpleBlock(1, 100) + simpleBlock(1, 133)), 1'000'000, 30.303},
        {"microsecond units", cluster(0, 2, 16'667) + cluster(33'334, 2, 16'667), 1'000, 59.999},
        {"blocks of another track only", cluster(0, 5, 40, 2), 1'000'000, 0},
        {"a single block", cluster(0, 1), 1'000'000, 0},
        {"a cluster damaged after its first blocks", cluster(0, 3, 40) + element(0x1F43B675, integer(0xE7, 200)).left(4), 1'000'000, 25},
    };
    test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Divides by the scale so that every case lasts 12.345 s: 12,345 units at 1,000,000 ns, or
        // 12,345,000 units at 1,000 ns.
        const QByteArray bytes = header() + segment(info(12.345 * 1e9 / double(c.scale), c.scale)
                                                    + tracks({{.defaultDuration = std::nullopt}}) + c.clusters);
        ASSERT_TRUE(write(folder.file("clip.webm"), bytes));
        VideoMetadata metadata;
        EXPECT_EQ(errorOf([&] { metadata = readWebMMetadata(folder.file("clip.webm")); }), "");
        EXPECT_NEAR(metadata.frameRate, c.frameRate, 1e-6);
        EXPECT_NEAR(metadata.duration.value_or(0), 12.345, 1e-6);
    }
}

TEST(WebMReader, ReadsOnlyARegularFileAndNeverThroughALink)
{
    test::TempFolder folder;
    ASSERT_TRUE(webm::write(folder.file("clip.webm"), webm::file()));
    // The link points at a file that reads well, as the last line of this test confirms, so the
    // refusal is due to the link itself.
    ASSERT_TRUE(QFile::link(folder.file("clip.webm"), folder.file("link.webm")));
    EXPECT_EQ(errorOf([&] { readWebMMetadata(folder.file("link.webm")); }), notWebM);
    // An ordinary blocking open of a pipe waits for a writer, and none ever comes here; a reader
    // that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file("pipe.webm")).constData(), 0600), 0);
    EXPECT_EQ(errorOf([&] { readWebMMetadata(folder.file("pipe.webm")); }), notWebM);
    EXPECT_EQ(errorOf([&] { readWebMMetadata(folder.file("missing.webm")); }), notWebM);
    EXPECT_EQ(readWebMMetadata(folder.file("clip.webm")).width, 1280);
}
