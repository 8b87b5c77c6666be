/*
 * Checks the rules for editing a post, a follow-up pair or a thread that is stored as one text
 * with a format name. The model's functions take a draft, split its text into parts and return a
 * new draft, leaving the one passed in as it was. An edit that cannot apply gives no draft, so the
 * tests check for a value where that matters. Linked articles live in the text as a marker line,
 * which the editing fields hide.
 */
#include "design/writing/StudioXPostEditorModel.h"

#include "model/XThreadText.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::StudioXPostEditorModel;

namespace {

const QString sep = XThreadText::separator;

QString thread(const QStringList& parts) { return parts.join(sep); }

} // namespace

TEST(StudioXPostEditorModel, ThreadWithoutMarkersIsRewrittenWithSeparatorsOnFirstEdit)
{
    // The text holds no separators, so the blank lines divide it into three parts. Editing one
    // part writes the whole thread back with separators.
    const Draft draft{"First.\n\nSecond.\n\nThird.", "thread"};
    EXPECT_EQ(parts(draft).size(), 3);
    EXPECT_EQ(fieldText(draft, 1), "Second.");
    const auto edited = editField(draft, 1, "Second, edited.");
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->text, thread({"First.", "Second, edited.", "Third."}));
    EXPECT_EQ(edited->format, "thread");
    // Parts are numbered from 0, so 3 is past the end. Editing there gives nothing, while reading
    // there gives an empty text.
    EXPECT_FALSE(editField(draft, 3, "nowhere"));
    EXPECT_EQ(fieldText(draft, 7), "");
}

TEST(StudioXPostEditorModel, EditingAReplyKeepsItsLinkedArticle)
{
    const Draft draft{thread({"Opening", "Read more\n[[X article: PRA-001]]"}), "followup"};
    EXPECT_EQ(fieldText(draft, 1), "Read more");
    // The field showed only the copy, so the edit has to put the marker line back after the new
    // words.
    const auto edited = editField(draft, 1, "Read the full piece");
    ASSERT_TRUE(edited);
    EXPECT_EQ(parts(*edited)[1], "Read the full piece\n[[X article: PRA-001]]");
    // The counter weighs the whole part: copy, a line feed and one 23-character link.
    EXPECT_EQ(counterText(parts(*edited)[1], 280), QString("%1/280").arg(19 + 1 + 23));
}

TEST(StudioXPostEditorModel, SinglePostStoresWhatIsTypedWithoutTheMarker)
{
    // In a single post the marker is hidden from the field too, but here an edit does not put it
    // back, unlike in a reply.
    const Draft draft{"Hello\n[[X article: PRA-001]]", "post"};
    EXPECT_EQ(parts(draft), QStringList{draft.text});
    EXPECT_EQ(fieldText(draft, 0), "Hello");
    EXPECT_EQ(editField(draft, 0, "Hello there")->text, "Hello there");
}

TEST(StudioXPostEditorModel, FormatChangesKeepTheText)
{
    struct Case { Draft from; QString to; Draft expected; };
    // Growing pads with empty parts, up to two for a follow-up and three for a thread. Shrinking
    // joins the surplus with line feeds, so "a", "b", "c", "d" becomes "a" and "b\nc\nd". Blank
    // space around a single post is trimmed on the way to a thread.
    const Case cases[] = {
        {{"\n  Just one post \n\n", "post"}, "thread", {thread({"Just one post", "", ""}), "thread"}},
        {{"Just one post", "post"}, "followup", {thread({"Just one post", ""}), "followup"}},
        {{thread({"a", "b", "c", "d"}), "thread"}, "followup", {thread({"a", "b\nc\nd"}), "followup"}},
        {{thread({"a", "b"}), "followup"}, "post", {"a\nb", "post"}},
        {{thread({"a", "b"}), "followup"}, "thread", {thread({"a", "b", ""}), "thread"}},
    };
    for (const auto& c : cases) {
        const auto changed = changeFormat(c.from, c.to);
        ASSERT_TRUE(changed) << c.to.toStdString();
        EXPECT_EQ(*changed, c.expected) << c.from.text.toStdString() << " -> " << c.to.toStdString();
    }
    // Asking for the format the draft already has is no change and gives no draft.
    EXPECT_FALSE(changeFormat({"same", "post"}, "post"));
}

TEST(StudioXPostEditorModel, LinkedArticlesLimitTheFormats)
{
    const Draft plain{thread({"a", "b", "c"}), "thread"};
    for (const char* f : {"post", "followup", "thread"})
        EXPECT_TRUE(formatEnabled(plain, f));
    // With a link in the middle of three parts, the formats that would have to merge parts are
    // refused and only the thread remains.
    const Draft linked{thread({"a", "b\n[[X article: PRA-001]]", "c"}), "thread"};
    EXPECT_FALSE(formatEnabled(linked, "post"));
    EXPECT_FALSE(formatEnabled(linked, "followup"));
    EXPECT_TRUE(formatEnabled(linked, "thread"));
    const Draft linkedPair{thread({"a", "b\n[[X article: PRA-001]]"}), "followup"};
    EXPECT_TRUE(formatEnabled(linkedPair, "followup"));
}

TEST(StudioXPostEditorModel, AddingAndRemovingRepliesSetsTheFormat)
{
    const Draft single{"Opening", "post"};
    ASSERT_TRUE(canAddReply(single));
    // The format follows the number of parts: one is a post, two a follow-up and three a thread.
    // Removing parts walks the same steps back, down to plain text without a separator.
    const Draft pair = addReply(single);
    EXPECT_EQ(pair, (Draft{thread({"Opening", ""}), "followup"}));
    EXPECT_FALSE(canAddReply(pair)); // the new reply is still empty
    EXPECT_FALSE(canAddReply({"  \n", "post"}));

    const Draft three = addReply({thread({"a", "b"}), "followup"});
    EXPECT_EQ(three.format, "thread");
    EXPECT_EQ(removePart(three, 2)->format, "followup");
    EXPECT_EQ(*removePart(pair, 1), (Draft{"Opening", "post"}));
    EXPECT_FALSE(removePart(pair, 5));

    QStringList full;
    // Every part has text, so at the limit it is the count alone that refuses another reply. One
    // fewer and it is allowed again.
    for (int i = 0; i < XThreadText::limit; ++i)
        full << QString("post %1").arg(i);
    EXPECT_FALSE(canAddReply({thread(full), "thread"}));
    full.removeLast();
    EXPECT_TRUE(canAddReply({thread(full), "thread"}));
}

TEST(StudioXPostEditorModel, ArticleMenuLinksAndUnlinks)
{
    const QList<XArticleChoice> articles{{"PRA-001", "Long read"}, {"PRA-002", "Second"}};
    const Draft draft{thread({"a", "b"}), "followup"};
    // The opening post never offers the menu. A reply offers it when there are articles to choose
    // from or when it already has a link, which must stay removable even with an empty list.
    EXPECT_FALSE(showsArticleMenu(draft, 0, articles));
    EXPECT_TRUE(showsArticleMenu(draft, 1, articles));
    EXPECT_FALSE(showsArticleMenu(draft, 1, {}));
    EXPECT_EQ(articleMenuTitle(draft, 1, articles), "Link X article");
    EXPECT_EQ(articleItemTitle(articles[0]), "Long read · PRA-001");

    const auto linked = setArticle(draft, QString("PRA-001"), 1);
    ASSERT_TRUE(linked);
    EXPECT_EQ(parts(*linked)[1], "b\n[[X article: PRA-001]]");
    EXPECT_EQ(articleMenuTitle(*linked, 1, articles), "Long read");
    EXPECT_TRUE(showsArticleMenu(*linked, 1, {}));
    // With no article to look the title up in, the menu falls back to the identifier.
    EXPECT_EQ(articleMenuTitle(*linked, 1, {}), "PRA-001");

    // Unlinking removes the marker together with the line feed before it, leaving just "b".
    const auto unlinked = setArticle(*linked, std::nullopt, 1);
    EXPECT_EQ(parts(*unlinked)[1], "b");
    EXPECT_FALSE(setArticle(draft, QString("PRA-001"), 2));
}

TEST(StudioXPostEditorModel, CounterTurnsOverLimitAboveTheLimit)
{
    const QString exact(280, QLatin1Char('a'));
    EXPECT_EQ(counterText(exact, 280), "280/280");
    // Exactly 280 is within the limit; 281 is over.
    EXPECT_FALSE(overLimit(exact, 280));
    EXPECT_TRUE(overLimit(exact + "b", 280));
    // Only the opening post uses the limit passed in. A reply stays at 280 even when that limit is
    // 25000.
    EXPECT_EQ(fieldLimit(0, 25000), 25000);
    EXPECT_EQ(fieldLimit(3, 25000), 280);
    EXPECT_EQ(fieldTitle(0), "Opening post");
    EXPECT_EQ(fieldTitle(1), "Follow-up reply 1");
    EXPECT_EQ(fieldIdentifier(2), "x.postText.2");
}
