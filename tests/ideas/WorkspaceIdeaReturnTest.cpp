/*
 * Tests sending a picked idea back to the idea queue from a post made out of it. It takes two
 * steps: the review finds the post's idea and gives a plan with its id, topic and revision, and
 * the return acts on that plan later. Because time passes between them, the return checks the
 * stored idea again and refuses if it changed, is no longer picked, or a publishing attempt holds
 * the workspace.
 */
#include "support/LockHolder.h"
#include "support/WorkspaceFixture.h"
#include "ideas/WorkspaceIdeaReturn.h"

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class IdeaReturn : public test::WorkspaceFixture {
protected:
    // Picked by default, since an idea in another status is refused.
    WorkspaceRecord idea(const QString& project, const QJsonObject& versions, const QString& status = "picked")
    {
        return put("idea", {{"topic", "Small tools"}, {"text", "Why small tools win"}, {"status", status},
                            {"versions", versions}},
                   project);
    }
    // With no idea id the draft has no link of its own, so its idea can be found only through the
    // versions that list it.
    WorkspaceRecord draft(const QString& ideaID = QString())
    {
        return put("draft", {{"title", "T"}, {"content", "Text"}, {"ideaId", ideaID}}, projectID);
    }
};

} // namespace

TEST_F(IdeaReturn, TheIdeaIsFoundByTheDraftsLinkOrItsVersionsInTheSameProject)
{
    const WorkspaceRecord post = draft();
    const WorkspaceRecord otherProject = put("project", {{"name", "Other"}});
    // This idea lists the same post but belongs to another project, so the review must pass over
    // it.
    idea(otherProject.id(), {{"x", post.id()}});
    const WorkspaceRecord source = idea(projectID, {{"x", post.id()}});
    const ideas::IdeaReturnPlan plan = ideas::reviewIdeaReturn(*workspace, post);
    EXPECT_EQ(plan, (ideas::IdeaReturnPlan{source.id(), "Small tools", source["updatedAt"]}));

    ideas::returnToIdeas(*workspace, plan);
    const WorkspaceRecord reopened = stored(source.id());
    EXPECT_EQ(reopened["status"], "draft");
    EXPECT_GT(reopened["updatedAt"], plan.ideaRevision);
    EXPECT_EQ(reopened.draftVersions().value("x"), post.id()) << "the drafts stay where they are";
    // The first return also changed the idea's revision, yet the message is about the status: that
    // is tested before the revision.
    EXPECT_EQ(errorOf([&] { ideas::returnToIdeas(*workspace, plan); }), "This post does not belong to a picked idea.");
}

// On a workspace left on disk, the draft and its idea are read by their ids (the idea that lists
// an older draft among its versions, among its project's ideas), and the lists stay unread.
TEST_F(IdeaReturn, OnAWorkspaceLeftOnDiskTheDraftAndItsIdeaAreReadByTheirIDs)
{
    // Linked from the draft's side only: its versions are empty, while the older draft below is
    // listed by its idea and has no link back.
    const WorkspaceRecord linked = idea(projectID, {});
    const WorkspaceRecord linkedPost = draft(linked.id());
    const WorkspaceRecord older = draft();
    idea(put("project", {{"name", "Other"}}).id(), {{"x", older.id()}});
    const WorkspaceRecord listing = idea(projectID, {{"x", older.id()}});
    for (int i = 0; i < 20; ++i)
        draft();
    // Replaces the fixture's workspace once everything is written; the records above are copies
    // and stay usable as arguments.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    EXPECT_EQ(ideas::reviewIdeaReturn(*workspace, older).ideaID, listing.id());
    const ideas::IdeaReturnPlan plan = ideas::reviewIdeaReturn(*workspace, linkedPost);
    EXPECT_EQ(plan.ideaID, linked.id());
    ideas::returnToIdeas(*workspace, plan);
    EXPECT_EQ((*workspace->storedRecord(linked.id()))["status"], "draft");
    EXPECT_EQ(errorOf([&] { ideas::returnToIdeas(*workspace, plan); }), "This post does not belong to a picked idea.");
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(IdeaReturn, StaleCopiesAndChangedIdeasAreRefused)
{
    const WorkspaceRecord source = idea(projectID, {});
    const WorkspaceRecord post = draft(source.id());
    // The stored draft is untouched; only the caller's copy carries an older revision, as when a
    // page was left open during an edit.
    WorkspaceRecord stale = post;
    stale.setText("updatedAt", "2020-01-01T00:00:00.000Z");
    EXPECT_EQ(errorOf([&] { ideas::reviewIdeaReturn(*workspace, stale); }),
              "This draft changed. Open it again before returning the idea.");
    // The link is intact here, but the idea still has the status draft, so there is nothing to
    // return.
    EXPECT_EQ(errorOf([&] { ideas::reviewIdeaReturn(*workspace, draft(idea(projectID, {}, "draft").id())); }),
              "This post does not belong to a picked idea.");

    const ideas::IdeaReturnPlan plan = ideas::reviewIdeaReturn(*workspace, post);
    // Edited between review and return: the plan still says Small tools while the stored topic is
    // Renamed.
    WorkspaceRecord edited = stored(source.id());
    edited.setText("topic", "Renamed");
    workspace->save(edited);
    EXPECT_EQ(errorOf([&] { ideas::returnToIdeas(*workspace, plan); }),
              "The idea or its drafts changed. Review them before returning the idea.");
}

TEST_F(IdeaReturn, ReturningWaitsForAPublishingAttemptInAnotherProcess)
{
    const WorkspaceRecord source = idea(projectID, {});
    // Reviewed before the lock is taken, so the refusal below comes from the return alone.
    const ideas::IdeaReturnPlan plan = ideas::reviewIdeaReturn(*workspace, draft(source.id()));
    test::LockHolder publisher(folder.path());
    // Without the lock actually held the return would go through, so the test stops here if it
    // could not be taken.
    ASSERT_TRUE(publisher.holding());
    EXPECT_EQ(errorOf([&] { ideas::returnToIdeas(*workspace, plan); }), "Wait for the current publishing attempt to finish.");
    // The refusal comes before any write, so the idea keeps its status.
    EXPECT_EQ(stored(source.id())["status"], "picked");
}
