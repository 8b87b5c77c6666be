/*
 * Checks how one stored text becomes a series of X posts and how those posts are measured. A text
 * is cut into raw parts at marker lines or, if it has none, at blank lines; trimming the parts and
 * dropping the empty ones gives the posts, whose number and weight decide whether the text is
 * valid. An article marker at the very end of a post is a separate matter: XReplyArticle splits it
 * off or attaches it, and the weight counts it as a link.
 */
#include "model/XThreadText.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Spelled out here, so changing the marker in XThreadText fails these cases; texts already stored
// with the old marker would no longer split.
const QString M = QStringLiteral("<!-- quillmere:x-reply -->");

QString repeat(const QString& unit, int times) { return unit.repeated(times); }

// One text with both stages of its splitting, so a failure shows whether the cutting or the
// clean-up after it went wrong.
struct SplitCase {
    const char* name;
    QString text;
    // The raw cut: empty parts and leftover white space are still present.
    QStringList parts;
    // The parts after trimming, without those that end up empty. An empty text has one part, "",
    // but no posts.
    QStringList posts;
};

} // namespace

TEST(XThreadText, SplitsTextIntoPartsAndPosts)
{
    // A single marker line turns off splitting at blank lines for the whole text, so "A\n\nB"
    // stays together in front of one. The marker line takes up to two line breaks on each side
    // with it: of three before it, one stays behind in "A\n", and trimming removes that from the
    // post. A marker that shares its line with words neither splits nor turns off the blank lines.
    const std::vector<SplitCase> cases{
        {"no boundary", "one post\nsecond line", {"one post\nsecond line"}, {"one post\nsecond line"}},
        {"empty text", "", {""}, {}},
        {"blank line", "A\n\nB", {"A", "B"}, {"A", "B"}},
        {"separator joins", QStringLiteral("A") + XThreadText::separator + "B", {"A", "B"}, {"A", "B"}},
        {"marker line wins over blank lines", "A\n\nB\n\n" + M + "\n\nC", {"A\n\nB", "C"}, {"A\n\nB", "C"}},
        {"marker sharing a line is no boundary", "A " + M + "\n\nB", {"A " + M, "B"}, {"A " + M, "B"}},
        {"spaces and tabs around the marker", "A\n \t" + M + "\t \nB", {"A", "B"}, {"A", "B"}},
        {"three line breaks before the marker", "A\n\n\n" + M + "\nB", {"A\n", "B"}, {"A", "B"}},
        {"three line breaks after the marker", "A\n" + M + "\n\n\nB", {"A", "\nB"}, {"A", "B"}},
        {"several blank lines with spaces", "A\n \n\t\n\n  \nB", {"A", "B"}, {"A", "B"}},
        {"blank line in CR LF", "A\r\n\r\nB", {"A", "B"}, {"A", "B"}},
        {"marker line in CR LF", "A\r\n\r\n" + M + "\r\n\r\nB\r\n\r\nC", {"A", "B\r\n\r\nC"}, {"A", "B\r\n\r\nC"}},
        {"adjacent marker lines", "A\n" + M + "\n" + M + "\nB", {"A", "", "B"}, {"A", "B"}},
        {"marker line at the start", M + "\n\nA", {"", "A"}, {"A"}},
        {"marker line at the end", "A\n\n" + M, {"A", ""}, {"A"}},
        {"NUL ends a part", QStringLiteral("A") + QChar(0) + "B", {"A", "B"}, {"A", "B"}},
        {"white space only between markers", "A\n" + M + "\n   \n" + M + "\nB", {"A", "   ", "B"}, {"A", "B"}},
        {"no-break space on a blank line", QStringLiteral("A\n\u00a0\nB"), {"A", "B"}, {"A", "B"}},
        {"vertical tab and next line on a blank line", QStringLiteral("A\n\u000b\u0085\nB"), {"A", "B"}, {"A", "B"}},
        {"zero-width space is no white space", QStringLiteral("A\n\u200b\nB"), {QStringLiteral("A\n\u200b\nB")},
         {QStringLiteral("A\n\u200b\nB")}},
        {"line separator ends a marker line", QStringLiteral("A\u2028") + M + QStringLiteral("\u2028B"),
         {QStringLiteral("A\u2028"), QStringLiteral("\u2028B")}, {"A", "B"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(XThreadText::parts(c.text), c.parts) << c.name;
        EXPECT_EQ(XThreadText::posts(c.text), c.posts) << c.name;
    }
}

TEST(XThreadText, ReadableTextShowsBlankLinesWhereMarkersWere)
{
    // With a marker line, the posts come back trimmed and joined by one blank line, with CR LF
    // breaks turned into plain line feeds. Without one, even outer spaces and repeated blank lines
    // must survive.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("A") + XThreadText::separator + "B" + XThreadText::separator + "C", "A\n\nB\n\nC"},
        {"A\r\n\r\n" + M + "\r\n\r\nB", "A\n\nB"},
        {M + "\n\nA\n\n" + M, "A"},
        // A marker inside a line is words, and text without a marker line stays exactly as written.
        {"A " + M + "\n\n\n  B  ", "A " + M + "\n\n\n  B  "},
        {"  A\n\n\nB\n", "  A\n\n\nB\n"},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(XThreadText::readable(stored), shown) << stored.toStdString();
}

TEST(XThreadText, CountsTheCharactersOfThePostsWithoutTheMarkers)
{
    const QString sep = XThreadText::separator;
    const std::vector<std::pair<QString, qsizetype>> cases{
        // 58 + 54 + 41 characters, the two separators left out.
        {QStringLiteral("Harbour photos from the morning walk, fog over the cranes.") + sep
             + QStringLiteral("The first ferry left at six, its deck lights still on.") + sep
             + QStringLiteral("The full set goes up on the blog tonight."),
         153},
        {"A\r\n\r\n" + M + "\r\n\r\nB", 2},
        {M + "\n\nA\n\n" + M, 1},
        // Without a marker line every character counts, blank lines and a marker inside a line too.
        {"A\n\nB ", 5},
        {"A " + M, 2 + M.size()},
        {QString::fromUtf8("\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD") + sep + QStringLiteral("e\u0301"), 2},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(XThreadText::characters(text), count) << text.toStdString();
}

TEST(XThreadText, IllFormedTextStillSplits)
{
    const QString text = QStringLiteral("A") + QChar(0xD800) + QStringLiteral("\n\nB");
    // The lone surrogate is replaced by U+FFFD, and the blank line after it still divides the
    // text.
    EXPECT_EQ(XThreadText::posts(text), (QStringList{QStringLiteral("A\uFFFD"), "B"}));
    // One replacement character, which lies above U+1100 and so weighs 2.
    EXPECT_EQ(XThreadText::weight(QString(QChar(0xDC00))), 2);
}

TEST(XThreadText, WeighsPostsAsXCounts)
{
    // A code point below U+1100 weighs 1, one from there on weighs 2, and a link weighs 23
    // whatever its length. Joined emoji are not merged: the family is 2 + 2 for the joiner + 2 =
    // 6. An article marker at the end weighs 23 like a link, so "Read more", a line feed and the
    // marker make 9 + 1 + 23 = 33. Followed by a line feed it is plain text, 22 + 1 characters,
    // not 23 + 1.
    const struct {
        const char* name;
        QString post;
        int weight;
    } cases[] = {
        {"empty", "", 0},
        {"ASCII", "hello", 5},
        {"short link", "https://a.b", 23},
        {"long link", "see https://example.com/" + repeat("a", 200), 4 + 23},
        {"upper-case scheme", "HTTP://EXAMPLE.COM/x", 23},
        {"two links", "http://a.co http://b.co", 23 + 1 + 23},
        {"link ends at white space", "https://a.co/x\tz", 23 + 1 + 1},
        {"scheme alone", "https://", 8},
        {"scheme then space", "https:// x", 10},
        {"below U+1100", QStringLiteral("\u10ff"), 1},
        {"at U+1100", QStringLiteral("\u1100"), 2},
        {"two CJK ideographs", QStringLiteral("漢字"), 4},
        {"letter with combining accent", QStringLiteral("e\u0301"), 2},
        {"flag of two regional indicators", QStringLiteral("\U0001F1EF\U0001F1F5"), 4},
        {"family emoji", QStringLiteral("\U0001F468\u200D\U0001F469"), 6},
        {"accented Latin letter", QStringLiteral("é"), 1},
        {"article marker with text", "Read more\n[[X article: PRA-001]]", 33},
        {"article marker alone", "[[X article: PRA-001]]", 23},
        {"article marker after a link", "https://a.co\n[[X article: ABC-12]]", 23 + 1 + 23},
        {"marker with a lower-case letter", "[[X article: PrA-001]]", 22},
        {"marker followed by a line feed", "[[X article: PRA-001]]\n", 23},
        {"marker without digits", "[[X article: PRA-]]", 19},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XThreadText::weight(c.post), c.weight) << c.name;
}

TEST(XThreadText, ReadsTheArticleMarker)
{
    // The marker needs exactly three capital letters, a hyphen and at least one digit, and nothing
    // may follow it. One line feed before it is removed with it; a second one or a carriage return
    // stays in the copy. A lone surrogate in the copy is kept as it is, unlike in posts().
    const struct {
        const char* name;
        QString post;
        // The post without its marker, or the whole post unchanged when no marker is recognised.
        QString copy;
        std::optional<QString> reference;
    } cases[] = {
        {"with text", "Read more\n[[X article: PRA-001]]", "Read more", QStringLiteral("PRA-001")},
        {"alone", "[[X article: PRA-001]]", "", QStringLiteral("PRA-001")},
        {"long number", "x[[X article: ABC-1234567]]", "x", QStringLiteral("ABC-1234567")},
        {"only one line feed removed", "a\n\n[[X article: ABC-1]]", "a\n", QStringLiteral("ABC-1")},
        {"CR LF kept", "a\r\n[[X article: ABC-1]]", "a\r\n", QStringLiteral("ABC-1")},
        {"trailing line feed", "a\n[[X article: ABC-1]]\n", "a\n[[X article: ABC-1]]\n", std::nullopt},
        {"lower case", "[[X article: abc-1]]", "[[X article: abc-1]]", std::nullopt},
        {"two letters", "[[X article: AB-1]]", "[[X article: AB-1]]", std::nullopt},
        {"four letters", "[[X article: ABCD-1]]", "[[X article: ABCD-1]]", std::nullopt},
        {"no digits", "[[X article: ABC-]]", "[[X article: ABC-]]", std::nullopt},
        {"not at the end", "[[X article: ABC-1]] more", "[[X article: ABC-1]] more", std::nullopt},
        {"after a lone surrogate", QStringLiteral("a") + QChar(0xD800) + "\n[[X article: ABC-1]]",
         QStringLiteral("a") + QChar(0xD800), QStringLiteral("ABC-1")},
    };
    for (const auto& c : cases) {
        // Built from the post exactly as given; the constructor does not trim, so a trailing line
        // feed hides the marker.
        const XReplyArticle article(c.post);
        EXPECT_EQ(article.copy, c.copy) << c.name;
        EXPECT_EQ(article.reference, c.reference) << c.name;
    }

    // Trimmed, as posts() yields it, the post with a trailing line feed has its marker again.
    const QStringList trimmed = XThreadText::posts("a\n[[X article: ABC-1]]\n");
    // Guards first(), which must not be called on an empty list.
    ASSERT_EQ(trimmed.size(), 1);
    EXPECT_EQ(XReplyArticle(trimmed.first()).reference, QStringLiteral("ABC-1"));
}

TEST(XThreadText, AttachesTheArticleMarker)
{
    // Without a reference the copy is returned as it is. With one, a line feed is put before the
    // marker only if there is copy to separate it from.
    EXPECT_EQ(XReplyArticle::attach(std::nullopt, "text"), "text");
    EXPECT_EQ(XReplyArticle::attach(QStringLiteral("PRA-001"), ""), "[[X article: PRA-001]]");
    EXPECT_EQ(XReplyArticle::attach(QStringLiteral("PRA-001"), "Read more"), "Read more\n[[X article: PRA-001]]");
    // Attaching to the copy and reading it back is a round trip.
    const XReplyArticle read(XReplyArticle::attach(QStringLiteral("PRA-001"), "Read more"));
    // Holds because reading removes the same single line feed that attach() adds.
    EXPECT_EQ(read.copy, "Read more");
    EXPECT_EQ(read.reference, QStringLiteral("PRA-001"));
}

TEST(XThreadText, ValidatesSinglePosts)
{
    // The text is trimmed before it is weighed, so 280 letters with white space around them still
    // fit. Wide characters reach the limit at 140 × 2 = 280, and 141 give 282. A blank line is
    // allowed although posts() would split there, but a reply marker is refused even inside a
    // line, and so is an article marker at the end.
    const struct {
        const char* name;
        QString text;
        bool valid;
    } cases[] = {
        {"plain", "hello", true},
        {"trimmed", "  hello \n", true},
        {"empty", "", false},
        {"only white space", " \n\t", false},
        {"weight 280", repeat("a", 280), true},
        {"weight 281", repeat("a", 281), false},
        {"weight 280 after trimming", "\n" + repeat("a", 280) + "  ", true},
        {"140 wide characters", repeat(QStringLiteral("漢"), 140), true},
        {"141 wide characters", repeat(QStringLiteral("漢"), 141), false},
        {"NUL", QStringLiteral("a") + QChar(0) + "b", false},
        {"marker inside", "a " + M + " b", false},
        {"article marker", "Read more\n[[X article: PRA-001]]", false},
        {"article marker after a lone surrogate", QStringLiteral("a") + QChar(0xDC00) + "\n[[X article: PRA-001]]",
         false},
        {"many blank lines are still one post", "a\n\nb", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XThreadText::validSinglePost(c.text), c.valid) << c.name;
    // Only the outer white space goes, CR LF included; the space between the words stays.
    EXPECT_EQ(XThreadText::singlePost(" \n a b \r\n"), "a b");
}

TEST(XThreadText, ValidatesReplyAndThreadTexts)
{
    // Joins with the real separator, so the result contains marker lines and is cut at those
    // alone.
    auto join = [](const QStringList& posts) { return posts.join(XThreadText::separator); };
    // Gives numbered, non-empty posts far below the weight limit, so only their count can decide
    // the result.
    auto many = [](int count) {
        QStringList posts;
        for (int i = 0; i < count; ++i)
            posts << QStringLiteral("post %1").arg(i);
        return posts;
    };
    // At least two posts are needed whatever the format, "followup" takes exactly two, and 25 is
    // the most allowed. The format is matched exactly: "Followup" is not the two-post format, so
    // 25 posts pass. Posts are counted, not parts, so an empty part between two markers does no
    // harm. In the article cases the reply weighs 256 + 1 + 23 = 280, which fits, and one more
    // letter makes it 281.
    const struct {
        const char* name;
        QString text;
        QString format;
        // The weight limit of the first post alone; later posts stay at 280 even when this is
        // 25000.
        int openingLimit;
        bool valid;
    } cases[] = {
        {"one post, post", "only one", "post", 280, false},
        {"one post, followup", "only one", "followup", 280, false},
        {"one post, thread", "only one", "thread", 280, false},
        {"followup of two", join({"a", "b"}), "followup", 280, true},
        {"followup of three", join({"a", "b", "c"}), "followup", 280, false},
        {"thread of three", join({"a", "b", "c"}), "thread", 280, true},
        {"thread of 25", join(many(25)), "thread", 280, true},
        {"thread of 26", join(many(26)), "thread", 280, false},
        {"post format allows 25", join(many(25)), "post", 280, true},
        {"unknown format allows 25", join(many(25)), "Followup", 280, true},
        {"empty parts do not count", "a\n\n" + M + "\n\n" + M + "\n\nb", "followup", 280, true},
        {"long opening within its limit", join({repeat("a", 300), repeat("b", 280)}), "followup", 25000, true},
        {"long opening over 280", join({repeat("a", 300), repeat("b", 280)}), "followup", 280, false},
        {"later post over 280", join({"a", repeat("b", 281)}), "thread", 25000, false},
        {"opening exactly at its limit", join({repeat("a", 100), "b"}), "followup", 100, true},
        {"article marker in a reply counts as a link",
         join({"a", repeat("b", 256) + "\n[[X article: PRA-001]]"}), "followup", 280, true},
        {"article marker pushes a reply over",
         join({"a", repeat("b", 257) + "\n[[X article: PRA-001]]"}), "followup", 280, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XThreadText::valid(c.text, c.format, c.openingLimit), c.valid) << c.name;
}

TEST(XPostStyle, NamesTheThreeFormats)
{
    // The three lines below index the array, so a wrong size has to end the test here. They also
    // fix the order of the styles.
    ASSERT_EQ(allXPostStyles.size(), 3u);
    EXPECT_EQ(rawValue(allXPostStyles[0]), "post");
    EXPECT_EQ(rawValue(allXPostStyles[1]), "followup");
    EXPECT_EQ(rawValue(allXPostStyles[2]), "thread");
    for (XPostStyle style : allXPostStyles) {
        EXPECT_EQ(fromRaw<XPostStyle>(rawValue(style)), style);
        // The id is the stored word itself, while the title further down is separate display text.
        EXPECT_EQ(id(style), rawValue(style));
    }
    EXPECT_EQ(fromRaw<XPostStyle>("Thread"), std::nullopt);
    EXPECT_EQ(fromRaw<XPostStyle>(" post"), std::nullopt);
    EXPECT_EQ(title(XPostStyle::followup), "Post with reply");
    // Compared in full, so any rewording fails here. The 3 to 8 posts asked for are narrower than
    // the 25 that valid() accepts.
    EXPECT_EQ(instructions(XPostStyle::thread),
              "Write a coherent thread of 3 to 8 X posts. Put supplied URLs in the final reply.");
    // The marker takes 26 of these characters, which leaves room for two line feeds on each side.
    EXPECT_EQ(XThreadText::separator.size(), 30);
}
