/*
 * Checks how a name is turned into a platform's mark, how large and how far offset the mark is
 * drawn, and which colour it takes. The lookups are compared directly with the images StudioImage
 * returns, so they need no drawing. Where only the drawn result can tell, paintedPixels paints
 * into a small transparent image and counts the pixels touched, or a real widget is grabbed and
 * single pixels are read.
 */
#include "design/theme/PlatformMark.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace quillmere;

namespace {
int paintedPixels(const QString& name, const QString& fallback)
{
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PlatformMark::paint(painter, QRectF(7, 7, 14, 14), name, fallback, Qt::black);
    painter.end();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() > 0;
    return count;
}
} // namespace

TEST(PlatformMark, NamesMatchTheTableInAnyCase)
{
    for (const char* name : {"x", "X", "x-article", "X-Article"})
        EXPECT_EQ(PlatformMark::image(name), StudioImage::mark("x")) << name;
    for (const char* name : {"linkedin", "instagram", "reddit", "tiktok", "substack", "claude-mark", "openai-mark", "gemini"})
        EXPECT_EQ(PlatformMark::image(name), StudioImage::mark(name)) << name;
    EXPECT_EQ(PlatformMark::image("LinkedIn"), StudioImage::mark("linkedin"));
    // This name resolves to a symbol instead of a mark, so it is compared with the other lookup.
    for (const char* name : {"youtube", "YouTube"})
        EXPECT_EQ(PlatformMark::image(name), StudioImage::symbol("play.rectangle.fill")) << name;
}

TEST(PlatformMark, UnknownNamesFallBackAndNeverBecomePaths)
{
    // A known name with a folder, a suffix, a leading space or a trailing newline added must miss
    // as well: the whole name has to match, with only its case ignored.
    for (const char* name : {"news", "", "mastodon", "../marks/x", "x.svg", ":/marks/x.svg", "marks/x", "/etc/passwd",
             "x/../x", "x\n", " x"})
        EXPECT_EQ(PlatformMark::image(name), std::nullopt) << name;
    EXPECT_EQ(PlatformMark::imageOrFallback("news", "newspaper"), StudioImage::symbol("newspaper"));
    EXPECT_EQ(PlatformMark::imageOrFallback("../x", "link"), StudioImage::symbol("link"));
    // A fallback that is no symbol either still draws the generic mark rather than nothing.
    EXPECT_GT(paintedPixels("unknown-agent", "no.such.symbol"), 0);
    EXPECT_GT(paintedPixels("x", "link"), 0);
}

TEST(PlatformMark, ScaleAndOffsetByName)
{
    EXPECT_DOUBLE_EQ(PlatformMark::scaleFor("claude-mark"), 1.5);
    EXPECT_DOUBLE_EQ(PlatformMark::scaleFor("Claude-Mark"), 1.5);
    EXPECT_DOUBLE_EQ(PlatformMark::scaleFor("gemini"), 1.15);
    EXPECT_DOUBLE_EQ(PlatformMark::scaleFor("x"), 1.0);
    EXPECT_DOUBLE_EQ(PlatformMark::offsetFor("LINKEDIN"), -3.0);
    EXPECT_DOUBLE_EQ(PlatformMark::offsetFor("x"), 0.0);
    // The larger claude mark covers more of the frame than it would unscaled.
    EXPECT_GT(paintedPixels("claude-mark", "terminal"), paintedPixels("claude", "terminal"));
}

TEST(PlatformMark, WidgetTakesTheSurroundingForeground)
{
    QWidget root;
    const StudioPalette graphite{StudioTheme::graphite};
    studioAppearance(&root, graphite);
    auto* mark = new PlatformMark("substack", "link", &root);
    EXPECT_EQ(mark->sizeHint(), QSize(14, 14));
    mark->resize(28, 28);
    const QImage image = mark->grab().toImage();
    // The substack mark's top bar is solid.
    EXPECT_EQ(image.pixelColor(14, 4).rgb(), graphite.ink().rgb());
    // A new role alone must change the colour of the next drawing, with the widget and the palette
    // left as they are.
    mark->setRole(StudioRole::icon);
    EXPECT_EQ(mark->grab().toImage().pixelColor(14, 4).rgb(), graphite.icon().rgb());
}
