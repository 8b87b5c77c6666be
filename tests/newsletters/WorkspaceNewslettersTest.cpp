/*
 * Exercises three operations on stored newsletters: the editor's save, which merges against the
 * version the editor started from, the patch, which is refused unless it was made for the stored
 * version, and the recovery of sends cut off midway. The tests work on a workspace folder supplied
 * by the fixture, and build their newsletters and the competing edits through two helpers. Several
 * open a second workspace on the same folder, so that a change reaches the disk without passing
 * through the first one. Refusals are checked by their exact message, so rewording one means
 * changing it here too.
 */
#include "support/LockHolder.h"
#include "support/WorkspaceFixture.h"
#include "newsletters/WorkspaceNewsletters.h"

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class Newsletters : public test::WorkspaceFixture {
protected:
    WorkspaceRecord newsletter(const QJsonObject& extra = {})
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord("newsletter", projectID, QDateTime::currentDateTimeUtc());
        record.setText("title", "Issue 1");
        record.setText("body", "Intro\nMiddle\nEnd");
        record.fields.insert("sendEmail", true);
        record.fields.insert("coverImage", QJsonObject{{"file", "a.png"}});
        // Extra fields go in last, so a caller can replace a default such as the title as well as
        // add a field.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return workspace->save(record);
    }
    // The phone's edit, arriving through the plain save.
    WorkspaceRecord phoneEdit(const WorkspaceRecord& base, const QString& body, const QJsonObject& extra = {})
    {
        // Only the id of the base is used. The edit is laid over the stored record, so fields it
        // doesn't name keep their stored values.
        WorkspaceRecord edited = stored(base.id());
        edited.setText("body", body);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            edited.fields.insert(it.key(), it.value());
        return workspace->save(edited);
    }
};

} // namespace

TEST_F(Newsletters, TheEditorsSaveMergesWithAnEditMadeMeanwhile)
{
    const WorkspaceRecord base = newsletter();
    phoneEdit(base, "Intro\nMiddle\nEnd from the phone", {{"title", "Phone title"}, {"coverImage", QJsonObject{{"file", "b.png"}}}});
    WorkspaceRecord editor = base;
    editor.setText("body", "Intro from the desk\nMiddle\nEnd");
    editor.fields.remove("coverImage");
    // A three-way merge. The body is merged in parts: the desk changed the first line and the
    // phone the third, so both survive. For the cover, which both sides changed, the editor's
    // removal wins over the phone's b.png.
    const WorkspaceRecord saved = newsletters::saveNewsletterEditor(*workspace, editor, base);
    EXPECT_EQ(saved["body"], "Intro from the desk\nMiddle\nEnd from the phone");
    EXPECT_EQ(saved["title"], "Phone title") << "the editor left the title as it was";
    EXPECT_FALSE(saved.fields.contains("coverImage")) << "the editor removed the cover";

    // Copied before the next phone edit, so both sides start from "End from the phone" and replace
    // that same line with different text. The save then fails instead of choosing one.
    WorkspaceRecord clash = saved;
    clash.setText("body", "Intro from the desk\nMiddle\nAnother end");
    phoneEdit(saved, "Intro from the desk\nMiddle\nPhone end");
    EXPECT_EQ(errorOf([&] { newsletters::saveNewsletterEditor(*workspace, clash, saved); }),
              "Both versions changed the same part of this newsletter. Your edits are still open here.");

    // Read again because the phone edit has replaced the saved version. The clashing edit is
    // reused below and now gets the other message: a trashed newsletter is refused before any
    // conflict is reported.
    WorkspaceRecord trashed = stored(saved.id());
    workspace->trashLibraryItem(trashed);
    EXPECT_EQ(errorOf([&] { newsletters::saveNewsletterEditor(*workspace, clash, saved); }), "This newsletter is no longer available.");
}

TEST_F(Newsletters, TheEditorsSaveMergesWithAnEditAnotherProcessSaved)
{
    const WorkspaceRecord base = newsletter();
    WorkspaceRecord phone = base;
    phone.setText("body", "Intro\nMiddle\nEnd from the phone");
    secondWorkspace()->save(phone);
    // This window still holds the base; the merge reads the stored version inside the transaction.
    WorkspaceRecord editor = base;
    editor.setText("body", "Intro from the desk\nMiddle\nEnd");
    EXPECT_EQ(newsletters::saveNewsletterEditor(*workspace, editor, base)["body"], "Intro from the desk\nMiddle\nEnd from the phone");
}

TEST_F(Newsletters, APatchAppliesOnlyToTheVersionItWasMadeFor)
{
    const WorkspaceRecord item = newsletter();
    const WorkspaceRecord patched = newsletters::patchNewsletter(*workspace, item, {{"state", "syncing"}, {"remoteId", "42"}});
    EXPECT_EQ(patched["state"], "syncing");
    EXPECT_EQ(patched["remoteId"], "42");
    EXPECT_EQ(patched["title"], "Issue 1");
    // Strictly greater: a patch has to move the time forward even when it follows the first save
    // at once.
    EXPECT_GT(patched["updatedAt"], item["updatedAt"]);
    const QString changed = "The newsletter changed. Open the latest version and check Substack.";
    // The item is now one patch behind the stored version, so it is refused although the state it
    // asks for is new.
    EXPECT_EQ(errorOf([&] { newsletters::patchNewsletter(*workspace, item, {{"state", "synced"}}); }), changed);
    // Same content as the stored version, but with no revision to match against it, so the patch
    // is refused too.
    WorkspaceRecord withoutRevision = patched;
    withoutRevision.fields.remove("revision");
    EXPECT_EQ(errorOf([&] { newsletters::patchNewsletter(*workspace, withoutRevision, {{"state", "synced"}}); }), changed);
}

// The editor's save and a patch on a workspace whose records stay on disk, as the window keeps it:
// each reads its newsletter by id, and none reads every record.
TEST_F(Newsletters, AWorkspaceLeftOnDiskSavesAndPatchesWithoutReadingEveryRecord)
{
    const WorkspaceRecord base = newsletter();
    const WorkspaceRecord binned = newsletter();
    workspace->trashLibraryItem(stored(binned.id()));
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Draft %1").arg(i));
    phoneEdit(base, "Intro\nMiddle\nEnd from the phone");
    // The new workspace is built before the old one is destroyed. The setup above has to come
    // first, so that the check on records read covers only the calls below.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    WorkspaceRecord editor = base;
    editor.setText("body", "Intro from the desk\nMiddle\nEnd");
    const WorkspaceRecord saved = newsletters::saveNewsletterEditor(*workspace, editor, base);
    EXPECT_EQ(saved["body"], "Intro from the desk\nMiddle\nEnd from the phone");
    // The record is both edit and base, so there is nothing to merge; the refusal comes from the
    // stored copy being in the trash.
    EXPECT_EQ(errorOf([&] { newsletters::saveNewsletterEditor(*workspace, binned, binned); }),
              "This newsletter is no longer available.");

    const WorkspaceRecord patched = newsletters::patchNewsletter(*workspace, saved, {{"state", "syncing"}});
    EXPECT_EQ(patched["state"], "syncing");
    // If the record isn't found, the empty fallback makes the comparison fail instead of reading
    // an absent value.
    EXPECT_EQ(workspace->listedRecord(saved.id()).value_or(WorkspaceRecord())["state"], "syncing");
    EXPECT_EQ(newsletters::patchNewsletter(*workspace, patched, {{"state", "syncing"}}), patched) << "nothing to change";
    EXPECT_EQ(errorOf([&] { newsletters::patchNewsletter(*workspace, saved, {{"state", "synced"}}); }),
              "The newsletter changed. Open the latest version and check Substack.");
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(Newsletters, InterruptedSendsBecomeUncertainUnlessAnotherProcessHoldsTheLock)
{
    const WorkspaceRecord releasing = newsletters::patchNewsletter(*workspace, newsletter(), {{"state", "releasing"}});
    const WorkspaceRecord syncing = newsletters::patchNewsletter(*workspace, newsletter(), {{"state", "syncing"}});
    {
        // The inner scope bounds the holder's life: recovery has to leave the sends alone while it
        // exists, and the same call after the brace marks them.
        test::LockHolder substack(folder.path());
        ASSERT_TRUE(substack.holding());
        newsletters::recoverInterruptedNewsletters(*workspace);
        EXPECT_EQ(stored(releasing.id())["state"], "releasing");
    }
    newsletters::recoverInterruptedNewsletters(*workspace);
    // These copies still carry their old states; only their ids are used, and the result is read
    // from the workspace.
    for (const WorkspaceRecord& item : {releasing, syncing}) {
        EXPECT_EQ(stored(item.id())["state"], "uncertain");
        EXPECT_EQ(stored(item.id())["error"],
                  "Quillmere closed before Substack confirmed the result. Check Substack before trying again.");
    }
}

// Opened on demand, the recovery finds the interrupted sends through the store's summaries: with
// none it changes nothing, as a workspace that read its lists; one that waits is marked uncertain
// as there. Neither reads every record.
TEST_F(Newsletters, RecoveryBeforeTheListsAreReadLeavesThemUnread)
{
    // None of these three is to be recovered: one is scheduled, one was given no state, and one is
    // releasing but trashed.
    newsletters::patchNewsletter(*workspace, newsletter(), {{"state", "scheduled"}});
    newsletter();
    WorkspaceRecord binned = newsletters::patchNewsletter(*workspace, newsletter(), {{"state", "releasing"}});
    binned.fields.insert("trashedAt", workspaceTimestamp(workspace->now()));
    putRecord(binned);
    {
        Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
        newsletters::recoverInterruptedNewsletters(lazy);
        EXPECT_FALSE(lazy.recordsRead());
        EXPECT_FALSE(lazy.error());
    }
    // The time is kept as well as the state, since a rewrite with the same state would show only
    // there.
    const QString before = stored(binned.id())["updatedAt"];
    newsletters::recoverInterruptedNewsletters(*workspace);
    EXPECT_EQ(stored(binned.id())["state"], "releasing") << "a send in the trash is left as it is";
    EXPECT_EQ(stored(binned.id())["updatedAt"], before);

    const WorkspaceRecord syncing = newsletters::patchNewsletter(*workspace, newsletter(), {{"state", "syncing"}});
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    newsletters::recoverInterruptedNewsletters(lazy);
    EXPECT_FALSE(lazy.error());
    EXPECT_FALSE(lazy.recordsRead());
    // The change was made through the other workspace, so this one is reloaded before its records
    // are checked.
    workspace->reload();
    EXPECT_EQ(stored(syncing.id())["state"], "uncertain");
    EXPECT_EQ(stored(syncing.id())["error"],
              "Quillmere closed before Substack confirmed the result. Check Substack before trying again.");
    EXPECT_EQ(stored(binned.id())["state"], "releasing");
}
