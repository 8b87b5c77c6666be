/*
 * Checks that text is cut and counted in grapheme clusters, not in UTF-16 units or code points.
 * Both tests are tables of named cases whose name is printed on failure. The first pins where a
 * prefix may end, the second pins counts, above all around CR LF.
 */
#include "base/UnicodeText.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(UnicodeText, LeadingCharactersCutBetweenWhatAReaderSeesAsCharacters)
{
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // five code points
    const QString flag = QString::fromUtf8("\U0001F1F5\U0001F1F1");                          // two regional indicators
    const QString accented = QStringLiteral("e\u0301\u0327");                                  // e with two combining marks
    const QString waving = QString::fromUtf8("\U0001F44B\U0001F3FD");                          // hand with a skin tone
    // With 299 letters in front, the sequence under test becomes character 300. The family takes
    // eight UTF-16 units, so the expected prefix is 307 units long.
    const QString a299(299, QLatin1Char('a'));
    struct Case {
        const char* name;
        QString text;
        qsizetype count;
        QString expected;
    };
    // Two flags in a row are four regional indicators, which have to be paired from the start: the
    // cut falls after the second. A count beyond the end returns the text unpadded.
    const std::vector<Case> cases = {
        {"a family emoji is the 300th character", a299 + family + "b", 300, a299 + family},
        {"a flag is the 300th character", a299 + flag + flag, 300, a299 + flag},
        {"combining marks stay with their letter", a299 + accented + "z", 300, a299 + accented},
        {"a skin tone stays with its hand", a299 + waving + waving, 300, a299 + waving},
        {"the cut falls just before a sequence", a299 + "x" + family, 300, a299 + "x"},
        {"shorter text is whole", family + accented, 300, family + accented},
        {"exactly the count is whole", QString(300, QLatin1Char('q')), 300, QString(300, QLatin1Char('q'))},
        {"nothing asked", QStringLiteral("abc"), 0, QString()},
        {"empty text", QString(), 300, QString()},
    };
    for (const Case& item : cases)
        EXPECT_EQ(unicodeText::leadingCharacters(item.text, item.count), item.expected) << item.name;
}

TEST(UnicodeText, GraphemeCountIsTheSameWithAndWithoutTheAsciiShortCut)
{
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // CR LF is one cluster though both characters are ASCII, so a plain length is wrong even for
    // ASCII text: "\r\nx\r\n" has five units and counts three. In the reverse order they stay two.
    const struct {
        const char* name;
        QString text;
        qsizetype count;
    } cases[] = {
        {"empty", QString(), 0},
        {"plain ASCII", QStringLiteral("Hello, world"), 12},
        {"CR LF is one character", QStringLiteral("a\r\nb"), 3},
        {"CR and LF apart are two", QStringLiteral("a\n\rb"), 4},
        {"a lone CR", QStringLiteral("\r"), 1},
        {"CR LF at the start and end", QStringLiteral("\r\nx\r\n"), 3},
        {"a family emoji is one", QStringLiteral("ab") + family, 3},
        {"combining marks join their letter", QStringLiteral("e\u0301\u0327 \r\n"), 3},
        {"a non-ASCII letter after a CR LF", QStringLiteral("\r\n\u00e9"), 2},
    };
    for (const auto& item : cases)
        EXPECT_EQ(unicodeText::graphemeCount(item.text), item.count) << item.name;
}
