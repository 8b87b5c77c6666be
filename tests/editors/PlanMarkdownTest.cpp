/*
 * Checks plan text on its way from Markdown to storage: splitting it into blocks, styling lines,
 * rendering inline HTML, reading and writing plan files, and editing a draft that survives a
 * restart. The tables at the start feed one input to one function and share no state. The editor
 * tests build a PlanEditorState on a RecoveryCopies, edit it, and then look in the JSON file on
 * disk for what was kept. A draft is kept there with the base it started from, so that a later
 * save can be compared with the right text.
 */
#include "records/PlanEditorState.h"
#include "records/PlanMarkdown.h"
#include "model/ContentPlanError.h"
#include "platform/preferences/RecoveryCopies.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::editors;

namespace {

const QString invalid = QStringLiteral("Choose UTF-8 Markdown with up to 100,000 characters.");

TEST(PlanMarkdown, BlocksFollowTheFences)
{
    using B = PlanBlock;
    // Outside a fence a line with text becomes a block of its own and blank lines vanish; inside
    // one, the lines are joined into a single block marked true. A fence closes on a line of the
    // same character, at least as long as the opening and followed by nothing but spaces, so four
    // backquotes close three but three do not close four. An unclosed fence runs to the end of the
    // text.
    const struct {
        const char* name;
        QString markdown;
        QList<PlanBlock> blocks;
    } cases[] = {
        {"empty", "", {}},
        {"blank lines only", "\n  \n\t\n", {}},
        {"lines keep their indentation", "# Title\n\n  - item", {B{"# Title", false}, B{"  - item", false}}},
        {"fence with a language", "```swift\nlet x = 1\n```", {B{"let x = 1", true}}},
        {"fence never closed", "```swift\nlet x = 1", {B{"let x = 1", true}}},
        {"lone fence on the last line", "text\n```", {B{"text", false}, B{"", true}}},
        {"blank lines inside a fence stay", "~~~\na\n\n  b\n~~~\n\nafter", {B{"a\n\n  b", true}, B{"after", false}}},
        {"tildes never close backquotes", "```\na\n~~~\n```", {B{"a\n~~~", true}}},
        {"three do not close four", "````\na\n```\n````", {B{"a\n```", true}}},
        {"four close three", "```\na\n````  ", {B{"a", true}}},
        {"a fence line with a language inside a fence is content", "```\n```js\n```", {B{"```js", true}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(planBlocks(c.markdown), c.blocks) << c.name;
}

TEST(PlanMarkdown, HeadingsAndTaskItems)
{
    using S = PlanLine::Style;
    // One or two hashes give a title, three a headline; they need a space after them and no
    // indentation before them. A task item may be indented and needs a space after its box. A line
    // that misses a rule comes back plain and unaltered.
    const struct {
        QString line;
        PlanLine expected;
    } cases[] = {
        {"# Title", {S::title, "Title"}},
        {"## Two ##", {S::title, "Two ##"}},
        {"### Three", {S::headline, "Three"}},
        {"#Title", {S::plain, "#Title"}},
        {"####### Seven", {S::plain, "####### Seven"}},
        {" # Indented", {S::plain, " # Indented"}},
        {"- [ ] Open", {S::task, "Open"}},
        {"  * [X] Done", {S::doneTask, "Done"}},
        {"+ [x] Done", {S::doneTask, "Done"}},
        {"- [ ]No space", {S::plain, "- [ ]No space"}},
        {"1. [ ] Numbered", {S::plain, "1. [ ] Numbered"}},
        {"- [ ] Mentions [x] later", {S::doneTask, "Mentions [x] later"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(planLine(c.line), c.expected) << c.line.toStdString();
}

TEST(PlanMarkdown, InlineMarkdownKeepsOnlyLinksTheWriterCanSafelyFollow)
{
    // Targets with https and mailto stay links here; ftp, javascript, file and relative ones
    // shrink to their label. Raw tags are escaped to show as text, and leading spaces become
    // non-breaking because HTML would collapse them.
    const struct {
        QString line;
        QString html;
    } cases[] = {
        {"*a* **b** ~~c~~ `d<e>`", "<i>a</i> <b>b</b> <s>c</s> <code>d&lt;e&gt;</code>"},
        {"[site](https://example.com/a)", "<a href=\"https://example.com/a\">site</a>"},
        {"[mail](mailto:me@example.com)", "<a href=\"mailto:me@example.com\">mail</a>"},
        {"[files](ftp://example.com/f)", "files"},
        {"[script](javascript:alert(1))", "script"},
        {"[relative](notes/plan.md)", "relative"},
        {"[file](file:///etc/passwd)", "file"},
        {"- bullet stays", "- bullet stays"},
        {"1. number stays", "1. number stays"},
        {"> quote stays", "&gt; quote stays"},
        {"  indented <b>raw</b>", "&nbsp;&nbsp;indented &lt;b&gt;raw&lt;/b&gt;"},
        {"---", "---"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(planInlineHtml(c.line), c.html) << c.line.toStdString();
}

TEST(PlanMarkdown, PlanFilesHoldTheTextExactlyWithinThePlanRules)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("plan.md"));
    // Writes raw bytes around writePlanFile, so the reader can be given files the writer would
    // refuse. The QFile closes as the lambda ends, which flushes the bytes before the next read.
    const auto writeBytes = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const auto readError = [&]() -> QString {
        try {
            readPlanFile(path);
        } catch (const ContentPlanError& error) {
            return error.message();
        }
        return {};
    };
    writeBytes({});
    EXPECT_EQ(readPlanFile(path), QString());
    writeBytes("# Plan\r\nline\n");
    EXPECT_EQ(readPlanFile(path), QStringLiteral("# Plan\r\nline\n"));
    // The first is one byte past 100,000 characters at four bytes each, the second is not UTF-8,
    // and the third is small enough in bytes but one character too long. The last needs its length
    // spelled out, or QByteArray would stop at the zero byte and hold a valid "a".
    for (const QByteArray& bad : {QByteArray(400001, 'a'), QByteArray("\xff\xfe"), QByteArray(100001, 'a'),
                                  QByteArray("a\0b", 3)}) {
        writeBytes(bad);
        EXPECT_EQ(readError(), invalid) << bad.size();
    }

    const QString plan = QStringLiteral("# Plan ✓\n- [ ] Step");
    writePlanFile(path, plan);
    // Read with QFile and not readPlanFile, so that an error made alike by writer and reader
    // cannot cancel out.
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), plan.toUtf8());
    for (const QString& bad : QStringList{QString(100001, u'a'), QStringLiteral("a") + QChar(0)}) {
        try {
            writePlanFile(path, bad);
            ADD_FAILURE() << "written";
        } catch (const ContentPlanError& error) {
            EXPECT_EQ(error.message(), invalid);
        }
    }
    // Two refused writes must leave the earlier plan whole, neither truncated nor replaced.
    EXPECT_EQ(readPlanFile(path), plan);
}

class PlanEditorCopy : public ::testing::Test {
protected:
    // Opens the file anew instead of asking copies, which may hold text that has not been written
    // yet. No copy for the id gives nullopt.
    std::optional<QJsonObject> kept(const QString& id)
    {
        RecoveryCopies reread(file);
        const std::optional<RecoveryCopy> copy = reread.find(QStringLiteral("plan"), id);
        return copy ? std::optional<QJsonObject>(copy->content) : std::nullopt;
    }
    // Members are built in the order they are declared and destroyed in reverse: the path needs
    // the folder, and copies must go before the folder is deleted.
    QTemporaryDir folder;
    QString file = folder.filePath(QStringLiteral("copies.json"));
    RecoveryCopies copies{file};
};

// The state's keeper is the copy's one writer: an edit is kept once typing pauses, or at once when
// the program goes; an opened plan without edits keeps nothing.
TEST_F(PlanEditorCopy, AnEditIsKeptOnceTypingPausesOrAtOnceWhenTheProgramGoes)
{
    PlanEditorState empty(&copies, QStringLiteral("a"), QString());
    EXPECT_FALSE(kept(QStringLiteral("a")));
    EXPECT_FALSE(copies.holdsUnsaved());
    empty.setDraft(QStringLiteral("# Ne"));
    empty.setDraft(QStringLiteral("# New"));
    EXPECT_TRUE(copies.holdsUnsaved());
    EXPECT_FALSE(kept(QStringLiteral("a"))) << "no write on every keystroke";
    // Waits up to twice the keeper's delay, so that a slightly late timer does not fail the test.
    ASSERT_TRUE(test::waitUntil([&] { return kept(QStringLiteral("a")).has_value(); }, 2 * RecoveryKeeper::delayMs));
    EXPECT_EQ(kept(QStringLiteral("a")), (QJsonObject{{"draft", "# New"}, {"base", ""}}));

    PlanEditorState full(&copies, QStringLiteral("b"), QStringLiteral("# Saved"));
    full.keep();
    EXPECT_FALSE(kept(QStringLiteral("b"))) << "nothing unsaved, nothing kept";
    full.setDraft(QStringLiteral("# Saved, then edited"));
    copies.keepAll();
    EXPECT_EQ(kept(QStringLiteral("b")), (QJsonObject{{"draft", "# Saved, then edited"}, {"base", "# Saved"}}));
}

TEST_F(PlanEditorCopy, ADraftReopensAfterARestartWithItsBaseAndSuggestion)
{
    {
        PlanEditorState state(&copies, QStringLiteral("item"), QStringLiteral("# Old"));
        state.setDraft(QStringLiteral("# Mine"));
        state.suggest(QStringLiteral("# Better"), QStringLiteral("# Mine"));
        copies.keepAll();
    }
    RecoveryCopies restarted(file);
    // The saved plan passed in differs from the copy's base. The copy wins for draft and base, and
    // the mismatch of "# Old" with "# Changed elsewhere" is what baseOutdated reports.
    PlanEditorState reopened(&restarted, QStringLiteral("item"), QStringLiteral("# Changed elsewhere"));
    EXPECT_EQ(reopened.draft(), QStringLiteral("# Mine"));
    EXPECT_EQ(reopened.base(), QStringLiteral("# Old"));
    EXPECT_EQ(reopened.candidate(), QStringLiteral("# Better"));
    EXPECT_TRUE(reopened.baseOutdated());
    // Compare: the latest saved plan becomes the base; the draft is untouched.
    EXPECT_EQ(reopened.compareLatest(), QStringLiteral("# Changed elsewhere"));
    EXPECT_FALSE(reopened.baseOutdated());
    EXPECT_EQ(reopened.draft(), QStringLiteral("# Mine"));
    // Returns nullopt when applied. It goes through because the draft is still "# Mine", the text
    // the suggestion was made from; comparing moved only the base.
    EXPECT_EQ(reopened.apply(), std::nullopt);
    EXPECT_EQ(reopened.draft(), QStringLiteral("# Better"));
    EXPECT_EQ(reopened.previous(), QStringLiteral("# Mine"));
    restarted.keepAll();
    EXPECT_EQ(kept(QStringLiteral("item")),
              (QJsonObject{{"draft", "# Better"}, {"base", "# Changed elsewhere"}, {"proposalBase", "# Mine"}}));
    reopened.undo();
    EXPECT_EQ(reopened.draft(), QStringLiteral("# Mine"));
}

TEST_F(PlanEditorCopy, ASuggestionAppliesOnlyToTheDraftItWasComputedFrom)
{
    // Built by hand without a proposalBase. With no text to compare the draft to, apply refuses
    // even though draft and base are both "# D".
    copies.put(QStringLiteral("plan"), QStringLiteral("lost-base"), {{"draft", "# D"}, {"base", "# D"}, {"proposal", "# P"}});
    PlanEditorState orphan(&copies, QStringLiteral("lost-base"), QStringLiteral("# D"));
    EXPECT_EQ(orphan.apply(), QStringLiteral("Your draft changed. Discard this suggestion and try again."));
    orphan.discard();
    EXPECT_FALSE(orphan.candidate());

    PlanEditorState state(&copies, QStringLiteral("x"), QStringLiteral("# A"));
    state.suggest(QStringLiteral("# A"), QStringLiteral("# A"));
    state.setDraft(QStringLiteral("# A edited"));
    EXPECT_EQ(state.apply(), QStringLiteral("Your draft changed. Discard this suggestion and try again."));
    EXPECT_EQ(state.draft(), QStringLiteral("# A edited"));
    // The refusal kept the suggestion, and the check compares text, not the number of edits, so
    // putting the old text back makes it apply.
    state.setDraft(QStringLiteral("# A"));
    EXPECT_EQ(state.apply(), std::nullopt); // no change suggested: the text stays, undo is offered
    EXPECT_EQ(state.draft(), QStringLiteral("# A"));
    EXPECT_EQ(state.previous(), QStringLiteral("# A"));
}

TEST_F(PlanEditorCopy, SaveStoresThePlanBeforeItsCopyGoesAndAFailedSaveKeepsEverything)
{
    PlanEditorState state(&copies, QStringLiteral("s"), QStringLiteral("# Saved"));
    state.setDraft(QStringLiteral("# Draft"));
    std::optional<QJsonObject> copyWhileStoring;
    const auto refuse = [](const QString&, const QString&) { throw ContentPlanError::conflict(); };
    EXPECT_EQ(state.save(refuse), ContentPlanError::conflict().message());
    // A failed save must leave the draft unsaved, or this keep would have nothing to write.
    state.keep();
    EXPECT_EQ(kept(QStringLiteral("s")), (QJsonObject{{"draft", "# Draft"}, {"base", "# Saved"}}));

    state.setDraft(QString(100001, u'a'));
    EXPECT_EQ(state.save([](const QString&, const QString&) { ADD_FAILURE() << "stored"; }), invalid);
    state.setDraft(QString(100000, u'a'));
    state.keep();
    QString stored;
    EXPECT_EQ(state.save([&](const QString& markdown, const QString& base) {
        // Finding the copy here proves the order: if the program died while storing, the draft
        // could still be recovered.
        copyWhileStoring = kept(QStringLiteral("s"));
        stored = markdown;
        EXPECT_EQ(base, QStringLiteral("# Saved"));
    }),
              std::nullopt);
    EXPECT_EQ(stored.size(), 100000);
    ASSERT_TRUE(copyWhileStoring);
    EXPECT_EQ(copyWhileStoring->value("draft").toString().size(), 100000);
    EXPECT_FALSE(kept(QStringLiteral("s")));
    state.keep(); // a late write after the save leaves no copy behind
    EXPECT_FALSE(kept(QStringLiteral("s")));
}

TEST_F(PlanEditorCopy, CancelDropsTheCopy)
{
    PlanEditorState state(&copies, QStringLiteral("c"), QStringLiteral("# Saved"));
    state.setDraft(QStringLiteral("# Draft"));
    state.keep();
    ASSERT_TRUE(kept(QStringLiteral("c")));
    state.cancel();
    EXPECT_FALSE(kept(QStringLiteral("c")));
    // The draft was edited and not saved, yet cancel ends the keeping; otherwise a late write
    // would bring the dropped copy back.
    state.keep();
    EXPECT_FALSE(kept(QStringLiteral("c")));
}

} // namespace
