/*
 * Checks the icon table, the drawing of symbols in a given colour and the file that keeps drawn
 * pictures between runs. Tests that need the real drawings first ask iconsCompiledIn() and skip
 * themselves if the set is absent, while the table and unknown-name tests run regardless. The
 * cache tests imitate a new run by setting the cache file again and clearing Qt's own pixmap
 * cache, and they count drawings through svgRenders(). That state is shared by the whole process,
 * so both end by resetting the cache file.
 */
#include "design/theme/StudioIconTable.h"
#include "design/theme/StudioIcons.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace quillmere;

namespace {
// One file stands for the whole set, so an incomplete set still counts as present here and shows
// up in EveryTableFileIsCompiledIn.
bool iconsCompiledIn()
{
    return QFile::exists(QStringLiteral(":/icons/lucide/check.svg"));
}

// The opaque pixels of a drawn symbol, and whether every one of them is `color`.
int paintedPixels(const QString& symbol, const QColor& color, bool* allInColor = nullptr)
{
    const QImage image = StudioIcons::pixmap(symbol, color, 24).toImage();
    int count = 0;
    // This stays true if no opaque pixel is found, so a caller that checks the colour has to check
    // the count as well.
    bool same = true;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Smoothed edges are partly transparent, and their colour may be off by rounding, so
            // only nearly opaque pixels are counted and compared.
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
        // The rule holds both ways: a knockout entry must name a cutout, and an entry with another
        // fill must not.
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
    // Lookup is by exact symbol name, so the path of an existing resource is not a symbol, nor is
    // "CHECKMARK", although "checkmark" is one.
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
        // A file can be present and still draw nothing, so each symbol must also leave at least
        // one opaque pixel.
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
    // The cut-out removes pixels from the filled disc, so its count must lie between the outline
    // and the full circle.
    const int knockout = paintedPixels("checkmark.circle.fill", icon, &same);
    EXPECT_TRUE(same);
    EXPECT_GT(knockout, paintedPixels("circle", icon));
    EXPECT_LT(knockout, paintedPixels("circle.fill", icon));
}

// Pictures kept in the render cache file come back in the next run exactly as drawn, without being
// drawn again; a run writes only what it drew; a damaged or oversized file is passed over and
// written afresh.
TEST(StudioIcons, TheRenderCacheGivesBackWhatTheLastRunDrew)
{
    if (!iconsCompiledIn())
        GTEST_SKIP() << "icon files not fetched";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cache/icons.cache"));
    const QList<std::pair<QString, QColor>> drawn = {{QStringLiteral("checkmark"), QColor(0x2b2723)},
                                                     {QStringLiteral("folder"), QColor(0xb9603a)},
                                                     {QStringLiteral("trash"), QColor(0xb9603a)}};
    const auto drawAll = [&] {
        // Qt keeps pixmaps in memory too; without this call they could come from there, and
        // neither the file nor the renderer would be tested.
        QPixmapCache::clear();
        QList<QImage> images;
        for (const auto& [symbol, color] : drawn)
            images << StudioIcons::pixmap(symbol, color, 16).toImage();
        return images;
    };
    // A run without a file: the reference pictures.
    StudioIcons::setRenderCacheFile(QString());
    const QList<QImage> expected = drawAll();

    StudioIcons::setRenderCacheFile(path);
    // The counter is a running total for the process, so each check compares it with a value taken
    // just before.
    int before = StudioIcons::svgRenders();
    EXPECT_EQ(drawAll(), expected);
    EXPECT_EQ(StudioIcons::svgRenders() - before, drawn.size());
    StudioIcons::saveRenderCache();
    ASSERT_TRUE(QFile::exists(path));

    // The next run draws none of them.
    StudioIcons::setRenderCacheFile(path);
    // The path is set again after saving, which starts a new run from the file; with the pixmap
    // cache cleared as well, a count that stays the same means the pictures came from the file.
    before = StudioIcons::svgRenders();
    EXPECT_EQ(drawAll(), expected);
    EXPECT_EQ(StudioIcons::svgRenders(), before);

    // A run drawing one new picture writes it beside what it used, and nothing it did not use.
    StudioIcons::setRenderCacheFile(path);
    QPixmapCache::clear();
    StudioIcons::pixmap(QStringLiteral("checkmark"), QColor(0x2b2723), 16);
    // This run uses "checkmark" from the file and draws "plus", so saving keeps these two and
    // drops "folder" and "trash". That is why asking for "trash" later costs exactly one drawing.
    StudioIcons::pixmap(QStringLiteral("plus"), QColor(0xb9603a), 16);
    StudioIcons::saveRenderCache();
    StudioIcons::setRenderCacheFile(path);
    before = StudioIcons::svgRenders();
    QPixmapCache::clear();
    StudioIcons::pixmap(QStringLiteral("checkmark"), QColor(0x2b2723), 16);
    StudioIcons::pixmap(QStringLiteral("plus"), QColor(0xb9603a), 16);
    EXPECT_EQ(StudioIcons::svgRenders(), before);
    StudioIcons::pixmap(QStringLiteral("trash"), QColor(0xb9603a), 16);
    EXPECT_EQ(StudioIcons::svgRenders(), before + 1);

    // Damaged files: cut short, or claiming a picture larger than it holds.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    QByteArray oversized = whole;
    // Only the first match is overwritten, with a far larger number of the same four bytes, so the
    // length and the rest of the file stay as they were.
    for (qsizetype at = 0; at + 4 <= oversized.size(); ++at) {
        if (oversized.mid(at, 4) == QByteArray::fromHex("00000010")) {
            oversized.replace(at, 4, QByteArray::fromHex("7fffffff"));
            break;
        }
    }
    // Sound at its start but longer than any run writes: refused before it is read.
    const QByteArray planted = whole + QByteArray(StudioIcons::renderCacheMostBytes + 1 - whole.size(), '\0');
    // Each damaged file goes through two runs: the first must draw all three pictures correctly
    // and save them, and the second must then draw none, which proves that the bad file was
    // replaced.
    for (const QByteArray& damaged : {whole.left(whole.size() / 2), oversized, QByteArray("not a cache"), planted}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        StudioIcons::setRenderCacheFile(path);
        before = StudioIcons::svgRenders();
        EXPECT_EQ(drawAll(), expected);
        EXPECT_EQ(StudioIcons::svgRenders() - before, drawn.size());
        StudioIcons::saveRenderCache();
        StudioIcons::setRenderCacheFile(path);
        before = StudioIcons::svgRenders();
        EXPECT_EQ(drawAll(), expected);
        EXPECT_EQ(StudioIcons::svgRenders(), before);
    }
    StudioIcons::setRenderCacheFile(QString());
}

// Under the loosest umask the cache is still the owner's alone: new folders 0700, the file 0600.
TEST(StudioIcons, TheRenderCacheIsOwnerOnlyWhateverTheUmask)
{
    if (!iconsCompiledIn())
        GTEST_SKIP() << "icon files not fetched";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cache/Maker/Quillmere/icons.cache"));
    // The umask belongs to the whole process, so the old value is kept and put back right after
    // saving. With 0 nothing is masked, and the modes found below are those the cache asked for
    // itself.
    const mode_t previous = ::umask(0);
    StudioIcons::setRenderCacheFile(path);
    // With the pixmap cache emptied, the picture has to be drawn, so there is something to save.
    QPixmapCache::clear();
    StudioIcons::pixmap(QStringLiteral("folder"), QColor(0xb9603a), 16);
    StudioIcons::saveRenderCache();
    ::umask(previous);
    StudioIcons::setRenderCacheFile(QString());
    const auto mode = [](const QString& file) {
        // Starting from zero makes the mode 0 if stat() fails, so the comparison fails too instead
        // of reading an undefined value.
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0) << file.toStdString();
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so an
        // unexpected one of these fails the comparison as well.
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode(path), 0600u);
    for (const QString& made : {QStringLiteral("cache"), QStringLiteral("cache/Maker"), QStringLiteral("cache/Maker/Quillmere")})
        EXPECT_EQ(mode(folder.filePath(made)), 0700u) << made.toStdString();
}
