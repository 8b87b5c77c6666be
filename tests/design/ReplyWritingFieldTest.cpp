// Keys and clicks go to the control under test through QTest: its own handling of them is the point.
#include "design/controls/StudioSymbolButton.h"
#include "design/writing/ReplyWritingField.h"
#include "design/writing/WritingTextView.h"
#include "design/writing/WritingFindBar.h"

#include "support/TestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;

TEST(ReplyWritingField, FindButtonOpensTheFindBarOnEveryPress)
{
    ReplyWritingField field("Opening post", "x.postText.0", new QLabel("0/280"));
    field.resize(420, field.sizeHint().height());
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    // The title is given with a capital and has to appear in lower case inside the phrase.
    EXPECT_EQ(field.findButton()->toolTip(), "Find in opening post");
    EXPECT_EQ(field.findButton()->accessibleName(), "Find in opening post");
    EXPECT_EQ(field.textView()->objectName(), "x.postText.0");

    field.findButton()->click();
    // The request is a count, not a flag: it goes from 1 to 2, so a second press differs from the
    // first even though the bar was closed in between.
    EXPECT_EQ(field.findRequest(), 1);
    // The bar is given time to appear; it need not be visible by the time click() returns.
    ASSERT_TRUE(test::waitUntil([&] { return field.textView()->findBar()->isVisible(); }));
    field.textView()->findBar()->close();
    field.findButton()->click();
    EXPECT_EQ(field.findRequest(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return field.textView()->findBar()->isVisible(); }));
}

TEST(ReplyWritingField, TextAreaIsAtLeast41HighAndGrowsWithLines)
{
    ReplyWritingField field("Follow-up reply 1", "x.postText.1", new QLabel("0/280"));
    field.resize(420, 200);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    // Both heights are asked for at the same width, 400, so only the text, three lines against
    // none, can account for the difference.
    const int empty = field.textView()->heightForWidth(400);
    EXPECT_GE(empty, 41);
    field.setText("one\ntwo\nthree");
    EXPECT_GT(field.textView()->heightForWidth(400), empty);
}
