#include "design/theme/QuillmereTypography.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

using namespace quillmere;
namespace Typo = quillmere::QuillmereTypography;

namespace {
// A real font file of the system, standing in for one of ours.
QString systemFontFile()
{
    const QString path = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return QFile::exists(path) ? path : QString();
}
} // namespace

TEST(QuillmereTypography, NamesOfTheFamilies)
{
    EXPECT_EQ(rawValue(Typo::Family::newsreader), "Newsreader");
    EXPECT_EQ(rawValue(Typo::Family::geist), "Geist");
    EXPECT_EQ(Typo::postScriptName(Typo::Family::newsreader), "Newsreader16pt16pt-Regular");
    EXPECT_EQ(Typo::postScriptName(Typo::Family::geist), "Geist-Regular");
}

TEST(QuillmereTypography, FolderWithoutFontsRegistersNothing)
{
    test::TempFolder folder;
    EXPECT_TRUE(Typo::registerFonts(folder.path()).isEmpty());
    EXPECT_TRUE(Typo::registerFonts(folder.file("missing")).isEmpty());
    // A file that is not a font is refused.
    QDir(folder.path()).mkpath("Geist");
    QFile junk(folder.file("Geist/Geist.ttf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a font");
    junk.close();
    EXPECT_TRUE(Typo::registerFonts(folder.path()).isEmpty());
}

TEST(QuillmereTypography, OnlyTheFamilyWithAFileIsRegistered)
{
    const QString source = systemFontFile();
    if (source.isEmpty())
        GTEST_SKIP() << "no system font file to stand in";
    // The app's own registration first, whatever ran before: a later registration of another
    // folder must not change the face the views are given.
    const bool geist = Typo::registeredFonts().contains(Typo::Family::geist);
    const QString interface = QFontInfo(Typo::interfaceFont(14)).family();
    const QString system = QFontInfo(QApplication::font()).family();
    {
        test::TempFolder folder;
        QDir(folder.path()).mkpath("Geist");
        ASSERT_TRUE(QFile::copy(source, folder.file("Geist/Geist.ttf")));
        EXPECT_EQ(Typo::registerFonts(folder.path()), QSet<Typo::Family>{Typo::Family::geist});
    }
    EXPECT_EQ(Typo::registeredFonts().contains(Typo::Family::geist), geist);
    EXPECT_EQ(QFontInfo(Typo::interfaceFont(14)).family(), interface);
    // The stand-in was a copy of a system font whose file is gone with its folder: the system
    // font still resolves to a face that can be drawn.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), system);
}

TEST(QuillmereTypography, RegisteredOnceAndFontsFallBack)
{
    const QSet<Typo::Family>& first = Typo::registeredFonts();
    const int families = QFontDatabase::families().size();
    const QSet<Typo::Family>& second = Typo::registeredFonts();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(QFontDatabase::families().size(), families);

    const QFont body = Typo::interfaceFont(14, QFont::Medium);
    EXPECT_EQ(body.pixelSize(), 14);
    EXPECT_EQ(body.weight(), QFont::Medium);
    const QFont title = Typo::titleFont(22);
    EXPECT_EQ(title.pixelSize(), 22);
    if (first.contains(Typo::Family::geist)) {
        EXPECT_EQ(QFontInfo(body).family(), body.family());
    }
    if (!first.contains(Typo::Family::newsreader)) {
        EXPECT_EQ(title.styleHint(), QFont::Serif);
    }
}

TEST(QuillmereTypography, CompiledInFontsCarryTheExpectedFaces)
{
    if (!QDir(":/fonts/Geist").exists() || !QDir(":/fonts/Newsreader").exists())
        GTEST_SKIP() << "the fonts were not fetched for this build";
    const QSet<Typo::Family>& fonts = Typo::registeredFonts();
    EXPECT_TRUE(fonts.contains(Typo::Family::geist));
    EXPECT_TRUE(fonts.contains(Typo::Family::newsreader));
    EXPECT_EQ(QFontInfo(Typo::interfaceFont(14)).family(), "Geist");
    EXPECT_TRUE(QFontInfo(Typo::titleFont(14)).family().startsWith("Newsreader"));
    // Every file of a family names the same family and style, so each one must hold the plain
    // Latin letters: whichever the font database picks draws all ordinary text.
    for (const char* family : {"Geist", "Newsreader"}) {
        const QDir dir(QStringLiteral(":/fonts/") + family);
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QRawFont raw(file.readAll(), 14);
            for (char16_t c : u"AZaz09") {
                if (c) {
                    EXPECT_TRUE(raw.supportsCharacter(QChar(c))) << qPrintable(name) << " lacks " << char(c);
                }
            }
        }
    }
    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold}) {
        EXPECT_TRUE(QRawFont::fromFont(Typo::interfaceFont(14, weight)).supportsCharacter(QChar(u'a'))) << weight;
        EXPECT_TRUE(QRawFont::fromFont(Typo::titleFont(22, weight)).supportsCharacter(QChar(u'a'))) << weight;
    }
}

TEST(QuillmereTypography, LatinExtendedLettersAreDrawnInTheSameFaceAsTheRestOfTheWord)
{
    if (!QDir(":/fonts/Geist").exists() || !QDir(":/fonts/Newsreader").exists())
        GTEST_SKIP() << "the fonts were not fetched for this build";
    // Polish, Czech, Romanian and Turkish letters.
    const QString letters = QStringLiteral("ąćęłńóśźż ČčĎďĚěŇňŘřŠšŤťŮůŽž ĂăÂâÎîȘșȚț ĞğİıŞş");
    for (const char* family : {"Geist", "Newsreader"}) {
        const QDir dir(QStringLiteral(":/fonts/") + family);
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QRawFont raw(file.readAll(), 14);
            for (const QChar c : letters) {
                if (!c.isSpace()) {
                    EXPECT_TRUE(raw.supportsCharacter(c)) << qPrintable(name) << " lacks " << qPrintable(QString(c));
                }
            }
        }
    }
    // Laid out, a word mixing plain and extended letters is one run of the one family: no letter
    // falls back to another font.
    const QString words = QStringLiteral("Zażółć gęślą Řeřicha Știință Ağır İstanbul Kşiążka");
    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold}) {
        for (const QFont& font : {Typo::interfaceFont(14, weight), Typo::titleFont(22, weight)}) {
            QTextLayout layout(words, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            ASSERT_FALSE(runs.isEmpty());
            for (const QGlyphRun& run : runs)
                EXPECT_EQ(run.rawFont().familyName(), QFontInfo(font).family()) << weight;
        }
    }
}
