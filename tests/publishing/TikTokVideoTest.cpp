/*
 * Tests how a video file is vetted for TikTok, how its bytes are cut into ranges and how a cover
 * time in seconds becomes milliseconds. The file checks write clips or hand-built WebM bytes into
 * a temporary folder, run the asynchronous inspection to its end, and compare either the
 * description it returns or the text of the error it throws. The range test needs nothing but a
 * size, and the cover test reads its input from draft records stored through the workspace
 * fixture.
 */
#include "publishing/TikTokVideo.h"

#include "../editors/TestVideo.h"
#include "SwappedName.h"
#include "support/WebMBytes.h"
#include "support/WorkspaceFixture.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quillmere;
using quillmere::test::errorOf;
namespace webm = quillmere::test::webm;

namespace {

// Both texts are matched whole against the thrown message, so a change of wording or punctuation
// there, such as the en dash in the rate, has to be made here too.
const QString wrongFile = "Choose an MP4, MOV, or WebM video up to 4 GB.";
const QString wrongRate = "TikTok requires 23–60 frames per second.";

// A WebM whose one VP9 track declares `nanosecondsPerFrame`, or none (its blocks 40 ms apart then
// tell 25 frames per second unless `blocks` is 1).
QByteArray webmAt(std::optional<uint64_t> nanosecondsPerFrame, int blocks = 3)
{
    using namespace webm;
    return header() + segment(info() + tracks({{.defaultDuration = nanosecondsPerFrame}}) + cluster(0, blocks));
}

class TikTokCover : public test::WorkspaceFixture {};

// Waits for the inspection coroutine, so a refusal surfaces here as an exception that `errorOf`
// turns into text; an empty text means the file was accepted.
TikTokVideo inspected(const QString& path)
{
    return test::await(TikTokVideo::inspect(path));
}

} // namespace

TEST(TikTokVideoCheck, TakesTheVideosTikTokAcceptsAndDescribesThem)
{
    test::TempFolder folder;
    const QString mp4 = folder.file("clip.mp4");
    ASSERT_TRUE(test::writeTestVideo(mp4, {.framesPerSecond = 25, .encoder = "libx264"}));
    const TikTokVideo video = inspected(mp4);
    QFile file(mp4);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(video.hash, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(video.size, file.size());
    EXPECT_EQ(video.type, "video/mp4");
    // 0.36 s is nine frames of 0.04 s each at 25 frames per second.
    EXPECT_NEAR(video.duration, 0.36, 0.01);
    ASSERT_TRUE(video.modified);
    EXPECT_TRUE(video.isUnchanged(mp4));
    // Touched: same bytes, a new modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
    // UTIME_OMIT leaves the access time alone and the second entry sets the modification time to
    // 1,000,000 s after the epoch, so nothing but that time can make `isUnchanged` fail.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(mp4).constData(), times, 0), 0);
    EXPECT_FALSE(video.isUnchanged(mp4));

    // The frame lengths sit just around the limits. 43,478,261 ns is 1/23 s rounded up, which
    // works out a hair below 23 frames per second and must still pass, while 43,497,173 ns is
    // 22.99 and is refused. The .m4v holds an acceptable 25 frames per second, so its name alone
    // refuses it. An empty file gets the general sentence, but one with unreadable bytes gets the
    // WebM reader's.
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
        QString type = {};
    } cases[] = {
        {"rate23.webm", webmAt(43'478'261), "", "video/webm"},
        {"rate60.WEBM", webmAt(16'666'667), "", "video/webm"},
        {"rate22.99.webm", webmAt(43'497'173), wrongRate},
        {"rate60.01.webm", webmAt(16'663'889), wrongRate},
        // No declared frame length: the blocks tell 25 frames per second, or nothing, and an
        // untold rate is not refused as a wrong one.
        {"estimated.webm", webmAt(std::nullopt), "", "video/webm"},
        {"untold.webm", webmAt(std::nullopt, 1), "", "video/webm"},
        {"too-slow-blocks.webm", webm::header() + webm::segment(webm::info() + webm::tracks({{.defaultDuration = std::nullopt}}) + webm::cluster(0, 4, 100)), wrongRate},
        {"clip.m4v", webmAt(40'000'000), wrongFile},
        {"empty.webm", "", wrongFile},
        {"broken.webm", "not a video", "This file couldn’t be read as a WebM video."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(webm::write(folder.file(c.name), c.bytes));
        // Declared inside the loop so that a type left from an earlier case can't satisfy this
        // one.
        TikTokVideo checked;
        EXPECT_EQ(errorOf([&] { checked = inspected(folder.file(c.name)); }), c.error);
        if (c.error.isEmpty()) {
            EXPECT_EQ(checked.type, c.type);
        }
    }
    ASSERT_TRUE(test::writeTestVideo(folder.file("Upper.MOV"), {.framesPerSecond = 30, .encoder = "libx264"}));
    EXPECT_EQ(inspected(folder.file("Upper.MOV")).type, "video/quicktime");
    // No frame rate is passed, so this case relies on the helper's default lying outside 23 to 60.
    ASSERT_TRUE(test::writeTestVideo(folder.file("slow.mp4"), {.encoder = "libx264"}));
    EXPECT_EQ(errorOf([&] { inspected(folder.file("slow.mp4")); }), wrongRate);
    // The link points at the clip accepted above, so the refusal can come from nothing but the
    // link.
    ASSERT_TRUE(QFile::link(mp4, folder.file("link.mp4")));
    EXPECT_EQ(errorOf([&] { inspected(folder.file("link.mp4")); }), wrongFile);
    // Nobody writes to this FIFO: a plain blocking open for reading would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file("pipe.mp4")).constData(), 0600), 0);
    EXPECT_EQ(errorOf([&] { inspected(folder.file("pipe.mp4")); }), wrongFile);
    EXPECT_EQ(errorOf([&] { inspected(folder.file("gone.mp4")); }),
              "The video file couldn’t be read: No such file or directory.");

    // Exactly 4 GiB passes the size gate (and only then meets the reader); one byte more does not.
    // Sparse files: nothing is written to disk.
    QFile large(folder.file("large.webm"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(4'294'967'296));
    large.close();
    EXPECT_EQ(errorOf([&] { inspected(large.fileName()); }), "This file couldn’t be read as a WebM video.");
    // The two sizes are 2^32 and 2^32 + 1, which would wrap to 0 and 1 in 32 bits, so the size has
    // to stay 64 bits wide up to the comparison.
    ASSERT_TRUE(large.resize(4'294'967'297));
    EXPECT_EQ(errorOf([&] { inspected(large.fileName()); }), wrongFile);
}

// The file is opened once, without following a link or waiting for a writer, and everything is
// read from what was opened: a name that turns into a FIFO or a link while it is checked is refused
// at once, and a check that passes describes the file it opened.
TEST(TikTokVideoCheck, ANameSwappedForAFifoOrALinkIsRefusedOrReadAsTheFileItOpened)
{
    test::TempFolder folder;
    const QString clip = folder.file("clip.mp4");
    const QString other = folder.file("other.mp4");
    ASSERT_TRUE(test::writeTestVideo(clip, {.framesPerSecond = 25, .encoder = "libx264"}));
    ASSERT_TRUE(test::writeTestVideo(other, {.framesPerSecond = 30, .encoder = "libx264"}));
    // Taken before the swapping starts, as the reference for what is read during it.
    const QString clipHash = inspected(clip).hash;
    test::checkWhileSwapped(folder, clip, other, "mp4", 150, [&](const QString& name) {
        std::optional<TikTokVideo> checked;
        const QString error = errorOf([&] { checked = test::await(TikTokVideo::inspect(name), 5000); });
        // A failed ASSERT leaves just this lambda, not the whole test.
        ASSERT_TRUE(checked || error == wrongFile) << error.toStdString();
        // A refused round compares the reference with itself and passes; an accepted one must
        // carry the first clip's hash, not that of `other`.
        EXPECT_EQ(checked ? checked->hash : clipHash, clipHash);
    });
}

// The number of ranges is the size divided by 33,554,432, rounded down but at least one, and the
// last range takes the remainder. 100,000,000 bytes hold two whole 32 MiB pieces, so the second
// range runs from 33,554,432 to the end and is 66,445,568 bytes long. The end of a range is
// exclusive, being the start of the next.
TEST(TikTokVideoCheck, CutsTheFileInto32MiBRanges)
{
    using Range = TikTokVideo::Range;
    const struct {
        qint64 size;
        QList<Range> ranges;
    } cases[] = {
        {1, {{0, 1}}},
        {5'000'000, {{0, 5'000'000}}},
        {33'554'432, {{0, 33'554'432}}},
        {67'108'863, {{0, 67'108'863}}},
        {67'108'864, {{0, 33'554'432}, {33'554'432, 67'108'864}}},
        {100'000'000, {{0, 33'554'432}, {33'554'432, 100'000'000}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TikTokVideo{.size = c.size}.ranges(), c.ranges) << c.size;
    const QList<Range> largest = TikTokVideo{.size = 4'294'967'296}.ranges();
    EXPECT_EQ(largest.size(), 128);
    // The LL is needed because 127 * 33,554,432 is 4,261,412,864, beyond a 32-bit int. The
    // parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(largest.last(), (Range{127 * 33'554'432LL, 4'294'967'296}));
}

// Blank or null input means no cover and is no error, even without a video. Otherwise the text is
// trimmed, read as a number and rounded to milliseconds: "0.0005" is 0.5 ms and becomes 1. The
// time must lie strictly before the end, so "10" fails for a 10 s video, and 601 fails even within
// 900 s, so the duration is not the sole upper limit. A duration stored as a string doesn't count
// as one.
TEST_F(TikTokCover, IsAPlainNumberOfSecondsBeforeTheVideosEnd)
{
    const QString refused = "Enter a cover frame in seconds within the attached TikTok video.";
    const struct {
        QJsonValue cover;
        QJsonValue video;
        std::optional<qint64> milliseconds;
        QString error = {};
    } cases[] = {
        {" 1.5\n", QJsonObject{{"duration", 10}}, 1500},
        {"", QJsonObject{{"duration", 10}}, std::nullopt},
        {"   ", QJsonValue(), std::nullopt},
        {QJsonValue(), QJsonObject{{"duration", 10}}, std::nullopt},
        {"0", QJsonObject{{"duration", 10}}, 0},
        {"0.0005", QJsonObject{{"duration", 10}}, 1},
        {"9.999", QJsonObject{{"duration", 10}}, 9999},
        {"1e0", QJsonObject{{"duration", 10}}, 1000},
        {"+2.5", QJsonObject{{"duration", 10}}, 2500},
        {"+-2", QJsonObject{{"duration", 10}}, std::nullopt, refused},
        {"10", QJsonObject{{"duration", 10}}, std::nullopt, refused},
        {"1,5", QJsonObject{{"duration", 10}}, std::nullopt, refused},
        {"-1", QJsonObject{{"duration", 10}}, std::nullopt, refused},
        {"601", QJsonObject{{"duration", 900}}, std::nullopt, refused},
        {"nan", QJsonObject{{"duration", 10}}, std::nullopt, refused},
        {"2 s", QJsonObject{{"duration", 10}}, std::nullopt, refused},
        {"2", QJsonObject{{"duration", "10"}}, std::nullopt, refused},
        {"2", QJsonValue(), std::nullopt, refused},
    };
    for (const auto& c : cases) {
        QJsonObject fields{{"title", "Clip"}, {"content", "Watch"}, {"platform", "tiktok"}};
        // `QJsonValue()` is JSON null, not undefined, so the null cases do insert the field,
        // holding null.
        if (!c.cover.isUndefined())
            fields.insert("tiktokCoverTime", c.cover);
        if (!c.video.isUndefined())
            fields.insert("video", c.video);
        const WorkspaceRecord draft = put("draft", fields, projectID);
        std::optional<qint64> got;
        EXPECT_EQ(errorOf([&] { got = TikTokVideo::coverTimestamp(draft); }), c.error) << c.cover.toString().toStdString();
        // A refusal throws before `got` is assigned, so refused cases expect no value here as
        // well.
        EXPECT_EQ(got, c.milliseconds) << c.cover.toString().toStdString();
    }
}
