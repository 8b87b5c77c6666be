/*
 * Runs rewriting and its undo on ideas, posts, threads and long-form drafts, with a model that
 * gives prepared answers. A test stores a record, queues an answer, calls `revise` with notes,
 * then checks the request, the returned record and what is stored. Undo works from the earlier
 * wording kept in the record. Saves made through `duringCall` land while the model is writing:
 * ideas and posts are checked against the stored record, while long-form text is merged with it
 * where the edits don't overlap.
 */
#include "writing/Rewrite.h"

#include "model/XThreadText.h"
#include "support/WorkspaceFixture.h"
#include "support/RecordingWritingModel.h"

#include <QJsonArray>

using namespace quillmere;
using namespace quillmere::writing;

namespace {

// Joins a thread's posts into the single `content` string that is stored. The model sees and
// returns them as a `posts` array instead.
const QString sep = XThreadText::separator;

class RewriteTest : public test::WorkspaceFixture {
protected:
    WorkspaceRecord revise(const WorkspaceRecord& record, const QString& notes = "Tighter",
                           const QStringList& comments = {}, bool fromAgent = false)
    {
        ContentStudio studio(*workspace, fromAgent, backEnd.model());
        return test::await(rewrite(studio, record, notes, comments));
    }
    QString failure(const WorkspaceRecord& record, const QString& notes = "Tighter", const QStringList& comments = {})
    {
        return test::errorOf([&] { revise(record, notes, comments); });
    }
    // Returns its record directly, with nothing to await, because the earlier wording is already
    // in the record.
    WorkspaceRecord undo(const WorkspaceRecord& record)
    {
        ContentStudio studio(*workspace, false, backEnd.model());
        return undoRewrite(studio, record);
    }
    // Sets the title itself, replacing one passed in `fields`.
    WorkspaceRecord post(QJsonObject fields)
    {
        fields.insert("title", "Post");
        return add("draft", fields);
    }
    test::RecordingWritingModel backEnd;
};

} // namespace

TEST_F(RewriteTest, IdeasAndPostsKeepTheirEarlierWordingForUndo)
{
    // `this->` is needed because the new variable already hides the fixture's `idea` method inside
    // its own initialiser.
    const WorkspaceRecord idea = this->idea(QString(1'000, 'i'));
    // Three things are tried at once: the text is trimmed, the 250-character reply is cut to 200,
    // and an image prompt is dropped because an idea has no use for it.
    backEnd.answer({{"text", " Sharper idea "}, {"reply", QString(250, 'r')}, {"imagePrompt", "ignored"}});
    // 4,000 characters is the longest note accepted; the next test sends 4,001.
    const WorkspaceRecord revised = revise(idea, QString(4'000, 'n'));
    const auto& call = backEnd.calls().first();
    EXPECT_TRUE(call.instructions.startsWith("Refine this post idea following"));
    EXPECT_TRUE(call.instructions.contains("Keep the result within 1000 characters.\nKeep the existing structure"));
    EXPECT_EQ(call.context.value("notes"), QString(4'000, 'n'));
    EXPECT_EQ(call.context.value("record").toObject().value("text"), QString(1'000, 'i'));
    EXPECT_FALSE(call.context.value("record").toObject().contains("posts"));
    EXPECT_EQ(revised["text"], "Sharper idea");
    EXPECT_EQ(revised["previousText"], QString(1'000, 'i'));
    EXPECT_EQ(revised["notesReply"], QString(200, 'r'));
    EXPECT_FALSE(revised.fields.contains("imagePrompt"));

    // Undo swaps the current and the earlier wording, so a second undo brings the revision back.
    const WorkspaceRecord back = undo(revised);
    EXPECT_EQ(back["text"], QString(1'000, 'i'));
    EXPECT_EQ(back["previousText"], "Sharper idea");
    EXPECT_EQ(back["notesReply"], "Restored the earlier wording.");
    EXPECT_EQ(undo(back)["text"], "Sharper idea");

    backEnd.answer({{"text", "Short"}});
    // The length limit follows the idea but has a floor: 1,000 characters of text allowed 1,000
    // above, while these four still allow 360.
    revise(this->idea("Tiny"));
    EXPECT_TRUE(backEnd.calls().last().instructions.contains("within 360 characters"));
}

TEST_F(RewriteTest, RefusesBeforeAskingTheModel)
{
    const QString notEditable = "Choose an editable idea or post and enter revision notes.";
    const WorkspaceRecord x = post({{"platform", "x"}, {"content", "Words"}});
    EXPECT_EQ(failure(x, QString(4'001, 'n')), notEditable);
    EXPECT_EQ(failure(x, " \n "), notEditable);
    // A post already sent can't be revised, even though its notes are valid.
    EXPECT_EQ(failure(put("draft", {{"title", "P"}, {"content", "Sent"}, {"schedule", QJsonObject{{"status", "posted"}}}})),
              notEditable);
    // Long-form drafts are refused with their own message, not the one for ideas and posts.
    EXPECT_EQ(failure(put("newsletter", {{"title", "N"}, {"state", "published"}})),
              "Choose an editable draft and describe what you want written or changed.");
    EXPECT_EQ(test::errorOf([&] { undo(x); }), "There is no editable earlier version.");
    // Covers the refusals above together: none of them may cost a model call.
    EXPECT_TRUE(backEnd.calls().isEmpty());
}

TEST_F(RewriteTest, ThreadsKeepTheirRepliesAndArticles)
{
    // A follow-up of two posts that comes back with three is stored as a thread. For such records
    // `posts` is what counts and the answer's `text` is ignored.
    const WorkspaceRecord followup = post({{"platform", "x"}, {"format", "followup"}, {"content", QString("One" + sep + "Two")}});
    backEnd.answer({{"posts", QJsonArray{"One", "Two", "Three"}}, {"text", "ignored"}});
    const WorkspaceRecord thread = revise(followup);
    EXPECT_EQ(backEnd.calls().first().context.value("record").toObject().value("posts"), (QJsonArray{"One", "Two"}));
    EXPECT_TRUE(backEnd.calls().first().instructions.contains("Return a posts array"));
    EXPECT_EQ(thread["format"], "thread");
    EXPECT_EQ(thread["content"], "One" + sep + "Two" + sep + "Three");

    // The article marker belongs to the second of three posts.
    const QString articled = "Open" + sep + "Read it\n[[X article: ART-001]]" + sep + "Last";
    const WorkspaceRecord withArticle = post({{"platform", "x"}, {"format", "thread"}, {"content", articled}});
    // In turn: replies dropped, the marker moved to another post, and a last post of 281
    // characters, one over X's 280. Moving the marker counts as losing it, although it is still
    // somewhere in the answer.
    const struct {
        QJsonArray posts;
        QString error;
    } cases[] = {
        {{"Open"}, "Keep the existing follow-up replies separate. Remove a reply in the editor if you no longer want it."},
        {{"Open", "Read it", "Last\n[[X article: ART-001]]"},
         "The revision lost a linked X article. Your original thread is still saved."},
        {{"Open", "Read it\n[[X article: ART-001]]", QString(281, 'l')},
         "A revised thread segment exceeds the platform limit."},
    };
    for (const auto& c : cases) {
        backEnd.answer({{"posts", c.posts}});
        EXPECT_EQ(failure(withArticle), c.error);
    }
    // Checked after the loop, so it shows that none of the refused answers reached the stored
    // thread.
    EXPECT_EQ(stored(withArticle.id())["content"], articled);

    // An ordinary post's answer with only posts has no text.
    backEnd.answer({{"posts", QJsonArray{"A"}}});
    EXPECT_EQ(failure(post({{"platform", "x"}, {"content", "Single"}})), "Enter revised text.");
}

TEST_F(RewriteTest, ImageDirectionChangeMarksTheImage)
{
    // The post already has an image made from the old prompt. Changing the prompt doesn't replace
    // that image, so the record must tell the writer that the two no longer match.
    const WorkspaceRecord image = post({{"platform", "x"}, {"format", "image"}, {"content", "Pic"},
                                        {"imagePrompt", "Old"}, {"image", QJsonObject{{"file", "a.png"}}}});
    backEnd.answer({{"text", "Pic 2"}, {"imagePrompt", "New"}});
    const WorkspaceRecord revised = revise(image);
    EXPECT_EQ(revised["imagePrompt"], "New");
    EXPECT_EQ(revised["mediaError"], "Image direction changed. Generate a new image to replace the current one.");
    // The answer had no reply, and for a post the note stays empty. A newsletter gets a standard
    // sentence in the same case, as the merge test shows.
    EXPECT_EQ(revised["notesReply"], "");
}

TEST_F(RewriteTest, UndoSetsLongPostFromTheOpeningWeight)
{
    const QString heavy = QString(141, QChar(0x4E2D)); // 141 wide characters weigh 282
    // The first three cases start with the wrong flag, so undo has to change it. On X, 282 is over
    // 280 and needs a long post, while 280 plain letters just fit. The 400 letters on LinkedIn
    // need no flag, since it concerns X alone.
    const struct {
        QString platform;
        QString format;
        QString earlier;
        bool before;
        bool after;
    } cases[] = {
        {"x", "post", heavy, false, true},
        {"x", "post", QString(280, 'a'), true, false},
        {"linkedin", "post", QString(400, 'a'), true, false},
        // Threads keep the flag they were written with.
        {"x", "thread", "A" + sep + "B" + sep + "C", true, true},
        {"x", "followup", heavy + sep + "B", false, false},
    };
    for (const auto& c : cases) {
        const WorkspaceRecord draft = post({{"platform", c.platform}, {"format", c.format}, {"content", "Now"},
                                            {"previousContent", c.earlier}, {"longPost", c.before}});
        const WorkspaceRecord restored = undo(draft);
        EXPECT_EQ(restored["content"], c.earlier);
        // A flag missing from the record reads as false here, the same as one stored as false.
        EXPECT_EQ(restored.fields.value("longPost").toBool(), c.after) << c.platform.toStdString();
    }
}

TEST_F(RewriteTest, ChangesWhileTheModelWritesAreRespected)
{
    // A scheduled draft removed meanwhile.
    const WorkspaceRecord scheduled = post({{"platform", "x"}, {"content", "Queued"},
                                            {"schedule", QJsonObject{{"status", "queued"}, {"slotAt", ""}}}});
    // Trashes the draft once the request is already out, so the checks made at the start have
    // passed and only the one made on storing can notice.
    backEnd.state->duringCall = [&] { workspace->trashLibraryItem(stored(scheduled.id())); };
    backEnd.answer({{"text", "Changed"}});
    EXPECT_EQ(failure(scheduled), "This draft was removed. Reopen Schedule to continue.");
    // Cleared so that the revisions further down don't run it again.
    backEnd.state->duringCall = {};
    // The removed draft's copy is given an earlier wording, so that undo has something to restore
    // and is refused for the removal instead.
    WorkspaceRecord heldCopy = scheduled;
    heldCopy.fields.insert("previousContent", "Earlier");
    EXPECT_EQ(test::errorOf([&] { undo(heldCopy); }), "This draft was removed. Reopen Schedule to continue.");

    // Revision comments must still be pending when the answer is stored.
    const WorkspaceRecord commented = post({{"platform", "x"}, {"content", "Words"},
                                            {"reviewComments", QJsonArray{QJsonObject{{"text", "Shorter"}, {"revisionRequestID", "r1"}},
                                                                          QJsonObject{{"text", "Done"}, {"revisionRequestID", "r0"}}}},
                                            {"appliedRevisionCommentIDs", QJsonArray{"r0"}}});
    backEnd.answer({{"text", "W"}});
    EXPECT_EQ(failure(commented, "Shorter", {"r0"}), "This draft changed while the agent was revising it.");
    backEnd.answer({{"text", "W"}});
    // Storing the answer marks r1 as applied by adding it after r0. The record passed is the one
    // from before the refusal, so that refusal can't have saved anything.
    EXPECT_EQ(revise(commented, "Shorter", {"r1"}).fields.value("appliedRevisionCommentIDs"), (QJsonArray{"r0", "r1"}));

    // A stale copy loses to the stored one.
    const WorkspaceRecord stale = post({{"platform", "x"}, {"content", "Words"}, {"previousContent", "Old"}});
    // Even a save that changes no field makes a copy held from before it out of date.
    workspace->withChanges([&] { workspace->save(stored(stale.id())); });
    EXPECT_EQ(test::errorOf([&] { undo(stale); }),
              "This item changed in another window or agent. Reopen the latest version before saving.");
}

TEST_F(RewriteTest, LongFormMergesTheWritersEditsMadeMeanwhile)
{
    const QString body = "Intro\n\nMiddle\n\nEnd";
    const WorkspaceRecord letter = add("newsletter", {{"title", "Letter"}, {"body", body}});
    // The writer changes the last paragraph while the model, working from the body it was sent,
    // changes the first. Both edits start from the same text and touch different paragraphs, so
    // both are kept.
    backEnd.state->duringCall = [&] {
        WorkspaceRecord edited = stored(letter.id());
        edited.fields.insert("body", "Intro\n\nMiddle\n\nEnd, edited");
        workspace->withChanges([&] { workspace->save(edited); });
    };
    backEnd.answer({{"body", "Better intro\n\nMiddle\n\nEnd"}, {"title", "New title"}});
    const WorkspaceRecord merged = revise(letter, "Punchier start");
    EXPECT_TRUE(backEnd.calls().first().instructions.startsWith("Write or revise a Substack newsletter following"));
    EXPECT_EQ(backEnd.calls().first().context.value("record"), (QJsonObject{{"title", "Letter"}, {"body", body}}));
    EXPECT_EQ(merged["body"], "Better intro\n\nMiddle\n\nEnd, edited");
    // The writer left the title alone, so the model's new one is taken without a conflict.
    EXPECT_EQ(merged["title"], "New title");
    EXPECT_EQ(merged["notesReply"], "Updated the draft.");

    // The same lines edited on both sides: nothing is stored.
    const WorkspaceRecord script = add("script", {{"title", "Talk"}, {"body", "Line"}});
    // Replaces the earlier hook. The script has a single line, so the two edits must collide.
    backEnd.state->duringCall = [&] {
        WorkspaceRecord edited = stored(script.id());
        edited.fields.insert("body", "Writer's line");
        workspace->withChanges([&] { workspace->save(edited); });
    };
    backEnd.answer({{"body", "Model's line"}});
    EXPECT_EQ(failure(script), "This draft changed while the agent was writing. Your edits and request are preserved.");
    EXPECT_EQ(stored(script.id())["body"], "Writer's line");
    // Cleared so that the last request is judged on its answer and not on another conflict.
    backEnd.state->duringCall = {};

    backEnd.answer({{"body", "Fine"}, {"title", QString(301, 't')}});
    // Starts from the stored script, because the copy in `script` is behind the writer's save. The
    // title of 301 characters refuses the whole answer, although its body is fine.
    EXPECT_EQ(failure(stored(script.id())), "The writing response contains invalid text.");
}
