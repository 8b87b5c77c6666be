/*
 * Checks that a Reddit post link is built only from a permalink that is a path on the site, by
 * running a table of JSON values through postLink.
 */
#include "social/reddit/RedditClient.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(RedditPostLink, OnlyAPermalinkPathMakesALink)
{
    const struct {
        const char* name;
        QJsonValue permalink;
        QString link;
    } cases[]{
        {"a permalink", "/r/writing/comments/abc/my_post/", "https://www.reddit.com/r/writing/comments/abc/my_post/"},
        {"no permalink", QJsonValue(QJsonValue::Undefined), ""},
        {"null", QJsonValue(QJsonValue::Null), ""},
        {"a number", 42, ""},
        {"empty text", "", ""},
        {"a path without its slash", "r/writing", ""},
        {"another host", "//evil.example/r/x", ""},
        {"a whole address", "https://evil.example/r/x", ""},
        {"an at sign", "@evil.example/r/x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(social::RedditClient::postLink(c.permalink), c.link) << c.name;
}
