/*
 * Checks a three-way merge by lines that takes the base, the mac text and the mobile text, in that
 * order, and yields the merged text or nullopt. The tests start with answers that need no line
 * comparison, then cover edits that touch or overlap, canonically equal spellings, repeated lines
 * and the size limit. The order of the arguments matters: when both sides are equivalent but
 * spelled differently, the mobile spelling is returned.
 */
#include "model/NewsletterMerge.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

QString lines(std::initializer_list<const char*> items)
{
    // Joining adds no final line feed, so {"1", "2"} becomes "1\n2". A final feed would count as
    // one more, empty line, which is how the "a\n" row comes to merge as an insertion.
    QStringList out;
    for (const char* item : items)
        out << QString::fromUtf8(item);
    return out.join(u'\n');
}

} // namespace

TEST(NewsletterMerge, MergesTwoEditsLineByLine)
{
    const QString base = lines({"1", "2", "3", "4", "5", "6"});
    const struct {
        const char* name;
        QString base, mac, mobile;
        // nullopt means that no merge was made, which differs from a merge whose text is empty. An
        // empty text still counts as one empty line, so two different texts over an empty base
        // both replace that line and conflict.
        std::optional<QString> merged;
    } cases[] = {
        {"both sides the same text", base, "same", "same", QStringLiteral("same")},
        {"mac unchanged", base, base, "phone", QStringLiteral("phone")},
        {"mobile unchanged", base, "desk", base, QStringLiteral("desk")},
        {"neighbouring lines", base, lines({"1", "2", "3*", "4", "5", "6"}), lines({"1", "2", "3", "4*", "5", "6"}),
         lines({"1", "2", "3*", "4*", "5", "6"})},
        {"same line changed differently", base, lines({"1", "2", "3a", "4", "5", "6"}),
         lines({"1", "2", "3b", "4", "5", "6"}), std::nullopt},
        {"same insertion once", base, lines({"1", "2", "new", "3", "4", "5", "6"}),
         lines({"1", "2", "new", "3", "4", "5", "6*"}), lines({"1", "2", "new", "3", "4", "5", "6*"})},
        {"different insertions at one point", base, lines({"1", "2", "x", "3", "4", "5", "6"}),
         lines({"1", "2", "y", "3", "4", "5", "6"}), std::nullopt},
        {"insertion before a replaced block", base, lines({"1", "2", "A", "B", "C", "5", "6"}),
         lines({"1", "2", "ins", "3", "4", "5", "6"}), lines({"1", "2", "ins", "A", "B", "C", "5", "6"})},
        {"insertion after a replaced block", base, lines({"1", "2", "A", "5", "6"}),
         lines({"1", "2", "3", "4", "ins", "5", "6"}), lines({"1", "2", "A", "ins", "5", "6"})},
        {"insertion inside a replaced block", base, lines({"1", "2", "A", "B", "5", "6"}),
         lines({"1", "2", "3", "ins", "4", "5", "6"}), std::nullopt},
        {"mac insertion inside a mobile replacement", base, lines({"1", "2", "3", "ins", "4", "5", "6"}),
         lines({"1", "2", "A", "B", "5", "6"}), std::nullopt},
        {"both delete the same line", base, lines({"1", "2", "4", "5", "6"}), lines({"1", "2", "4", "5", "6*"}),
         lines({"1", "2", "4", "5", "6*"})},
        {"trailing line feed on one side", "a", "a\n", "b", QStringLiteral("b\n")},
        {"edits at both ends", base, lines({"0", "1", "2", "3", "4", "5", "6"}), lines({"1", "2", "3", "4", "5"}),
         lines({"0", "1", "2", "3", "4", "5"})},
        {"carriage return makes a changed line", "a\r\nb\nc", "a\nb\nc", "a\r\nb\nc*", QStringLiteral("a\nb\nc*")},
        {"carriage return against another change", "a\r\nb", "a\nb", "a*\r\nb", std::nullopt},
        {"empty base", "", "mac", "mobile", std::nullopt},
        {"everything deleted on one side", base, "", lines({"1", "2", "3", "4", "5", "6*"}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewsletterMerge::merge(c.base, c.mac, c.mobile), c.merged) << c.name;
}

TEST(NewsletterMerge, ComparesByCanonicalEquivalence)
{
    // Both spellings show the same word but differ in code units, four here against five below, so
    // a plain QString comparison would call them different.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    // The trivial cases: an equivalent mac text counts as unchanged and the phone text wins.
    EXPECT_EQ(NewsletterMerge::merge(composed, decomposed, "new"), QStringLiteral("new"));
    // Neither side equals the base, but they are equivalent to each other, so the result is the
    // phone's decomposed spelling.
    EXPECT_EQ(NewsletterMerge::merge("base", composed, decomposed), decomposed);
    // Line by line: an equivalent line is an unchanged line.
    const QString base = "x\n" + composed + "\ny";
    // Mac's respelled middle line is no edit, so the result keeps the composed form that the base
    // and the phone hold. Only the starred lines are real changes.
    EXPECT_EQ(NewsletterMerge::merge(base, "x*\n" + decomposed + "\ny", "x\n" + composed + "\ny*"),
              "x*\n" + composed + "\ny*");
}

TEST(NewsletterMerge, PlacesInsertionsAmongRepeatedLinesAsTheShortestScriptDoes)
{
    // Among equally short scripts the greedy search takes removals before insertions and
    // keeps the earliest matches, so a repeated line inserted is the later copy.
    EXPECT_EQ(NewsletterMerge::merge("a\nb", "a\na\nb", "a\nb*"), QStringLiteral("a\na\nb*"));
    // Mac drops one of three equal lines and the phone appends "y". The removal and the insertion
    // do not overlap, so two "x" lines and the "y" remain.
    EXPECT_EQ(NewsletterMerge::merge("x\nx\nx", "x\nx", "x\nx\nx\ny"), QStringLiteral("x\nx\ny"));
    // Mac turns "b" into "c"; the phone adds "b" at the end: the two edits meet only at a
    // boundary and merge.
    EXPECT_EQ(NewsletterMerge::merge("a\nb", "a\nc", "a\nb\nb"), QStringLiteral("a\nc\nb"));
}

TEST(NewsletterMerge, GivesUpOnTextsOverTheLineLimit)
{
    QStringList many;
    for (int i = 0; i < 4000; ++i)
        many << QString::number(i);
    const QString exactly = many.join(u'\n'); // 4,000 lines
    const QString withFeed = exactly + "\n";  // 4,001 lines
    // mid(2) drops the first line "0" with its feed, so mac changes the first line and the phone
    // the last. At exactly 4,000 lines this still merges.
    EXPECT_EQ(NewsletterMerge::merge(exactly, "0*\n" + exactly.mid(2), exactly + "*"),
              "0*\n" + exactly.mid(2) + "*");
    // These edits are also far apart and would merge in a shorter text, so nullopt here comes from
    // the line count alone.
    EXPECT_EQ(NewsletterMerge::merge(withFeed, "x" + withFeed, withFeed + "y"), std::nullopt);
    // The trivial cases answer before the limit is looked at.
    EXPECT_EQ(NewsletterMerge::merge(withFeed, withFeed, "y"), QStringLiteral("y"));
}

TEST(NewsletterMerge, HandlesTwoCompletelyDifferentLongSides)
{
    QStringList base, mac, mobile;
    for (int i = 0; i < 4000; ++i) {
        base << QStringLiteral("base %1").arg(i);
        mac << (i < 2000 ? QStringLiteral("mac %1").arg(i) : base.last());
        mobile << (i >= 2001 ? QStringLiteral("mobile %1").arg(i) : base.last());
    }
    // The first 2001 lines come from mac, including the shared line at index 2000, and the rest
    // from the phone.
    QStringList expected = mac.mid(0, 2001) + mobile.mid(2001);
    expected[2000] = base[2000];
    EXPECT_EQ(NewsletterMerge::merge(base.join(u'\n'), mac.join(u'\n'), mobile.join(u'\n')), expected.join(u'\n'));
}
