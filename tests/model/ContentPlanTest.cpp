/*
 * Checks the rules for a Markdown plan attached to a piece of content: which text is accepted, how
 * a plan file is decoded, what its export file is called, when a request asks for a plan, and what
 * a new plan starts with. Length and NUL are judged both on text in memory and on decoded files,
 * and either refusal is the same invalid error. The conflict error is separate and covers a saved
 * plan that has changed.
 */
#include "model/ContentPlan.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

bool refused(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ContentPlanError& error) {
        // These checks do not stop the helper, so an error of the wrong kind still counts as a
        // refusal but fails the test. It returns false when nothing was thrown.
        EXPECT_EQ(error.which(), ContentPlanError::Case::invalid);
        EXPECT_EQ(error.errorDescription(), "Choose UTF-8 Markdown with up to 100,000 characters.");
        return true;
    }
    return false;
}

} // namespace

TEST(ContentPlan, ValidatesLengthInUtf16UnitsAndRefusesNul)
{
    // An emoji outside the basic plane takes two UTF-16 units: 99998 letters plus one make exactly
    // 100000, while 99999 plus one make 100001.
    const struct {
        const char* name;
        QString plan;
        bool ok;
    } cases[] = {
        {"empty", "", true},
        {"exactly the limit", QString(100000, u'a'), true},
        {"one unit over", QString(100001, u'a'), false},
        {"emoji counts two at the limit", QString(99998, u'a') + QStringLiteral("\U0001F600"), true},
        {"emoji counts two over the limit", QString(99999, u'a') + QStringLiteral("\U0001F600"), false},
        {"NUL in a short plan", QStringLiteral("a") + QChar(0) + "b", false},
        {"NUL at the end", QStringLiteral("# Plan\n") + QChar(0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!refused([&] { ContentPlan::validate(c.plan); }), c.ok) << c.name;
}

TEST(ContentPlan, DecodesPlanFiles)
{
    // Line endings, indentation and trailing spaces come back unchanged, so reading a plan does
    // not rewrite it.
    EXPECT_EQ(ContentPlan::decode("# Plan\r\n\r\n  - step \n"), "# Plan\r\n\r\n  - step \n");
    EXPECT_EQ(ContentPlan::decode(QStringLiteral("Café ✓").toUtf8()), QStringLiteral("Café ✓"));
    EXPECT_EQ(ContentPlan::decode(QByteArray()), "");
    EXPECT_TRUE(refused([] { ContentPlan::decode(QByteArray(400001, 'a')); }));
    // Malformed bytes are refused instead of being replaced with a substitute character, including
    // a three-byte sequence cut off after two bytes.
    EXPECT_TRUE(refused([] { ContentPlan::decode(QByteArray("ok \xff\xfe")); }));
    EXPECT_TRUE(refused([] { ContentPlan::decode(QByteArray("truncated \xe2\x82")); }));
    // A length of 4 takes in the terminator of the literal, which puts a NUL at the end of the
    // data.
    EXPECT_TRUE(refused([] { ContentPlan::decode(QByteArray("nul", 4)); }));
    // Within the byte bound but over the character limit.
    EXPECT_TRUE(refused([] { ContentPlan::decode(QByteArray(100001, 'a')); }));
    EXPECT_EQ(ContentPlan::decode(QByteArray(100000, 'a')).size(), 100000);
}

TEST(ContentPlan, BuildsExportFileNames)
{
    const struct {
        QString reference;
        QString name;
    } cases[] = {
        {"pro-001", "PRO-001-plan.md"},
        {"", "CONTENT-plan.md"},
        {QStringLiteral("é_"), "CONTENT-plan.md"},
        {"my plan_1", "MYPLAN1-plan.md"},
        {QStringLiteral("straße"), "STRASSE-plan.md"},
        {QStringLiteral("e\u0301x"), "X-plan.md"},
        // Marks, joiners and prepended signs make one character with the letter they touch.
        {QStringLiteral("1\u0903"), "CONTENT-plan.md"},
        {QStringLiteral("A\u0E33B"), "B-plan.md"},
        {QStringLiteral("A\u200DB"), "B-plan.md"},
        {QStringLiteral("\u0600A-"), "--plan.md"},
        {QStringLiteral("-\u0301\u0E40"), "CONTENT-plan.md"},
        {QStringLiteral("x\U0001F3FB"), "CONTENT-plan.md"},
        {QStringLiteral("A\u102BB"), "AB-plan.md"},
        {"a/b.c\nd", "ABCD-plan.md"},
        {QString(100, u'q'), QString(80, u'Q') + "-plan.md"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentPlan::filename(c.reference), c.name) << c.reference.toStdString();
}

TEST(ContentPlan, RecognisesRequestsForAPlan)
{
    // A request is one of the words with, add, include or including, then an optional "a", then
    // "plan" as a whole word. Any run of white space may separate them, a no-break space included,
    // but an underscore or another word may not.
    const struct {
        QString text;
        bool requested;
    } cases[] = {
        {"Draft a post with a plan", true},
        {"ADD PLAN", true},
        {"Include a\tplan please", true},
        {"including  plan", true},
        {"with the plan", false},
        {"add a planning note", false},
        {"without plan", false},
        {QStringLiteral("téwith plan"), false},
        {"with_plan", false},
        {QStringLiteral("add\u00a0a\u00a0plan."), true},
        // Word boundaries look through combining and format characters.
        {QStringLiteral("\u0301with plan"), true},          // a stray accent before the word
        {QStringLiteral("caf\u00e9\u00adwith plan"), false}, // a soft hyphen inside a word
        {QStringLiteral("with plan\u0301"), false},          // an accent on the last letter
        {QStringLiteral("with plan\u200b"), false},          // a format character after it
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentPlan::requested(c.text), c.requested) << c.text.toStdString();
}

TEST(ContentPlan, StarterPlan)
{
    EXPECT_EQ(ContentPlan::starter("Launch"),
              "# Launch\n\n## Goal\n\n\n## Steps\n\n- [ ] Develop the angle.\n- [ ] Write the draft.\n"
              "- [ ] Review and verify.\n");
    // The title goes into the heading untrimmed, so its two leading spaces follow the one after
    // the hash sign.
    EXPECT_TRUE(ContentPlan::starter("  raw ").startsWith("#   raw \n"));
    ContentPlanError conflict = ContentPlanError::conflict();
    EXPECT_EQ(QString::fromUtf8(conflict.what()),
              "The saved plan changed. Your draft is kept. Compare the latest saved plan before saving again.");
    EXPECT_EQ(conflict.which(), ContentPlanError::Case::conflict);
}
