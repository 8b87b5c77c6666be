// Flattening Markdown for card previews, and the revision-request rules the reader views stand on.
#include "library/MarkdownPreview.h"
#include "library/RevisionRequests.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::library;

namespace {

// Leaves the style members out, so they keep PreviewRun's defaults; the expectations use such a
// run for unstyled text.
PreviewRun text(const char* t) { return PreviewRun{QString::fromUtf8(t)}; }
// The braces fill PreviewRun by position, so the flags must keep its member order. Two swapped
// bools would still compile: the linked word in the first case sets the last one, underline.
PreviewRun styled(const char* t, bool emphasis, bool strong, bool code, bool underline)
{
    return PreviewRun{QString::fromUtf8(t), emphasis, strong, code, underline};
}
// A break between blocks is a run of its own, while a hard break or the lines of a code block are
// newlines inside one run. The expected lists tell the two apart.
const PreviewRun lineBreak{QStringLiteral("\n")};

struct FlatCase {
    const char* name;
    const char* markdown;
    QList<PreviewRun> runs;
};

} // namespace

TEST(MarkdownPreview, FlattensBlocksIntoLinesWithInlineStylesOnly)
{
    // The comparison covers run boundaries as well as text, so neighbouring pieces of one style
    // have to come back joined: struck-out "gone" and the plain " here" are one run, not two.
    const FlatCase cases[] = {
        {"heading, linked word and a list",
         "# Title\n\nRead the [guide](https://example.com/g)\n\n- one\n- two\n",
         {text("Title"), lineBreak, text("Read the "), styled("guide", false, false, false, true), lineBreak, text("one"), lineBreak,
          text("two")}},
        {"emphasis, strong and code", "*it* **bold** `x()`",
         {styled("it", true, false, false, false), text(" "), styled("bold", false, true, false, false), text(" "),
          styled("x()", false, false, true, false)}},
        {"a soft break is a space, a hard break a new line", "one\ntwo  \nthree", {text("one two\nthree")}},
        {"a fenced code block keeps its lines", "```\nlet a\nlet b\n```\n\nafter",
         {styled("let a\nlet b", false, false, true, false), lineBreak, text("after")}},
        {"nested quote and ordered list", "> quoted\n\n1. first\n2. second", {text("quoted"), lineBreak, text("first"), lineBreak, text("second")}},
        {"strikethrough reads as its text", "~~gone~~ here", {text("gone here")}},
        {"raw HTML stays text, never markup", "<b>x</b> y", {text("<b>x</b> y")}},
        {"an empty document", "", {}},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A mismatch also prints the flattened text, which shows at a glance whether words or only
        // styles differ.
        EXPECT_EQ(flattenMarkdown(QString::fromUtf8(c.markdown)), c.runs) << plainText(flattenMarkdown(QString::fromUtf8(c.markdown))).toStdString();
    }
}

TEST(MarkdownPreview, OnlyLongDocumentsAreReadAsMarkdown)
{
    // The asterisks survive in the draft, whose content becomes one unstyled run; the article's
    // body loses them and gains the strong flag instead.
    const WorkspaceRecord draft(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("**as typed**")}});
    EXPECT_EQ(cardPreview(draft), QList<PreviewRun>{text("**as typed**")});
    const WorkspaceRecord article(QStringLiteral("article"), {{QStringLiteral("body"), QStringLiteral("**bold**")}});
    EXPECT_EQ(cardPreview(article), QList<PreviewRun>{styled("bold", false, true, false, false)});
    // The rendered document drops raw HTML.
    const QString html = documentHtml(QStringLiteral("Hi <script>alert(1)</script>\n\n<iframe src=x></iframe>"));
    // The needle stops before the closing bracket, so a tag that kept its attributes would be
    // caught too.
    EXPECT_FALSE(html.contains(QStringLiteral("<script"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<iframe"))) << html.toStdString();
}

TEST(RevisionRequestRules, StatesFollowTheItemAndTheAppliedIDs)
{
    // Four comments give three requests: the third has no text and is left out. The first has no
    // revisionRequestID, so it is listed as legacy-0 and counts as a saved note.
    const QJsonArray comments{QJsonObject{{"text", "old note"}, {"at", "2026-01-01T00:00:00.000Z"}},
                              QJsonObject{{"text", "tighten"}, {"revisionRequestID", "a"}},
                              QJsonObject{{"revisionRequestID", "no-text"}},
                              QJsonObject{{"text", "done"}, {"revisionRequestID", "b"}}};
    WorkspaceRecord post(QStringLiteral("draft"), {{"content", "Text"}, {"reviewComments", comments}, {"appliedRevisionCommentIDs", QJsonArray{"b"}}});
    using State = CompanionLibraryRevisionRequest::State;
    QList<CompanionLibraryRevisionRequest> requests = revisionRequests(post);
    // Ends the test on a wrong size, because the checks below index into the list.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].id, "legacy-0");
    EXPECT_EQ(requests[0].state, State::savedNote);
    EXPECT_EQ(requests[0].date, QStringLiteral("2026-01-01T00:00:00.000Z"));
    EXPECT_EQ(requests[1].state, State::pending);
    EXPECT_EQ(requests[2].state, State::actedOn);

    // The comments stay as they were. Request "a" goes from pending to waiting purely because the
    // queued post no longer takes revisions.
    post.fields.insert("schedule", QJsonObject{{"status", "queued"}});
    EXPECT_FALSE(acceptsRevisionComments(post));
    EXPECT_EQ(revisionRequests(post)[1].state, State::waitingForEditable);

    struct Case {
        const char* kind;
        QJsonObject fields;
        bool accepts;
    };
    // Text of nothing but white space refuses a comment just as a closed status does, while a
    // schedule that is merely "ready" leaves the draft open. The synced newsletter is accepted
    // without any text field.
    const Case cases[] = {
        {"idea", {{"status", "draft"}, {"text", "x"}}, true},
        {"idea", {{"status", "picked"}, {"text", "x"}}, false},
        {"idea", {{"status", "draft"}, {"text", "  \n"}}, false},
        {"draft", {{"content", "x"}, {"schedule", QJsonObject{{"status", "ready"}}}}, true},
        {"draft", {{"content", " "}}, false},
        {"newsletter", {{"state", "synced"}}, true},
        {"script", {{"state", "published"}}, false},
        {"source", {{"text", "x"}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(acceptsRevisionComments(WorkspaceRecord(QString::fromUtf8(c.kind), c.fields)), c.accepts) << c.kind;

    // The limit is inclusive: 4000 characters pass and 4001 do not.
    EXPECT_TRUE(sendableRevisionRequest(QString(4000, QLatin1Char('a'))));
    EXPECT_FALSE(sendableRevisionRequest(QString(4001, QLatin1Char('a'))));
    // White space around the text counts toward the limit as typed.
    EXPECT_FALSE(sendableRevisionRequest(QStringLiteral(" ") + QString(4000, QLatin1Char('a'))));
    EXPECT_FALSE(sendableRevisionRequest(QStringLiteral("   \n ")));
}
