/*
 * Checks the hashtag functions on plain strings: splitting a trailing tag line off a caption,
 * parsing and joining tags, and suggesting topic tags for a platform. Results are compared
 * exactly, so the order and letter case of tags matter.
 */
#include "writing/PostHashtags.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(PostHashtags, SplitFindsOnlyATrailingLineOfTags)
{
    // One comma or ordinary word on the last line is enough to leave the text whole, with no tags
    // taken from it.
    const struct {
        QString text;
        QString caption;
        QStringList tags;
    } cases[] = {
        {"Caption\n\n#a #b  \n\n", "Caption", {"#a", "#b"}},
        {"#a", "", {"#a"}},
        {"Caption\n#a\t#B", "Caption", {"#a", "#B"}},
        {"Caption\n\n#a, #b", "Caption\n\n#a, #b", {}},
        {"Caption\nsee #a", "Caption\nsee #a", {}},
        {"No tags at all", "No tags at all", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(post_hashtags::split(c.text), (post_hashtags::Split{c.caption, c.tags})) << c.text.toStdString();
}

TEST(PostHashtags, ParseAndJoin)
{
    // The comma is not part of #AI, while "ai" and "##x" add nothing to the list.
    EXPECT_EQ(post_hashtags::parse("#AI, ai ##x #ok_1 #é"), (QStringList{"#AI", "#ok_1", "#é"}));
    EXPECT_EQ(post_hashtags::join("", {"#a", "#b"}), "#a #b");
    // Without tags the caption comes back untouched, trailing space included.
    EXPECT_EQ(post_hashtags::join("Caption ", {}), "Caption ");
    EXPECT_EQ(post_hashtags::join("Caption", {"#a"}), "Caption\n\n#a");
}

TEST(PostHashtags, SuggestsTopicTagsThatFitThePlatform)
{
    // A caption that already has a hashtag gets no suggestions. The #section in a link doesn't
    // count as one, and words inside a link don't suggest topics.
    const struct {
        QString caption;
        QString platform;
        QString format;
        QStringList tags;
    } cases[] = {
        {"Why open source and coding matter to the future-of-work", "linkedin", "post", {"#FutureOfWork", "#OpenSource"}},
        {"We talk about open source and coding today", "linkedin", "post", {"#OpenSource", "#SoftwareDevelopment"}},
        {"Robots and AI", "instagram", "post", {"#AI", "#Robotics"}},
        {"Robots AI", "instagram", "post", {}},
        {"Robots and AI", "x", "post", {}},
        {"Robots and AI", "reddit", "post", {}},
        {"Robots and #AI today", "tiktok", "post", {}},
        {"Robots and AI https://example.com/#section", "tiktok", "post", {"#AI", "#Robotics"}},
        {"See https://ai.example/robots for more", "instagram", "post", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(post_hashtags::suggestions(c.caption, c.platform, c.format), c.tags) << c.caption.toStdString();

    // The whole caption with its tags must fit the platform's length.
    const QString words = "robots and ai ";
    // The phrase has 14 characters, so 285 repeats make 3,990 and ten x's fill up to 4,000.
    QString full = words.repeated(4000 / words.size());
    full += QString(4000 - full.size(), 'x');
    EXPECT_TRUE(post_hashtags::suggestions(full, "tiktok", "image").isEmpty());
    const QString nearly = full.left(3990);
    // A blank line and #AI bring 3,990 to 3,995; " #Robotics" would make 4,005, so only the first
    // tag fits.
    EXPECT_EQ(post_hashtags::suggestions(nearly, "tiktok", "image"), QStringList{"#AI"});
    EXPECT_TRUE(post_hashtags::suggestions(nearly, "tiktok", "video").isEmpty());
}
