// The revision run an editor starts, over a real workspace with a scripted writing back end
// writing through the cloud providers.
#include "library/RevisionRuns.h"

#include "companion/CompanionStatus.h"
#include "support/WorkspaceFixture.h"
#include "support/RecordingWritingModel.h"

#include <QJsonArray>

using namespace quillmere;

namespace {

// Builds a comment that counts as a revision request: the revisionRequestID is what sets it apart
// from a plain note, and the same ID is later listed in appliedRevisionCommentIDs.
QJsonObject request(const QString& id, const QString& text)
{
    return {{"text", text}, {"revisionRequestID", id}};
}

class RevisionRuns : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        test::WorkspaceFixture::SetUp();
        // run() passes no connection of its own, so the choice has to be in the workspace before a
        // test starts a pass.
        workspace->set(QStringLiteral("writingConnection"), QStringLiteral("api"));
    }
    void run()
    {
        // Copied on each run, so an answer or failure must be scripted before run() is called. The
        // copy shares its call log with backEnd, which is where the tests count calls.
        const test::RecordingWritingModel model = backEnd;
        test::await(library::runDraftRevisionComments(*workspace, status, [model] { return model.model(); }));
    }
    test::RecordingWritingModel backEnd;
    companion::CompanionStatus status;
};

} // namespace

TEST_F(RevisionRuns, ThePendingRequestsAreCarriedOutTogetherAndRecorded)
{
    const WorkspaceRecord post = put("draft", {{"title", "P"}, {"platform", "x"}, {"content", "Words"},
        {"reviewComments", QJsonArray{request("r1", "Shorter"), QJsonObject{{"text", "A plain note"}}, request("r2", "Warmer")}}},
        projectID);
    // Not editable: its request waits.
    const WorkspaceRecord queued = put("draft", {{"title", "Q"}, {"platform", "x"}, {"content", "Queued"},
        {"schedule", QJsonObject{{"status", "queued"}, {"slotAt", ""}}}, {"reviewComments", QJsonArray{request("q1", "Later")}}},
        projectID);
    // The phone's choice of writer is left to the five-minute run, which can resolve it.
    QJsonObject chosen = request("c1", "Funnier");
    chosen.insert("writingProvider", "openai");
    const WorkspaceRecord fromPhone = put("draft", {{"title", "C"}, {"platform", "x"}, {"content", "Phone"},
        {"reviewComments", QJsonArray{chosen}}}, projectID);
    backEnd.answer({{"text", "Short and warm"}});
    run();
    // Three drafts hold four requests, yet one call is made: r1 and r2 share it, while q1 and c1
    // cause none.
    ASSERT_EQ(backEnd.calls().size(), 1);
    // Texts are joined in comment order with a blank line between; the plain note between them has
    // no request ID and is left out.
    EXPECT_EQ(backEnd.calls()[0].context.value("notes"), "Shorter\n\nWarmer");
    EXPECT_EQ(stored(post.id())["content"], "Short and warm");
    EXPECT_EQ(stored(post.id()).fields.value("appliedRevisionCommentIDs"), (QJsonArray{"r1", "r2"}));
    EXPECT_FALSE(stored(queued.id()).fields.contains("appliedRevisionCommentIDs"));
    EXPECT_FALSE(stored(fromPhone.id()).fields.contains("appliedRevisionCommentIDs"));
    // Being passed over is not a failure, so no error is stored on the draft.
    EXPECT_FALSE(stored(fromPhone.id()).fields.contains("writingRequestError"));
    EXPECT_FALSE(status.runningDraftRevisions());

    // Nothing left: a second pass asks nothing.
    run();
    // The count runs over the whole test, so 1 means the second pass added no call, even with q1
    // and c1 still waiting.
    EXPECT_EQ(backEnd.calls().size(), 1);
}

TEST_F(RevisionRuns, AFailedItemKeepsItsRequestsAndSaysSoAndARunningPassIsNotDoubled)
{
    const WorkspaceRecord idea = put("idea", {{"topic", "I"}, {"text", "An idea"}, {"status", "draft"},
        {"reviewComments", QJsonArray{request("i1", "Sharper")}}}, projectID);
    backEnd.fail("The model is busy.");
    run();
    const WorkspaceRecord after = stored(idea.id());
    EXPECT_EQ(after["text"], "An idea");
    // With i1 not recorded as applied, the request stays pending for a later pass.
    EXPECT_FALSE(after.fields.contains("appliedRevisionCommentIDs"));
    // The stored text is the library's fixed sentence, not the back end's own message.
    EXPECT_EQ(after["writingRequestError"], library::unfinishedRevisionsSentence());
    EXPECT_FALSE(status.runningDraftRevisions());

    // While another pass runs, this one returns at once.
    status.setRunningDraftRevisions(true);
    run();
    EXPECT_EQ(backEnd.calls().size(), 1);
    // Left set, the flag would make the next run return at once too.
    status.setRunningDraftRevisions(false);

    // A later pass carries it out and the sentence goes.
    backEnd.answer({{"text", "Sharp idea"}});
    run();
    // One failed call plus this one; the blocked run added none.
    EXPECT_EQ(backEnd.calls().size(), 2);
    EXPECT_EQ(stored(idea.id())["text"], "Sharp idea");
    EXPECT_EQ(stored(idea.id()).fields.value("appliedRevisionCommentIDs"), (QJsonArray{"i1"}));
    EXPECT_FALSE(stored(idea.id()).fields.contains("writingRequestError"));
}
