/*
 * Checks the rules that turn a draft's fields into what its editor shows, on records and texts
 * built in place, with no workspace. The first tests call plain functions that answer from their
 * arguments alone. The hashtag tests drive an object with memory: a write takes the stored text,
 * gives back the new stored text and may settle who looks after the tags, so the calls build on
 * one another and their order matters.
 */
#include "editors/CaptionHashtags.h"
#include "editors/DraftFields.h"
#include "views/DraftFieldText.h"
#include "writing/PostHashtags.h"

#include <gtest/gtest.h>

using namespace quillmere;
using editors::DraftPostEditorKind;

TEST(DraftFields, PicksThePostEditor)
{
    // Platform and schedule are read from the record, while the format is passed beside it. On X a
    // hand-made quote loses the X editor as a post but keeps it as a thread, and a thread loses it
    // once posted, though not while queued.
    const struct {
        const char* name;
        QJsonObject fields;
        QString format;
        DraftPostEditorKind expected;
    } cases[] = {
        {"x post", {{"platform", "x"}}, "post", DraftPostEditorKind::xPost},
        {"x thread", {{"platform", "x"}}, "thread", DraftPostEditorKind::xPost},
        {"x reply", {{"platform", "x"}}, "reply", DraftPostEditorKind::body},
        {"hand quote post", {{"platform", "x"}, {"manualQuote", true}}, "post", DraftPostEditorKind::body},
        {"hand quote thread", {{"platform", "x"}, {"manualQuote", true}}, "thread", DraftPostEditorKind::xPost},
        {"empty image", {{"platform", "x"}, {"image", ""}}, "post", DraftPostEditorKind::body},
        {"posted", {{"platform", "x"}, {"schedule", QJsonObject{{"status", "posted"}}}}, "thread", DraftPostEditorKind::body},
        {"queued", {{"platform", "x"}, {"schedule", QJsonObject{{"status", "queued"}}}}, "thread", DraftPostEditorKind::xPost},
        {"instagram", {{"platform", "instagram"}}, "image", DraftPostEditorKind::caption},
        {"tiktok", {{"platform", "tiktok"}}, "video", DraftPostEditorKind::caption},
        {"linkedin", {{"platform", "linkedin"}}, "post", DraftPostEditorKind::body},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editors::draftPostEditor(WorkspaceRecord("draft", c.fields), c.format), c.expected) << c.name;

    // It takes a JSON true to lift the limit to 25000; the string “true” does not count and leaves
    // 280.
    EXPECT_EQ(editors::xOpeningLimit(WorkspaceRecord("draft", {{"longPost", true}})), 25000);
    EXPECT_EQ(editors::xOpeningLimit(WorkspaceRecord("draft", {{"longPost", "true"}})), 280);
    EXPECT_EQ(editors::bodyPlaceholder("Markdown"), "Write in Markdown…");
    EXPECT_EQ(editors::bodyPlaceholder("Caption"), "Write your post…");
}

TEST(DraftFields, OffersTheProjectsXArticles)
{
    // Records 2, 4, 5 and 6 each fail one condition: platform, project, reference, kind. Record 3
    // names no platform and is still offered, and with no title it is shown as “Untitled”.
    const QList<WorkspaceRecord> records{
        WorkspaceRecord("article", {{"id", "1"}, {"projectId", "p"}, {"platform", "x"}, {"referenceId", "PRO-001"}, {"title", "On X"}}),
        WorkspaceRecord("article", {{"id", "2"}, {"projectId", "p"}, {"platform", "linkedin"}, {"referenceId", "PRO-002"}}),
        WorkspaceRecord("article", {{"id", "3"}, {"projectId", "p"}, {"referenceId", "PRO-003"}}),
        WorkspaceRecord("article", {{"id", "4"}, {"projectId", "q"}, {"referenceId", "OTH-001"}}),
        WorkspaceRecord("article", {{"id", "5"}, {"projectId", "p"}}),
        WorkspaceRecord("draft", {{"id", "6"}, {"projectId", "p"}, {"referenceId", "PRO-004"}}),
    };
    const auto options = editors::xArticleOptions(records, "p");
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0], (editors::XArticleOption{"PRO-001", "On X"}));
    EXPECT_EQ(options[1].id, "PRO-003");
    EXPECT_EQ(options[1].title, "Untitled");
    EXPECT_TRUE(editors::xArticleOptions(records, "").isEmpty());
}

TEST(CaptionHashtags, TheEditorManagesTheTagsOfAnEmptyCaptionOnly)
{
    const QString words = QStringLiteral("Robots and open source tools for the future of work");
    const QStringList suggested = post_hashtags::suggestions(words, "instagram", "image");
    // Without tags here the comparisons below would hold even if nothing were suggested.
    ASSERT_FALSE(suggested.isEmpty());

    // The first keystroke into an empty caption hands the tags to the editor: they follow the words.
    editors::CaptionHashtags managed("instagram", "image");
    QString text = managed.writeCaption("", words);
    // Three states are told apart: true while the editor picks the tags, false once they are the
    // writer's, and no value while neither has been settled, as with the second object below.
    EXPECT_EQ(managed.managesSuggestions(), true);
    EXPECT_EQ(text, post_hashtags::join(words, suggested));
    EXPECT_EQ(editors::CaptionHashtags::caption(text), words);
    EXPECT_EQ(managed.hashtags(text), suggested.join(' '));
    text = managed.writeCaption(text, "Short");
    EXPECT_EQ(text, post_hashtags::join("Short", post_hashtags::suggestions("Short", "instagram", "image")));

    // A draft that already has words keeps its tags while the caption changes.
    editors::CaptionHashtags kept("instagram", "image");
    const QString stored = post_hashtags::join("Old words", {"#mine"});
    EXPECT_EQ(kept.writeCaption(stored, words), post_hashtags::join(words, {"#mine"}));
    EXPECT_FALSE(kept.managesSuggestions().has_value());

    // A block typed at the end of the caption replaces the tags, and they become the writer's.
    text = managed.writeCaption(text, "Words\n\n#one #two");
    EXPECT_EQ(text, post_hashtags::join("Words", {"#one", "#two"}));
    EXPECT_EQ(managed.managesSuggestions(), false);
    // Once the tags are the writer's, a new caption leaves them as they are, unlike the earlier
    // change to “Short”.
    EXPECT_EQ(managed.writeCaption(text, words), post_hashtags::join(words, {"#one", "#two"}));
}

TEST(CaptionHashtags, TheTagsFieldKeepsWhatIsTypedUntilAnOutsideChange)
{
    editors::CaptionHashtags rules("tiktok", "video");
    const QString before = post_hashtags::join("A caption", {"#old"});
    // Invalid words stay in the field but not in the stored text; a repeated tag is stored once.
    const QString typed = QStringLiteral("#travel, not a-tag #Travel #food");
    QString text = rules.writeHashtags(before, typed);
    EXPECT_EQ(rules.managesSuggestions(), false);
    // The stored text holds the parsed tags, while the field further down still gives back the
    // typed string, comma and repeat included.
    EXPECT_EQ(post_hashtags::split(text).hashtags, post_hashtags::parse(typed));
    EXPECT_EQ(editors::CaptionHashtags::caption(text), "A caption");
    EXPECT_EQ(rules.hashtags(text), typed);
    // A change that keeps the same tags keeps the typing; one that changes them shows the stored tags.
    rules.textReplaced(post_hashtags::join("Rewritten", post_hashtags::parse(typed)));
    EXPECT_EQ(rules.hashtags(text), typed);
    const QString rewritten = post_hashtags::join("Rewritten", {"#new"});
    rules.textReplaced(rewritten);
    EXPECT_EQ(rules.hashtags(rewritten), "#new");

    // Nothing to suggest for a caption too short: the tags stay; otherwise they are replaced.
    EXPECT_FALSE(editors::CaptionHashtags::canSuggest(post_hashtags::join("  ", {"#new"})));
    // The single word “Rewritten” gives nothing to suggest, so no text comes back and the caller
    // keeps the one it has.
    EXPECT_FALSE(rules.suggest(rewritten).has_value());
    const QString longer = post_hashtags::join("Notes on programming robots with open source parts", {"#new"});
    const std::optional<QString> suggested = rules.suggest(longer);
    ASSERT_TRUE(suggested.has_value());
    // Asking for suggestions hands the tags back to the editor, after typing had made them the
    // writer's.
    EXPECT_EQ(rules.managesSuggestions(), true);
    EXPECT_NE(post_hashtags::split(*suggested).hashtags, QStringList{"#new"});
}
