/*
 * Checks how a theme palette, a few flags and an optional tint turn into control colours and
 * looks, and then what the surface painters and the rule widget really put on screen. The first
 * tests compare returned values; the later ones paint into an image or grab a widget and read
 * single pixels. Colours are compared with the palette's own roles, apart from two fixed paper and
 * graphite fills. The reduce transparency setting is shared by the whole process, so the test that
 * turns it on also turns it off again.
 */
#include "design/controls/StudioRule.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioSurfaces.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QWidget>

#include <cstdlib>
#include <functional>

using namespace quillmere;

namespace {
const StudioPalette paper{StudioTheme::paper};
const StudioPalette graphite{StudioTheme::graphite};
const StudioPalette light{StudioTheme::light};

// Starts from a fully transparent image, so a pixel the draw callback never touches still has
// alpha 0. The rounded corner check depends on that.
QImage paintOn(QSize size, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    return image;
}
} // namespace

// After the palette, the arguments are enabled, reduce transparency, tint, interactive and text
// input, as the cases below bear out. The result carries the colours and flags the painting code
// takes in.
TEST(StudioControlGlass, InputsFromThemeStateAndKind)
{
    // A text input sits on paper under the paper theme, on surface otherwise.
    EXPECT_EQ(studioControlGlass(paper, true, false, std::nullopt, false, true).fill, QColor(0xFA, 0xF7, 0xF1));
    EXPECT_EQ(studioControlGlass(graphite, true, false, std::nullopt, false, true).fill, QColor(0x20, 0x21, 0x25));
    // Other controls: control under paper, surface under graphite and light.
    EXPECT_EQ(studioControlGlass(paper, true, false, std::nullopt, true, false).fill, paper.control());
    EXPECT_EQ(studioControlGlass(light, true, false, std::nullopt, true, false).fill, light.surface());

    const QColor tint = graphite.accentStrong();
    // A tint is reported as the tint and also replaces the fill, while the outline stays the
    // theme's rule colour.
    const auto tinted = studioControlGlass(graphite, true, false, tint, true, false);
    EXPECT_EQ(tinted.tint, tint);
    EXPECT_EQ(tinted.fill, tint);
    EXPECT_EQ(tinted.line, graphite.rule());
    EXPECT_TRUE(tinted.interactive);
    EXPECT_FALSE(tinted.reduceTransparency);
    EXPECT_TRUE(studioControlGlass(graphite, true, true, tint, true, false).reduceTransparency);

    // Disabled: flat, no tint, control fill, never interactive, in every theme.
    for (const StudioPalette& palette : {paper, graphite, light}) {
        // Passes a tint, interactive on, text input on and reduce transparency off, so each
        // expectation below holds only if being disabled overrides what was asked for.
        const auto disabled = studioControlGlass(palette, false, false, tint, true, true);
        EXPECT_EQ(disabled.tint, std::nullopt);
        EXPECT_EQ(disabled.fill, palette.control());
        EXPECT_FALSE(disabled.interactive);
        EXPECT_TRUE(disabled.reduceTransparency);
    }
}

TEST(StudioActionSurface, LookPerTheme)
{
    // One inputs object serves every case and only its reduce transparency flag is flipped, so a
    // different look comes from the theme or from that flag. Paper keeps its own look with the
    // flag on or off.
    StudioActionSurfaceInputs inputs{std::nullopt, Qt::white, Qt::black, true, false};
    EXPECT_EQ(studioActionSurfaceLook(paper, inputs), StudioSurfaceLook::paperControl);
    inputs.reduceTransparency = true;
    EXPECT_EQ(studioActionSurfaceLook(paper, inputs), StudioSurfaceLook::paperControl);
    EXPECT_EQ(studioActionSurfaceLook(graphite, inputs), StudioSurfaceLook::flat);
    inputs.reduceTransparency = false;
    EXPECT_EQ(studioActionSurfaceLook(light, inputs), StudioSurfaceLook::flat);
}

TEST(StudioSurface, FillAndBorderColours)
{
    // Samples the middle for the fill, row 0 for the border and (0, 0) for the corner. With radius
    // 14 the arc is centred on (14, 14), and the middle of pixel (0, 0) lies about 19 away from
    // it, so nothing may be painted there.
    const QImage plain = paintOn({60, 40}, [](QPainter& p) { paintStudioSurface(p, QRectF(0, 0, 60, 40), 14, graphite); });
    EXPECT_EQ(plain.pixelColor(30, 20).rgb(), graphite.surface().rgb());
    EXPECT_EQ(plain.pixelColor(30, 0).rgb(), graphite.rule().rgb());
    EXPECT_EQ(plain.pixelColor(0, 0).alpha(), 0); // rounded corner

    // A colour passed after the palette replaces the fill only. The border, read here on the last
    // row, 39, is still the rule colour.
    const QImage filled = paintOn({60, 40}, [](QPainter& p) {
        paintStudioSurface(p, QRectF(0, 0, 60, 40), 14, graphite, graphite.control());
    });
    EXPECT_EQ(filled.pixelColor(30, 20).rgb(), graphite.control().rgb());
    EXPECT_EQ(filled.pixelColor(30, 39).rgb(), graphite.rule().rgb());
}

TEST(StudioActionSurface, PaperHighlightOnlyWithTransparency)
{
    // These inputs are built with reduce transparency off and used for both paintings, so the two
    // images can differ only through the process-wide setting.
    const auto inputs = studioControlGlass(paper, true, false, std::nullopt, true, false);
    setStudioReduceTransparency(false);
    const QImage highlighted = paintOn({80, 30}, [&](QPainter& p) { paintStudioActionSurface(p, QRectF(0, 0, 80, 30), paper, inputs); });
    setStudioReduceTransparency(true);
    const QImage flat = paintOn({80, 30}, [&](QPainter& p) { paintStudioActionSurface(p, QRectF(0, 0, 80, 30), paper, inputs); });
    // Set back before the checks, so that later tests in the same process do not run with reduced
    // transparency.
    setStudioReduceTransparency(false);
    EXPECT_EQ(flat.pixelColor(40, 4).rgb(), paper.control().rgb());
    EXPECT_NE(highlighted.pixelColor(40, 4).rgb(), paper.control().rgb());
    EXPECT_EQ(flat.pixelColor(40, 0).rgb(), paper.rule().rgb());
}

TEST(StudioRule, OnePointInTheRuleColour)
{
    QWidget root;
    // Only the parent is given a palette. The rules get none of their own, so the colour grabbed
    // at the end has to reach them through the parent.
    setStudioPaletteOf(&root, light);
    StudioRule horizontal(Qt::Horizontal, &root);
    StudioRule vertical(Qt::Vertical, &root);
    // Widens the hint to at least 50 and leaves its height alone, so the sampled pixel at x 10
    // lies inside the rule.
    horizontal.resize(horizontal.sizeHint().expandedTo({50, 1}));
    EXPECT_EQ(horizontal.sizeHint().height(), 1);
    EXPECT_EQ(vertical.sizeHint().width(), 1);
    EXPECT_EQ(horizontal.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(vertical.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(horizontal.grab().toImage().pixelColor(10, 0).rgb(), light.rule().rgb());
}

// A surface repainted in pieces (inside, a line from edge to edge, along the bottom, over the
// rounded corners) shows the same pixels there as a surface painted whole; a rule drawn at an opacity is the blend of the two colours.
TEST(StudioSurface, APartialRepaintShowsWhatAWholePaintShows)
{
    // Scale 2 doubles the device pixels per point, which brings out edges that land differently
    // when a clip cuts through the surface.
    for (const qreal dpr : {1.0, 2.0})
    for (const StudioPalette& palette : {light, paper, graphite}) {
        QWidget root;
        // The root paints the canvas colour as its background, the same ground the whole painting
        // is given below. Otherwise the pixels outside the rounded corners could not match.
        root.setAutoFillBackground(true);
        QPalette ground;
        ground.setColor(QPalette::Window, palette.canvas());
        root.setPalette(ground);
        setStudioPaletteOf(&root, palette);
        StudioSurface surface(14, &root);
        root.resize(220, 120);
        surface.setGeometry(0, 0, 220, 120);
        // The card painted whole, on its ground.
        QImage whole(QSize(220, 120) * dpr, QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(dpr);
        {
            // The inner scope ends the painter before the image's pixels are read.
            QPainter p(&whole);
            p.fillRect(0, 0, 220, 120, palette.canvas());
            paintStudioSurface(p, QRectF(0, 0, 220, 120), 14, palette);
        }
        // The pieces overlap in places, for example columns 200 to 209 near the bottom, and the
        // region merges them. The loop below walks the region's own rectangles, which need not be
        // the seven listed here.
        const QRegion pieces = QRegion(40, 30, 80, 18) + QRegion(0, 52, 220, 16) + QRegion(60, 104, 150, 16)
            + QRegion(0, 0, 20, 20) + QRegion(200, 90, 20, 30) + QRegion(190, 0, 30, 24) + QRegion(0, 100, 24, 20);
        QImage partial(whole.size(), whole.format());
        partial.setDevicePixelRatio(dpr);
        partial.fill(Qt::transparent);
        root.render(&partial, QPoint(), pieces);
        // Exact along the edges; over the rounded corners, within a step of rounding.
        const int d = int(dpr);
        // QRect's bottom and right are the last row and column inside the rectangle, so one is
        // added before scaling. The band at y 52 with height 16 ends at row 67 and covers device
        // rows 104 to 135 at scale 2.
        for (const QRect& piece : pieces)
            for (int y = piece.top() * d; y < (piece.bottom() + 1) * d; ++y)
                for (int x = piece.left() * d; x < (piece.right() + 1) * d; ++x) {
                    const QColor seen = partial.pixelColor(x, y);
                    const QColor wanted = whole.pixelColor(x, y);
                    // Each corner box is 16 points square, a little more than the radius of 14:
                    // 204 is 220 less 16, and 104 is 120 less 16. Everywhere else the match must
                    // be exact.
                    const bool cornerPixel = (x < 16 * d || x >= 204 * d) && (y < 16 * d || y >= 104 * d);
                    const int tolerance = cornerPixel ? 2 : 0;
                    // An assertion rather than an expectation, so the first wrong pixel ends the
                    // test instead of reporting thousands.
                    ASSERT_LE(std::abs(seen.red() - wanted.red()), tolerance) << dpr << " " << int(palette.theme) << " at " << x << "," << y;
                    ASSERT_LE(std::abs(seen.green() - wanted.green()), tolerance) << x << "," << y;
                    ASSERT_LE(std::abs(seen.blue() - wanted.blue()), tolerance) << x << "," << y;
                }
    }

    QWidget root;
    setStudioPaletteOf(&root, light);
    root.resize(220, 120);
    StudioSurface surface(14, &root);
    surface.setGeometry(0, 0, 220, 120);
    // Created after the surface, so it is stacked above it and blends with the surface colour
    // rather than the root's background.
    StudioRule faded(Qt::Horizontal, &root);
    faded.setOpacity(0.6);
    faded.setGeometry(0, 60, 220, 1);
    const QColor seen = root.grab().toImage().pixelColor(100, 60);
    const QColor over = light.surface();
    const QColor rule = light.rule();
    // A rule channel of 200 over a surface channel of 250 would give 0.6 * 200 + 0.4 * 250 = 220,
    // and the margin of 1.5 accepts 219 to 221.
    EXPECT_NEAR(seen.red(), 0.6 * rule.red() + 0.4 * over.red(), 1.5);
    EXPECT_NEAR(seen.green(), 0.6 * rule.green() + 0.4 * over.green(), 1.5);
    EXPECT_NEAR(seen.blue(), 0.6 * rule.blue() + 0.4 * over.blue(), 1.5);
}
