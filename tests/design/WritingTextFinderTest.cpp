/*
 * Checks text search on plain strings, with no widget: matches() gives start and length pairs,
 * step() picks the index of the next pair from a text offset, and status() words the position for
 * display.
 */
#include "design/writing/WritingTextFinder.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(WritingTextFinder, FindsEveryOccurrenceIgnoringCase)
{
    const auto found = WritingTextFinder::matches("Draft, draft, DRAFT and drafting", "draft");
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found[0], (WritingTextMatch{0, 5}));
    // "drafting" starts at 24, and the match covers only its first five letters.
    EXPECT_EQ(found[3], (WritingTextMatch{24, 5}));
    EXPECT_TRUE(WritingTextFinder::matches("text", "").isEmpty());
    // Occurrences do not overlap.
    EXPECT_EQ(WritingTextFinder::matches("aaaa", "aa").size(), 2);
}

TEST(WritingTextFinder, StepsForwardAndBackwardWithWrapAround)
{
    const auto found = WritingTextFinder::matches("one two one two one", "one"); // 0, 8, 16
    EXPECT_EQ(WritingTextFinder::step(found, 0, false), 1);
    // The last argument lets a match starting exactly at the offset count; without it, the search
    // from 0 moves on to 8.
    EXPECT_EQ(WritingTextFinder::step(found, 0, false, true), 0);
    EXPECT_EQ(WritingTextFinder::step(found, 16, false), 0);
    EXPECT_EQ(WritingTextFinder::step(found, 8, true), 0);
    EXPECT_EQ(WritingTextFinder::step(found, 0, true), 2);
    EXPECT_FALSE(WritingTextFinder::step({}, 0, false));

    EXPECT_EQ(WritingTextFinder::status(found, 1, false), "2 of 3");
    EXPECT_EQ(WritingTextFinder::status({}, std::nullopt, false), "Not found");
    EXPECT_EQ(WritingTextFinder::status({}, std::nullopt, true), "");
}
