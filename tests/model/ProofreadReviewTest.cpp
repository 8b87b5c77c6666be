// The proofreading review: what edits may not touch, how a field is cut into excerpts, which
// suggestions are kept or skipped (one table), and the check's order, blank fields, repeats,
// failures and cancellation.
#include "model/ProofreadReview.h"

#include "support/ErrorText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quillmere;
using proofreading::excerpts;
using proofreading::protectedRanges;

namespace {

// The protected spans of `text`, in the order they were found.
QStringList protectedSpans(const QString& text)
{
    QStringList spans;
    // A range is a start and a length in QString code units, so mid cuts out exactly the protected
    // text.
    for (const proofreading::TextRange& range : protectedRanges(text))
        spans << text.mid(range.location, range.length);
    return spans;
}

QList<qsizetype> sizes(const QStringList& parts)
{
    // QString::size counts UTF-16 units while the excerpt limit counts visible characters. The two
    // agree for the plain letters, blanks and line feeds measured with this helper.
    QList<qsizetype> result;
    for (const QString& part : parts)
        result << part.size();
    return result;
}

// Checks `document` with a proofreader that answers call n with answers[n] (the last answer
// repeats) and records every excerpt it is handed.
struct ScriptedCheck {
    // Each inner list holds the suggestions returned by one call, not by one field: a field cut
    // into two excerpts uses two of them.
    QList<QList<ProofreadEdit>> answers;
    QStringList seen;
    CancellationToken token;
    // Runs inside a call, after its excerpt is recorded and before the answer is given, so a test
    // can throw or cancel midway.
    std::function<void()> during;

    ProofreadReview check(const ProofreadDocument& document, int chunkSize = 8000)
    {
        // The excerpt is taken by value so that the coroutine owns its copy. The capture is only a
        // pointer to this object, which must therefore outlive the check.
        auto proofreader = [this](QString excerpt) -> QCoro::Task<QList<ProofreadEdit>> {
            seen << excerpt;
            if (during)
                during();
            // The current excerpt is already in seen, so the first call reads index 0. Past the
            // end, value falls back to the last answer: with two answers, a third call gets
            // answers[1] again.
            co_return answers.value(seen.size() - 1, answers.value(answers.size() - 1));
        };
        return test::await(ProofreadReview::check(document, chunkSize, proofreader, token));
    }
};

QString repeated(const QString& unit, int count) { return unit.repeated(count); }

} // namespace

TEST(ProofreadReview, ProtectsCodeAddressesLinkTargetsTagsMarkersAndCodeBlocks)
{
    // Spans are listed in the order they are found, not by position: the code span comes before
    // the indented line above it, and the heading marker before the fence. A web address runs to
    // the next blank or angle bracket, so it takes the comma with it. Of "> - quoted" only "> " is
    // protected, and seven hashes make no heading.
    const struct {
        const char* name;
        QString text;
        QStringList spans;
    } cases[] = {
        {"inline", "Use `npm i` at https://x.example/a?b=1, see [docs](https://d.example) or <br> <a@b.c>",
         {"`npm i`", "https://x.example/a?b=1,", "](https://d.example)", "<br>", "<a@b.c>"}},
        {"an address stops at an angle bracket", "go http://x.example<b>", {"http://x.example", "<b>"}},
        {"line starts", "## Head\n  - [x] task\n12) one\n> - quoted\n+ plus\n####### seven",
         {"## ", "  - [x] ", "12) ", "> ", "+ "}},
        {"markers need a blank after them", "#tag\n-dash\n1.5 million", {}},
        {"a fence open to the end", "Intro\n```\ncode teh\n", {"```\ncode teh\n"}},
        {"a longer fence needs as long a closing run", "````\na\n```\nb\n````  \nafter", {"````\na\n```\nb\n````  "}},
        {"tildes", "~~~\nx\n~~~\nafter", {"~~~\nx\n~~~"}},
        {"indented code, not an indented code span", "text\n    indented words\n    `tick` line\n\tTabbed",
         {"`tick`", "    indented words", "\tTabbed"}},
        {"two backticks open nothing", "``\nplain", {}},
        {"carriage returns end lines too", "```\r\nx\r\n```\r\nafter\r\n# H", {"# ", "```\r\nx\r\n```\r"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protectedSpans(c.text), c.spans) << c.name;
}

TEST(ProofreadReview, CutsAFieldAtLineBreaksThenWhiteSpaceInTheSecondHalfOfEachWindow)
{
    QString oneBreak = repeated("a", 10'000);
    // The feed is the 6000th character and lies in the second half of the 8000 window. The cut
    // comes after it, giving 6000 and 4000.
    oneBreak[5999] = QLatin1Char('\n');
    // With a limit of 80 only the second half of the window counts. The line break at index 10 is
    // too early, so the cut follows the space at index 70 and leaves 71 and 29.
    QString spaceLate = repeated("a", 100);
    spaceLate[10] = QLatin1Char('\n');
    spaceLate[70] = QLatin1Char(' ');
    const struct {
        const char* name;
        QString text;
        int limit;
        QList<qsizetype> sizes;
    } cases[] = {
        {"after the line break", oneBreak, 8000, {6000, 4000}},
        {"no white space at all", repeated("a", 20'000), 8000, {8000, 8000, 4000}},
        {"a break in the first half does not count", spaceLate, 80, {71, 29}},
        {"a limit below one acts as one", "abc", 0, {1, 1, 1}},
        {"empty", "", 10, {}},
    };
    for (const auto& c : cases) {
        const QStringList parts = excerpts(c.text, c.limit);
        EXPECT_EQ(sizes(parts), c.sizes) << c.name;
        // Excerpts joined together must give back the field exactly; a blank or line break at a
        // cut stays with the excerpt before it.
        EXPECT_EQ(parts.join(QString()), c.text) << c.name;
    }
    // Characters as a reader sees them: CR LF is one, and so is an emoji with its modifier.
    EXPECT_EQ(excerpts("ab cd ef", 4), QStringList({"ab ", "cd ", "ef"}));
    // "a" and CR LF fill the limit of two characters although they take three code units. The pair
    // is never split.
    EXPECT_EQ(excerpts("a\r\nb", 2), QStringList({"a\r\n", "b"}));
    // Each thumb with its skin tone takes four code units but counts as one character, so two of
    // them fit.
    EXPECT_EQ(excerpts(QStringLiteral("👍🏽👍🏽👍🏽"), 2), QStringList({QStringLiteral("👍🏽👍🏽"), QStringLiteral("👍🏽")}));
}

TEST(ProofreadReview, KeepsOnlyExactUniqueEditsThatLeaveFormattingAlone)
{
    const QString prose = "The quick brwon fox jumps over the lazy dog.";
    // Edit lengths are measured in UTF-16 units, unlike excerpts: 300 letters pass and 301 do not,
    // and 150 emoji of two units each just fit.
    const QString a300 = repeated("a", 300);
    const QString emoji150 = repeated(QStringLiteral("😀"), 150);
    // An edit can be applied, skipped and counted, or dropped uncounted when both sides are
    // canonically equal. The original must occur exactly once, letter for letter: "the" occurs
    // twice in "the cat and the dog", so nothing tells which one is meant. An empty replacement is
    // a deletion and allowed, but a blank original is not.
    const struct {
        const char* name;
        // Touching a protected span is allowed, overlapping it is not. "Rn " ends at index 3,
        // where the code span begins, and is fixed; "# Teh" covers the heading marker and is
        // skipped, while "Teh" alone starts just after it. A replacement may not bring in a list
        // marker, a quote marker, an address or a line break either.
        QString text;
        ProofreadEdit edit;
        QString corrected; // the text unchanged when the edit is not kept
        int skipped;
    } cases[] = {
        {"a plain fix", prose, {"brwon", "brown", "spelling"}, "The quick brown fox jumps over the lazy dog.", 0},
        {"equal sides are dropped uncounted", prose, {"fox", "fox", "none"}, prose, 0},
        {"canonically equal sides too", "Caf\u00e9 time", {"Caf\u00e9", "Cafe\u0301", "none"}, "Caf\u00e9 time", 0},
        {"blank original", prose, {" \n", "x", "r"}, prose, 1},
        {"not in the text", prose, {"cat", "dog", "r"}, prose, 1},
        {"another letter case", prose, {"the Quick", "the quick", "r"}, prose, 1},
        {"another apostrophe", "I don't know", {"don’t know", "do not know", "r"}, "I don't know", 1},
        {"an original of 300 units", "x " + a300 + " y", {a300, "b", "r"}, "x b y", 0},
        {"an original of 301 units", "x " + a300 + "a y", {a300 + "a", "b", "r"}, "x " + a300 + "a y", 1},
        {"150 emoji are 300 units", "x " + emoji150 + " y", {emoji150, "b", "r"}, "x b y", 0},
        {"a replacement of 301 units", prose, {"brwon", a300 + "a", "r"}, prose, 1},
        {"a line break in the original", "one\ntwo", {"one\ntwo", "one two", "r"}, "one\ntwo", 1},
        {"a line break in the replacement", prose, {"brwon", "br\u2028own", "r"}, prose, 1},
        {"a NUL in the replacement", prose, {"brwon", QString("brown") + QChar(0), "r"}, prose, 1},
        {"not unique", "the cat and the dog", {"the", "a", "r"}, "the cat and the dog", 1},
        {"a replacement starting a numbered list", prose, {"The quick", "1. The quick", "r"}, prose, 1},
        {"a replacement starting a bullet", prose, {"The quick", "- The quick", "r"}, prose, 1},
        {"a replacement starting a quote", prose, {"The quick", "> The quick", "r"}, prose, 1},
        {"a replacement holding an address", prose, {"brwon", "https://brown.example", "r"}, prose, 1},
        {"bold kept around the fix", "a **teh** b", {"**teh**", "**the**", "r"}, "a **the** b", 0},
        {"bold taken away", "a **teh** b", {"**teh**", "the", "r"}, "a **teh** b", 1},
        {"a deletion", "It is really quite good", {"really ", "", "r"}, "It is quite good", 0},
        {"inside a code span", "Run `nmp install` now", {"nmp", "npm", "r"}, "Run `nmp install` now", 1},
        {"just before a code span", "Rn `npm`", {"Rn ", "Run ", "r"}, "Run `npm`", 0},
        {"inside an address", "see https://exampel.com today", {"exampel", "example", "r"}, "see https://exampel.com today", 1},
        {"inside a link target", "[docs](https://x.example/teh)", {"teh", "the", "r"}, "[docs](https://x.example/teh)", 1},
        {"the words of a link", "[teh docs](https://x.example)", {"teh docs", "the docs", "r"}, "[the docs](https://x.example)", 0},
        {"over a heading marker", "# Teh title", {"# Teh", "# The", "r"}, "# Teh title", 1},
        {"after a heading marker", "# Teh title", {"Teh", "The", "r"}, "# The title", 0},
        {"inside a fence", "```\nteh code\n```", {"teh", "the", "r"}, "```\nteh code\n```", 1},
    };
    for (const auto& c : cases) {
        ScriptedCheck run{{{c.edit}}};
        // The other two fields are blank and cost no call, so the single answer goes to the body.
        const ProofreadReview review = run.check({QString(), QString(), c.text});
        EXPECT_EQ(review.corrected.body, c.corrected) << c.name;
        // The expected count follows from the text, which works because no row keeps an edit that
        // leaves the text as it was.
        EXPECT_EQ(review.edits.size(), c.text == c.corrected ? 0 : 1) << c.name;
        EXPECT_EQ(review.skipped, c.skipped) << c.name;
        EXPECT_EQ(review.original.body, c.text) << c.name;
    }
}

TEST(ProofreadReview, BlankFieldsCostNoCallAndStayAsTheyWere)
{
    // This suggestion would be returned for any call, so the empty seen list below shows that the
    // proofreader was not asked at all.
    ScriptedCheck blank{{{{"x", "y", "r"}}}};
    const ProofreadDocument empty{"  ", "\n\t", ""};
    const ProofreadReview nothing = blank.check(empty);
    EXPECT_TRUE(blank.seen.isEmpty());
    EXPECT_EQ(nothing.corrected, empty);
    EXPECT_TRUE(nothing.edits.isEmpty());
    EXPECT_EQ(nothing.skipped, 0);
    EXPECT_FALSE(empty.hasText());

    ScriptedCheck bodyOnly{{{}}};
    const ProofreadReview review = bodyOnly.check({"  ", QString(), "Words"});
    EXPECT_EQ(bodyOnly.seen, QStringList{"Words"});
    // The blank title keeps its two spaces; a field that is not checked is not trimmed either.
    EXPECT_EQ(review.corrected.title, "  ");
}

TEST(ProofreadReview, KeepsEditsInFieldAndTextOrderCountingARepeatOnce)
{
    // The first answer serves the title and the second the body, as the field between them is
    // blank. The body's suggestions arrive out of text order, with "smal" given twice under
    // different reasons.
    ScriptedCheck run{{{{"Teh", "The", "title"}},
             {{"teh", "the", "spelling"}, {"smal", "small", "spelling"}, {"smal", "small", "again"}, {"xyz", "abc", "r"}}}};
    const ProofreadReview review = run.check({"Teh title", QString(), "A smal body with teh words."});
    EXPECT_EQ(run.seen, QStringList({"Teh title", "A smal body with teh words."}));
    EXPECT_EQ(review.corrected, (ProofreadDocument{"The title", QString(), "A small body with the words."}));
    // The title's edit comes first, then the body's by position, so "smal" precedes "teh" although
    // it was suggested later. The first reason given for "smal" is the one kept.
    EXPECT_EQ(review.edits, (QList<ProofreadEdit>{{"Teh", "The", "title"}, {"smal", "small", "spelling"}, {"teh", "the", "spelling"}}));
    // One for the repeated "smal" and one for "xyz", which is not in the text.
    EXPECT_EQ(review.skipped, 2);
}

TEST(ProofreadReview, AnOriginalOnceInEachOfTwoExcerptsIsKeptForEach)
{
    // The single answer is reused for both calls. "teh" occurs twice in the body but once in each
    // excerpt, and uniqueness is judged per excerpt, so both are fixed and neither counts as a
    // repeat.
    ScriptedCheck run{{{{"teh", "the", "spelling"}}}};
    const ProofreadReview review = run.check({QString(), QString(), "one teh\ntwo teh"}, 8);
    // "one teh\n" is exactly eight characters, so the first cut falls right after the line feed.
    EXPECT_EQ(run.seen, QStringList({"one teh\n", "two teh"}));
    EXPECT_EQ(review.corrected.body, "one the\ntwo the");
    EXPECT_EQ(review.edits.size(), 2);
    EXPECT_EQ(review.skipped, 0);
}

TEST(ProofreadReview, AFailureOrACancelEndsTheCheckWithNoReview)
{
    ScriptedCheck failing{{{{"one", "One", "r"}}}};
    failing.during = [&failing] {
        // The first call has already returned a valid edit when the second throws; that edit is
        // lost with the review.
        if (failing.seen.size() == 2)
            throw Error("The agent couldn’t finish.");
    };
    EXPECT_EQ(test::errorOf([&] { failing.check({QString(), QString(), "one two\nthree four"}, 8); }),
              "The agent couldn’t finish.");
    // At eight characters the body needs at least three excerpts, so a count of two shows that no
    // call follows the failure.
    EXPECT_EQ(failing.seen.size(), 2);

    // Cancelled while the only call runs: the call finishes, the review is still refused.
    ScriptedCheck cancelled{{{{"one", "One", "r"}}}};
    cancelled.during = [&cancelled] { cancelled.token.cancel(); };
    // The token is looked at after a call as well as before it, otherwise a cancel during the last
    // call would go unnoticed.
    EXPECT_THROW(cancelled.check({QString(), QString(), "one"}), ProofreadingCancelled);
    EXPECT_EQ(cancelled.seen.size(), 1);

    ScriptedCheck early{{{}}};
    // Cancelled before the start, so the check must throw without handing out an excerpt.
    early.token.cancel();
    EXPECT_THROW(early.check({QString(), QString(), "one"}), ProofreadingCancelled);
    EXPECT_TRUE(early.seen.isEmpty());
}

TEST(ProofreadReview, SuggestionsAreObjectsOfThreeStrings)
{
    // The unknown key "extra" is ignored rather than refused.
    const QJsonObject valid{{"original", "teh"}, {"replacement", "the"}, {"reason", "spelling"}, {"extra", 1}};
    EXPECT_EQ(ProofreadEdit::fromJson(valid), (ProofreadEdit{"teh", "the", "spelling"}));
    QJsonObject noReason = valid;
    noReason.remove("reason");
    QJsonObject numeric = valid;
    numeric.insert("replacement", 3);
    // One bad entry fails the whole list, even though a valid one comes before it. The message
    // names the key that has no text.
    EXPECT_EQ(test::errorOf([&] { ProofreadEdit::listFromJson({valid, noReason}); }),
              "A proofreading suggestion has no text for “reason”. Try again.");
    // A number is not converted to text: 3 is refused with the same sentence as a missing key.
    EXPECT_EQ(test::errorOf([&] { ProofreadEdit::fromJson(numeric); }),
              "A proofreading suggestion has no text for “replacement”. Try again.");
}
