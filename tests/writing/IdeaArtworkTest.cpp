// The idea image's preview and its framing for each photo platform, on image files the test writes.
#include "writing/DevelopIdeaArtwork.h"

#include "platform/files/LocalImageFile.h"
#include "support/ErrorText.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {
namespace {

// Works on real encoded files: `write` puts an image in the test's own folder, the call under test
// reads it back by path, and `decoded` turns the resulting JPEG bytes into pixels to sample.
class IdeaArtworkTest : public ::testing::Test {
protected:
    // Writes `image` as `name` (its suffix chooses the format) and returns the path.
    QString write(const QImage& image, const QString& name, std::optional<QImageIOHandler::Transformation> turn = std::nullopt)
    {
        const QString path = folder.file(name);
        QImageWriter writer(path);
        // Recorded as a tag in the file rather than applied: the stored pixels stay as given, so a
        // reader that ignores the tag sees the image unturned.
        if (turn)
            writer.setTransformation(*turn);
        // EXPECT rather than ASSERT, because an ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return path;
    }
    static QImage filled(QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    // Bytes that don't decode leave a null image of size 0 x 0, which then fails the caller's size
    // check.
    static QImage decoded(const QByteArray& bytes)
    {
        QImage image;
        image.loadFromData(bytes, "JPEG");
        return image;
    }
    // JPEG is lossy, so colours are compared by the sum of their channel differences. (20, 60,
    // 200) against (24, 58, 205) gives 4 + 2 + 5 = 11 and passes; against white it gives 485.
    static bool near(QColor a, QColor b) { return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40; }

    test::TempFolder folder;
};

TEST_F(IdeaArtworkTest, FramesTheWholeImageCentredOnEachPlatformsCanvas)
{
    // `drawn` is the largest rectangle of the source's shape that fits the canvas, centred. For
    // 4000 x 3000 on 1600 x 900 the scale is the smaller of 0.4 and 0.3, giving 1200 x 900 with
    // (1600 - 1200) / 2 = 200 on the left. Small sources are enlarged: 500 x 500 grows by 2.16 to
    // 1080 x 1080.
    const struct {
        QSize source;
        QString platform;
        QSize canvas;
        QRect drawn;
    } cases[]{
        {{4000, 3000}, "x", {1600, 900}, {200, 0, 1200, 900}},
        {{500, 500}, "instagram", {1080, 1350}, {0, 135, 1080, 1080}},
        {{1000, 3000}, "tiktok", {1080, 1920}, {220, 0, 640, 1920}},
        {{800, 400}, "linkedin", {1080, 1080}, {0, 270, 1080, 540}},
        {{800, 400}, "reddit", {1080, 1080}, {0, 270, 1080, 540}},
        {{800, 400}, "mastodon", {1080, 1080}, {0, 270, 1080, 540}},
    };
    const QColor blue(20, 60, 200);
    for (const auto& c : cases) {
        const QString path = write(filled(c.source, blue), QStringLiteral("source-%1.png").arg(c.platform));
        const QImage framed = decoded(IdeaArtwork::draftImage(path, c.platform));
        // Stops the test on a wrong size, since the positions sampled below are only meaningful on
        // the expected canvas.
        ASSERT_EQ(framed.size(), c.canvas) << c.platform.toStdString();
        EXPECT_FALSE(framed.hasAlphaChannel());
        // Samples stay four pixels clear of the edge, where scaling and JPEG compression mix the
        // image with the band.
        const QRect inside = c.drawn.adjusted(4, 4, -4, -4);
        EXPECT_TRUE(near(framed.pixelColor(inside.center()), blue)) << c.platform.toStdString();
        EXPECT_TRUE(near(framed.pixelColor(inside.topLeft()), blue)) << c.platform.toStdString();
        EXPECT_TRUE(near(framed.pixelColor(inside.bottomRight()), blue)) << c.platform.toStdString();
        // The bands beside the image are white.
        if (c.drawn.left() > 4) {
            EXPECT_TRUE(near(framed.pixelColor(c.drawn.left() - 4, c.canvas.height() / 2), Qt::white)) << c.platform.toStdString();
        }
        // A source leaves bands on one axis only. The guard skips the other axis, where `top()` is
        // 0 and the sample would fall at -4, outside the image.
        if (c.drawn.top() > 4) {
            EXPECT_TRUE(near(framed.pixelColor(c.canvas.width() / 2, c.drawn.top() - 4), Qt::white)) << c.platform.toStdString();
        }
    }
}

TEST_F(IdeaArtworkTest, TransparencyTurnsWhiteAndTheOrientationTagIsApplied)
{
    // Qt::transparent is black with zero alpha, so merely dropping the alpha channel would come
    // out black and fail both checks.
    QImage clear(200, 200, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString png = write(clear, "clear.png");
    // A square source fills this square canvas, so the centre pixel belongs to the image and not
    // to a white band.
    EXPECT_TRUE(near(decoded(IdeaArtwork::draftImage(png, "linkedin")).pixelColor(540, 540), Qt::white));
    EXPECT_TRUE(near(decoded(*IdeaArtwork::preview(png)).pixelColor(100, 100), Qt::white));

    // A landscape JPEG stored with a quarter turn comes out upright, in both pictures.
    QImage wide = filled({400, 200}, QColor(200, 30, 30));
    const QString turned = write(wide, "turned.jpg", QImageIOHandler::TransformationRotate90);
    const QImage preview = decoded(*IdeaArtwork::preview(turned));
    EXPECT_EQ(preview.size(), QSize(200, 400));
    const QImage framed = decoded(IdeaArtwork::draftImage(turned, "x"));
    // 200 x 400 fits X's canvas 450 x 900, centred at x 575.
    EXPECT_TRUE(near(framed.pixelColor(800, 450), QColor(200, 30, 30)));
    // 15 pixels left of the image's edge. Without the turn, 400 x 200 would be drawn 1600 x 800
    // and this point would be red.
    EXPECT_TRUE(near(framed.pixelColor(560, 450), Qt::white));
}

TEST_F(IdeaArtworkTest, PreviewsStaySmallAndUnreadableFilesGiveNone)
{
    const QString large = write(filled({3000, 1500}, QColor(10, 120, 60)), "large.webp");
    const std::optional<QByteArray> preview = IdeaArtwork::preview(large);
    // Asserted because the lines below dereference the optional.
    ASSERT_TRUE(preview.has_value());
    EXPECT_LE(preview->size(), IdeaArtwork::previewByteLimit);
    EXPECT_EQ(decoded(*preview).size(), QSize(560, 280));
    // A small image is not enlarged.
    EXPECT_EQ(decoded(*IdeaArtwork::preview(write(filled({100, 50}, Qt::gray), "small.png"))).size(), QSize(100, 50));

    // Text under an image suffix: the name alone must not make a file count as a picture.
    const QString text = folder.file("notes.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    EXPECT_FALSE(IdeaArtwork::preview(text).has_value());
    EXPECT_FALSE(IdeaArtwork::preview(folder.file("missing.png")).has_value());
    // `preview` reports failure by returning no value, while `draftImage` raises an error whose
    // message is meant for the writer.
    EXPECT_EQ(test::errorOf([&] { IdeaArtwork::draftImage(text, "x"); }),
              "The idea image couldn\u2019t be opened. Replace it before drafting.");
}

TEST_F(IdeaArtworkTest, APipeOrAnOversizedFileAsTheImageIsRefusedAtOnce)
{
    const QString picture = write(filled({200, 100}, Qt::darkCyan), "picture.png");
    const QString link = folder.file("link.png");
    ASSERT_TRUE(QFile::link(picture, link));
    const QString fifo = folder.file("pipe.png");
    // Opening a pipe for reading normally blocks until something opens it for writing, which
    // nothing here does.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoLink = folder.file("pipe-link.png");
    ASSERT_TRUE(QFile::link(fifo, fifoLink));
    // Sparse: one byte past the bound without the disk it would take.
    const QString huge = folder.file("huge.png");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(LocalImageFile::maxBytes + 1));
    }

    // A link the writer made to a picture still shows it.
    EXPECT_EQ(decoded(*IdeaArtwork::preview(link)).size(), QSize(200, 100));
    for (const QString& path : {fifo, fifoLink, huge}) {
        // Run aside, so that a read that waits on the pipe fails here instead of hanging the suite;
        // opening the pipe's other end then lets that read finish.
        auto preview = std::async(std::launch::async, [&] { return IdeaArtwork::preview(path); });
        // The non-blocking open succeeds only if a reader is waiting, and closing it again gives
        // that reader end of file. For a path with no waiting reader the open fails at once
        // instead of blocking the test.
        if (preview.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << path.toStdString() << " was waited on";
            ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
        }
        // `get` waits for the thread, as the future's destructor would, so a stuck read has to be
        // released before this line.
        EXPECT_FALSE(preview.get().has_value()) << path.toStdString();
    }
    EXPECT_EQ(test::errorOf([&] { IdeaArtwork::draftImage(huge, "x"); }),
              "The idea image couldn\u2019t be opened. Replace it before drafting.");
}

} // namespace
} // namespace quillmere
