#include "design/theme/StudioIconTable.h"
#include "design/theme/StudioIcons.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>

using namespace quillmere;

namespace {
bool iconsCompiledIn()
{
    return QFile::exists(QStringLiteral(":/icons/lucide/check.svg"));
}

// The opaque pixels of a drawn symbol, and whether every one of them is `color`.
int paintedPixels(const QString& symbol, const QColor& color, bool* allInColor = nullptr)
{
    const QImage image = StudioIcons::pixmap(symbol, color, 24).toImage();
    int count = 0;
    bool same = true;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 250)
                continue;
            ++count;
            if (pixel.rgb() != color.rgb())
                same = false;
        }
    }
    if (allInColor)
        *allInColor = same;
    return count;
}
} // namespace

TEST(StudioIcons, TableIsConsistent)
{
    QSet<QString> symbols;
    for (const StudioIconEntry& entry : studioIconTable) {
        const QString symbol = QString::fromUtf8(entry.symbol.data(), entry.symbol.size());
        EXPECT_FALSE(symbols.contains(symbol)) << "twice: " << symbol.toStdString();
        symbols.insert(symbol);
        EXPECT_FALSE(entry.file.empty());
        EXPECT_EQ(entry.fill == StudioIconFill::knockout, !entry.cutout.empty()) << symbol.toStdString();
    }
    // Symbols the design system itself draws.
    for (const char* used : {"chevron.up.chevron.down", "checkmark", "checkmark.circle.fill", "circle", "magnifyingglass",
             "ellipsis", "plus", "doc.on.doc", "arrow.up.right", "questionmark.circle", "link", "newspaper",
             "play.rectangle.fill", "terminal", "clock", "chevron.left", "chevron.right"})
        EXPECT_TRUE(StudioIcons::isKnown(used)) << used;
}

TEST(StudioIcons, UnknownSymbolsDrawNothing)
{
    for (const char* name : {"", "no.such.symbol", "../../etc/passwd", ":/icons/lucide/check.svg", "CHECKMARK"}) {
        EXPECT_FALSE(StudioIcons::isKnown(name)) << name;
        EXPECT_FALSE(StudioIcons::isAvailable(name)) << name;
        EXPECT_EQ(paintedPixels(name, Qt::red), 0) << name;
    }
}

TEST(StudioIcons, EveryTableFileIsCompiledIn)
{
    if (!iconsCompiledIn())
        GTEST_SKIP() << "the icon set was not fetched for this build";
    for (const StudioIconEntry& entry : studioIconTable) {
        const QString symbol = QString::fromUtf8(entry.symbol.data(), entry.symbol.size());
        EXPECT_TRUE(StudioIcons::isAvailable(symbol)) << symbol.toStdString();
        EXPECT_GT(paintedPixels(symbol, Qt::black), 0) << symbol.toStdString();
    }
}

TEST(StudioIcons, DrawnInTheGivenColour)
{
    if (!iconsCompiledIn())
        GTEST_SKIP() << "the icon set was not fetched for this build";
    const QColor icon(0x05, 0x63, 0x70);
    bool same = false;
    EXPECT_GT(paintedPixels("checkmark", icon, &same), 10);
    EXPECT_TRUE(same);
    // Filled and cut-out symbols cover more than their outline.
    EXPECT_GT(paintedPixels("circle.fill", icon), 2 * paintedPixels("circle", icon));
    const int knockout = paintedPixels("checkmark.circle.fill", icon, &same);
    EXPECT_TRUE(same);
    EXPECT_GT(knockout, paintedPixels("circle", icon));
    EXPECT_LT(knockout, paintedPixels("circle.fill", icon));
}
