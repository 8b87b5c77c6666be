/*
 * Tests the life of a publishing attempt: beginning it, recording its outcome, adding a link,
 * allowing a retry and recovering after an interruption. An attempt is a "publication" record, the
 * receipt, tied to its draft or article by `draftId`, and the tests check that both records move
 * together. Most act through the fixture's workspace and read the records back from it, because
 * the copies they hold go stale with the next write. Several reopen the same folder on demand and
 * check at the end that the work was done without loading all records.
 */
#include "support/LockHolder.h"
#include "support/DraftFixture.h"
#include "publishing/WorkspacePublications.h"
#include "workspace/PublicationLease.h"
#include "workspace/UnchangedSince.h"

#include <QJsonArray>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

// Supplies drafts, plans and outcomes, so that a test can go through begin, finish and begin again
// in a few lines.
class Publications : public test::DraftFixture {
protected:
    // An empty schedule is left out of the fields altogether instead of being stored as an empty
    // object, so `draft()` gives a post without a schedule of its own.
    WorkspaceRecord draft(const QJsonObject& schedule = {})
    {
        return postDraft(schedule.isEmpty() ? QJsonObject() : QJsonObject{{"schedule", schedule}});
    }
    // The revision is copied from the record passed in, so a plan is as fresh as that copy: after
    // a write to the draft, pass the stored record again or the plan counts as stale. The
    // fingerprint stands for the reviewed text but is chosen by hand here and not computed from
    // the content, so two plans count as the same text when the test gives them the same string.
    static SocialPublishPlan planFor(const WorkspaceRecord& draft, const QString& fingerprint = "f1")
    {
        SocialPublishPlan plan;
        plan.platform = SocialPlatform::x;
        plan.draftID = draft.id();
        plan.revision = draft["updatedAt"];
        plan.title = draft["title"];
        plan.accountID = "acct";
        plan.accountName = "Writer";
        plan.fingerprint = fingerprint;
        return plan;
    }
    // Works on its own copy of the receipt and hands it to `updatePublication`, which also carries
    // the outcome to the draft. A status other than "published", "partial" included, gets the
    // error text. The receipt is read back so that the caller sees what was stored.
    WorkspaceRecord finish(WorkspaceRecord receipt, const QString& status, const QJsonArray& steps = {})
    {
        receipt.setText("status", status);
        receipt.fields.insert("steps", steps);
        if (status == "published")
            receipt.setText("publishedAt", "2026-01-02T03:04:05.000Z");
        else
            receipt.setText("error", "The platform refused the post.");
        publishing::updatePublication(*workspace, receipt);
        return stored(receipt.id());
    }
};

} // namespace

// The first flag of `beginPublication` marks an automatic attempt and the second one an agent's
// immediate post; a person posting by hand passes false for both. The flag decides what becomes of
// the slot: a manual attempt drops `slotAt`, an automatic one keeps it.
TEST_F(Publications, BeginningAnAttemptWritesTheReceiptFirstAndMovesTheDraftToPosting)
{
    const QJsonObject queued{{"status", "queued"}, {"slotAt", "2030-01-01T10:00:00.000Z"}};
    const WorkspaceRecord manual = draft(queued);
    const WorkspaceRecord receipt = publishing::beginPublication(*workspace, planFor(manual), false, false);
    EXPECT_EQ(receipt["status"], "publishing");
    EXPECT_EQ(receipt["draftId"], manual.id());
    EXPECT_EQ(receipt.fields.value("steps"), QJsonArray());
    const WorkspaceRecord posting = stored(manual.id());
    EXPECT_EQ(posting.scheduleStatus(), "posting");
    EXPECT_FALSE(posting.schedule().contains("slotAt")) << "a manual post-now gives up the slot";
    EXPECT_EQ(posting["updatedAt"], manual["updatedAt"]) << "the plan's revision must still match";

    // Must come before the automatic attempt, which is refused while this setting is off.
    workspace->set("autoPost", true);
    // A second draft is needed because the first has already moved to posting.
    const WorkspaceRecord automatic = draft(queued);
    publishing::beginPublication(*workspace, planFor(automatic), true, false);
    EXPECT_EQ(stored(automatic.id()).schedule().value("slotAt"), "2030-01-01T10:00:00.000Z");
}

// A refused attempt must leave nothing behind: the same draft can still be begun after three
// refusals, and a single receipt exists at the end.
TEST_F(Publications, BeginningIsRefusedForStaleDraftsSwitchedOffPostingAndOpenAttempts)
{
    const WorkspaceRecord item = draft({{"status", "ready"}});
    SocialPublishPlan stale = planFor(item);
    // Differs from the draft's `updatedAt`, which is how a plan made from an older reading is
    // told.
    stale.revision = "2020-01-01T00:00:00.000Z";
    EXPECT_EQ(errorOf([&] { publishing::beginPublication(*workspace, stale, false, false); }),
              "This draft changed or already went out. Review it again.");
    EXPECT_EQ(errorOf([&] { publishing::beginPublication(*workspace, planFor(item), false, true); }),
              "Immediate agent posting is off in Quillmere Settings.");
    // Two things stand against this one: `autoPost` was not switched on, and the draft is "ready",
    // not queued.
    EXPECT_EQ(errorOf([&] { publishing::beginPublication(*workspace, planFor(item), true, false); }),
              "Automatic posting is paused or this post was unscheduled.");

    publishing::beginPublication(*workspace, planFor(item), false, false);
    // Sets the draft to "failed" by hand while its receipt is still "publishing". The draft then
    // looks ready for a retry, so the refusal below has to come from the open receipt.
    WorkspaceRecord again = stored(item.id());
    QJsonObject schedule = again.schedule();
    schedule.insert("status", "failed");
    again.fields.insert("schedule", schedule);
    putRecord(again);
    // The plan is made from the stored draft so that its revision fits; with `item` the answer
    // could be the one for a changed draft.
    EXPECT_EQ(errorOf([&] { publishing::beginPublication(*workspace, planFor(stored(item.id())), false, false); }),
              "This post already went out or has an unresolved publishing attempt. Check the account before retrying.");
    EXPECT_EQ(ofKind("publication").size(), 1);
}

// A receipt is reused when it failed and carries the plan's fingerprint. Another fingerprint gets
// a receipt of its own, until part of a thread is out: from then on a different text is refused,
// since it would continue posts already published with other words.
TEST_F(Publications, RetriesReuseTheReceiptOfTheSamePlanAndProtectAPartialThread)
{
    const WorkspaceRecord item = draft();
    const WorkspaceRecord first = publishing::beginPublication(*workspace, planFor(item, "same"), false, false);
    finish(first, "failed");
    // Finishing the attempt wrote to the draft as well, so the plan is built from the stored
    // record, not from `item`.
    const WorkspaceRecord retried = publishing::beginPublication(*workspace, planFor(stored(item.id()), "same"), false, false);
    EXPECT_EQ(retried.id(), first.id());

    finish(retried, "failed");
    const WorkspaceRecord changed = publishing::beginPublication(*workspace, planFor(stored(item.id()), "edited"), false, false);
    EXPECT_NE(changed.id(), first.id());

    // One step is recorded, so one post of the thread is out under the fingerprint "edited"; the
    // plan "third" no longer matches it.
    finish(changed, "partial", QJsonArray{QJsonObject{{"id", "1"}, {"url", "https://x.com/i/web/status/1"}}});
    EXPECT_EQ(errorOf([&] { publishing::beginPublication(*workspace, planFor(stored(item.id()), "third"), false, false); }),
              "Part of this thread already went out. Restore the reviewed text before resuming.");
}

// The newer receipt matches the plan and taken alone would allow resuming. The older one must
// still block, so the check has to look at the partial receipts together and may not stop at the
// first match or the latest.
TEST_F(Publications, EveryPartialAttemptOfAnotherTextBlocksResumingEvenBesideOneOfThisText)
{
    const WorkspaceRecord item = draft();
    const QJsonArray onePost{QJsonObject{{"id", "1"}, {"url", "https://x.com/i/web/status/1"}}};
    // An older partial thread of other words, and a newer partial one of the reviewed text.
    put("publication", {{"draftId", item.id()}, {"status", "partial"}, {"fingerprint", "older"}, {"steps", onePost}}, projectID);
    put("publication", {{"draftId", item.id()}, {"status", "partial"}, {"fingerprint", "same"}, {"steps", onePost}}, projectID);
    EXPECT_EQ(errorOf([&] { publishing::beginPublication(*workspace, planFor(item, "same"), false, false); }),
              "Part of this thread already went out. Restore the reviewed text before resuming.");
}

// The draft takes its posting time from the receipt's `publishedAt` and its link from the steps.
// Here the first step has an empty url, so the link is that of the second.
TEST_F(Publications, TheOutcomeIsCarriedToTheDraftAndAPostedDraftStaysPosted)
{
    const WorkspaceRecord item = draft();
    const WorkspaceRecord receipt = publishing::beginPublication(*workspace, planFor(item), false, false);
    finish(receipt, "published",
           QJsonArray{QJsonObject{{"id", "1"}, {"url", ""}}, QJsonObject{{"id", "2"}, {"url", "https://x.com/i/web/status/2"}}});
    WorkspaceRecord posted = stored(item.id());
    EXPECT_EQ(posted.scheduleStatus(), "posted");
    EXPECT_EQ(posted.schedule().value("postedAt"), "2026-01-02T03:04:05.000Z");
    EXPECT_EQ(posted.schedule().value("url"), "https://x.com/i/web/status/2");
    // Carrying over a published outcome counts as a change to the draft, so plans made from the
    // earlier copy go stale.
    EXPECT_GT(posted["updatedAt"], item["updatedAt"]);

    // A late failure reported for the same receipt must not take back what is known to be out.
    finish(stored(receipt.id()), "failed");
    EXPECT_EQ(stored(item.id()).scheduleStatus(), "posted");
}

// The three bad links each break one rule: plain http, an explicit port, and a user name before
// the host. A good link is trimmed before it is stored.
TEST_F(Publications, APublishedLinkIsAcceptedOnlyAsHttpsOnTheLatestPostedDraft)
{
    const WorkspaceRecord item = draft({{"status", "posted"}});
    for (const QString& bad : {QString("http://x.com/i/web/status/1"), QString("https://x.com:8443/i/web/status/1"),
                               QString("https://user@x.com/post")})
        EXPECT_EQ(errorOf([&] { publishing::savePublishedPostLink(*workspace, item, bad); }),
                  "Enter a valid HTTPS link to the published post.")
            << bad.toStdString();
    // The refusals above wrote nothing, so `item` still matches the stored draft here.
    publishing::savePublishedPostLink(*workspace, item, "  https://x.com/i/web/status/7\n");
    EXPECT_EQ(stored(item.id()).schedule().value("url"), "https://x.com/i/web/status/7");
    // `item` is the copy from before the first link was saved, so even a valid link is refused now
    // and the stored one isn't overwritten.
    EXPECT_EQ(errorOf([&] { publishing::savePublishedPostLink(*workspace, item, "https://x.com/i/web/status/8"); }),
              "This published post changed. Open it again before adding its link.");
}

// An uncertain attempt is released according to its steps: with a post already out it becomes
// "partial", so that a retry resumes the thread and doesn't repeat it. The draft goes to "failed"
// with a note that the author checked. Settled receipts are refused.
TEST_F(Publications, AllowingARetryReleasesOnlyOpenAttempts)
{
    const WorkspaceRecord item = draft();
    const WorkspaceRecord receipt = publishing::beginPublication(*workspace, planFor(item), false, false);
    WorkspaceRecord open = stored(receipt.id());
    open.setText("status", "uncertain");
    open.fields.insert("steps", QJsonArray{QJsonObject{{"id", "1"}, {"url", "https://x.com/i/web/status/1"}}});
    putRecord(open);
    publishing::allowPublicationRetry(*workspace, receipt.id());
    EXPECT_EQ(stored(receipt.id())["status"], "partial");
    EXPECT_EQ(stored(item.id()).scheduleStatus(), "failed");
    EXPECT_EQ(stored(item.id()).schedule().value("error"), "The author checked the platform and allowed another attempt.");
    for (const QString& settled : {QString("failed"), QString("published")}) {
        const WorkspaceRecord done = put("publication", {{"draftId", item.id()}, {"status", settled}}, projectID);
        EXPECT_EQ(errorOf([&] { publishing::allowPublicationRetry(*workspace, done.id()); }),
                  "Wait for the active publishing attempt to finish.")
            << settled.toStdString();
    }
    // The first call left the receipt "partial", which no longer counts as open, so allowing it
    // twice is refused as well.
    EXPECT_EQ(errorOf([&] { publishing::allowPublicationRetry(*workspace, receipt.id()); }),
              "Wait for the active publishing attempt to finish.");

    // An article is one post, so a recorded post ID means it is out and there is nothing to retry.
    // The step has an ID but no url, which is enough to refuse.
    const WorkspaceRecord article = put("article", {{"title", "Essay"}, {"platform", "x"}}, projectID);
    const WorkspaceRecord articleReceipt =
        put("publication", {{"contentKind", "article"}, {"draftId", article.id()}, {"status", "uncertain"},
                            {"steps", QJsonArray{QJsonObject{{"id", "9"}}}}},
            projectID);
    EXPECT_EQ(errorOf([&] { publishing::allowPublicationRetry(*workspace, articleReceipt.id()); }),
              "X already confirmed this article’s post ID. Open the published article instead of retrying.");
}

// One attempt found, released and linked on a workspace whose records stay on disk, as the window
// keeps it: each record is read by its id, and none of these reads every record.
TEST_F(Publications, AWorkspaceLeftOnDiskSettlesOneAttemptWithoutReadingEveryRecord)
{
    const WorkspaceRecord posted = draft({{"status", "posted"}});
    const WorkspaceRecord item = draft({{"status", "posting"}});
    const WorkspaceRecord receipt = put("publication",
                                        {{"draftId", item.id()}, {"status", "uncertain"},
                                         {"steps", QJsonArray{QJsonObject{{"id", "1"}, {"url", "https://x.com/i/web/status/1"}}}}},
                                        projectID);
    const WorkspaceRecord done = put("publication", {{"draftId", posted.id()}, {"status", "published"}}, projectID);
    const WorkspaceRecord article = put("article", {{"title", "Essay"}, {"platform", "x"}, {"state", "uncertain"}}, projectID);
    const WorkspaceRecord articleReceipt =
        put("publication", {{"contentKind", "article"}, {"draftId", article.id()}, {"status", "uncertain"}}, projectID);
    // A receipt in Trash is no attempt, and a draft whose text names the id is no receipt.
    const WorkspaceRecord other = draft();
    // Stored first and put in Trash by a second write. It is the one receipt `other` has, so
    // finding anything for that draft means Trash was searched.
    WorkspaceRecord binned = put("publication", {{"draftId", other.id()}, {"status", "uncertain"}}, projectID);
    binned.fields.insert("trashedAt", workspaceTimestamp(workspace->now()));
    putRecord(binned);
    // Carries the other draft's id in its content and a status that looks open, to catch a search
    // that matches text without checking the record's kind and `draftId`.
    postDraft({{"content", other.id()}, {"status", "uncertain"}});
    for (int i = 0; i < 20; ++i)
        draft();
    // From here on the fixture's workspace is another object over the same folder. The lambdas
    // below go through `this`, so they use the new one.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    // A missing record becomes an empty one, so an expectation fails with a readable value and no
    // empty optional is dereferenced.
    const auto listed = [this](const QString& id) { return workspace->listedRecord(id).value_or(WorkspaceRecord()); };
    // The rule is a plain function that judges a receipt's status. When nothing fits, the id of an
    // empty record comes back, which the expectations compare with `QString()`.
    const auto found = [this](const QString& draftID, bool (*rule)(std::optional<PublicationStatus>)) {
        return publishing::findPublication(*workspace, draftID, rule).value_or(WorkspaceRecord()).id();
    };

    // "uncertain" awaits the writer. "published" doesn't, yet it blocks a new attempt, so the same
    // receipt is found under one rule and not under the other.
    EXPECT_EQ(found(item.id(), awaitsTheWriter), receipt.id());
    EXPECT_EQ(found(posted.id(), blocksANewAttempt), done.id());
    EXPECT_EQ(found(posted.id(), awaitsTheWriter), QString());
    EXPECT_EQ(found(other.id(), awaitsTheWriter), QString());

    publishing::allowPublicationRetry(*workspace, receipt.id());
    EXPECT_EQ(listed(receipt.id())["status"], "partial");
    EXPECT_EQ(listed(item.id()).scheduleStatus(), "failed");
    EXPECT_EQ(listed(item.id()).schedule().value("error"), "The author checked the platform and allowed another attempt.");
    // Without a recorded step nothing is known to be out, so the receipt becomes "failed" and the
    // article returns to "draft", unlike an article whose post ID is confirmed.
    publishing::allowPublicationRetry(*workspace, articleReceipt.id());
    EXPECT_EQ(listed(articleReceipt.id())["status"], "failed");
    EXPECT_EQ(listed(article.id())["state"], "draft");
    EXPECT_EQ(listed(article.id())["articlePublicationStatus"], "failed");
    // An id without a record gets the same answer as a settled receipt.
    for (const QString& id : {done.id(), QString("missing")})
        EXPECT_EQ(errorOf([&] { publishing::allowPublicationRetry(*workspace, id); }),
                  "Wait for the active publishing attempt to finish.")
            << id.toStdString();

    publishing::savePublishedPostLink(*workspace, posted, "https://x.com/i/web/status/7");
    EXPECT_EQ(listed(posted.id()).schedule().value("url"), "https://x.com/i/web/status/7");
    EXPECT_EQ(errorOf([&] { publishing::savePublishedPostLink(*workspace, posted, "https://x.com/i/web/status/8"); }),
              "This published post changed. Open it again before adding its link.");
    // Stands last so that it covers the calls above; one of them loading all records would show
    // here.
    EXPECT_FALSE(workspace->recordsRead());
}

// Attempts begun on a workspace whose records stay on disk, as the window keeps it, under the
// publishing lock as the publisher holds it: the draft's attempts are found before the transaction
// and read again inside it, so the failed one of the same text is reused, one that went out in
// part or is still open refuses as before, one in Trash stands in no way, and nothing reads every
// record.
TEST_F(Publications, AWorkspaceLeftOnDiskBeginsAttemptsWithoutReadingEveryRecord)
{
    const auto receiptOf = [this](const WorkspaceRecord& item, const QString& status, const QString& fingerprint) {
        return put("publication", {{"draftId", item.id()}, {"status", status}, {"fingerprint", fingerprint}}, projectID);
    };
    const WorkspaceRecord retried = draft();
    // Two failed receipts of one draft differ in fingerprint alone, and the matching one is
    // written first, so picking the latest would reuse the wrong one.
    const WorkspaceRecord failed = receiptOf(retried, "failed", "same");
    receiptOf(retried, "failed", "older");
    const WorkspaceRecord partial = draft();
    receiptOf(partial, "partial", "older");
    const WorkspaceRecord open = draft();
    receiptOf(open, "uncertain", "same");
    const WorkspaceRecord binned = draft();
    WorkspaceRecord binnedReceipt = receiptOf(binned, "uncertain", "same");
    binnedReceipt.setText("trashedAt", workspaceTimestamp(workspace->now()));
    // Keeps the record as it was stored, because it is compared whole at the end.
    binnedReceipt = putRecord(binnedReceipt);
    for (int i = 0; i < 20; ++i)
        draft();
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto listed = [this](const QString& id) { return workspace->listedRecord(id).value_or(WorkspaceRecord()); };
    // Claimed from the reopened workspace and held until the test ends, so the attempts below
    // begin while this process itself has the lock.
    const PublicationLease lease = workspace->claimPublication();

    // No draft was written since these copies were made, so their revisions still fit after the
    // reopening.
    const WorkspaceRecord reused = publishing::beginPublication(*workspace, planFor(retried, "same"), false, false);
    EXPECT_EQ(reused.id(), failed.id()) << "the failed receipt of the same text is reused";
    EXPECT_EQ(reused["status"], "publishing");
    EXPECT_EQ(listed(retried.id()).scheduleStatus(), "posting");
    EXPECT_EQ(errorOf([&] { publishing::beginPublication(*workspace, planFor(partial, "same"), false, false); }),
              "Part of this thread already went out. Restore the reviewed text before resuming.");
    // A matching fingerprint doesn't help here: an uncertain attempt may have gone out, so the
    // same text could be posted twice.
    EXPECT_EQ(errorOf([&] { publishing::beginPublication(*workspace, planFor(open, "same"), false, false); }),
              "This post already went out or has an unresolved publishing attempt. Check the account before retrying.");
    const WorkspaceRecord fresh = publishing::beginPublication(*workspace, planFor(binned, "same"), false, false);
    EXPECT_NE(fresh.id(), binnedReceipt.id());
    EXPECT_EQ(listed(fresh.id())["status"], "publishing");
    // Equality of the whole record shows that the new attempt neither reused nor altered the
    // receipt in Trash.
    EXPECT_EQ(workspace->storedRecord(binnedReceipt.id()), binnedReceipt);
    EXPECT_FALSE(workspace->recordsRead());
}

// Recovery settles a draft left in "posting" by what its receipt says. One still publishing turns
// uncertain along with its draft, a published one makes the draft posted with the receipt's own
// time, and a draft with no receipt becomes uncertain and is given one.
TEST_F(Publications, RecoveryMarksInterruptedAttemptsUncertainAndSettlesTheirDrafts)
{
    const WorkspaceRecord running = draft({{"status", "posting"}});
    const WorkspaceRecord receipt = put("publication", {{"draftId", running.id()}, {"status", "publishing"}}, projectID);
    const WorkspaceRecord orphan = draft({{"status", "posting"}});
    const WorkspaceRecord wentOut = draft({{"status", "posting"}});
    put("publication", {{"draftId", wentOut.id()}, {"status", "published"}, {"publishedAt", "2026-03-04T05:06:07.000Z"}},
        projectID);

    publishing::recoverInterruptedPublications(*workspace);
    const QString sentence = "Publishing was interrupted. Check the connected account before retrying.";
    EXPECT_EQ(stored(receipt.id())["status"], "uncertain");
    EXPECT_EQ(stored(receipt.id())["error"], sentence);
    // Both may have gone out: their drafts wait as uncertain, never as failed.
    EXPECT_EQ(stored(running.id()).scheduleStatus(), "uncertain");
    EXPECT_EQ(stored(orphan.id()).scheduleStatus(), "uncertain");
    EXPECT_EQ(stored(orphan.id()).schedule().value("error"), sentence);
    // Recovery made this receipt itself, so its id is unknown here and it is searched for by draft
    // and status.
    bool orphanReceipt = false;
    for (const WorkspaceRecord& record : ofKind("publication"))
        orphanReceipt = orphanReceipt || (record["draftId"] == orphan.id() && record["status"] == "uncertain");
    EXPECT_TRUE(orphanReceipt);
    EXPECT_EQ(stored(wentOut.id()).scheduleStatus(), "posted");
    EXPECT_EQ(stored(wentOut.id()).schedule().value("postedAt"), "2026-03-04T05:06:07.000Z");
}

// Recovery on a workspace whose records stay on disk, as the window keeps it: the store picks the
// publications and the drafts left posting, each is settled as before, what is in Trash stays as
// it is, and nothing reads every record.
TEST_F(Publications, AWorkspaceLeftOnDiskRecoversInterruptedAttemptsWithoutReadingEveryRecord)
{
    // Drafts left posting: one whose receipt is still publishing, one without a receipt, one whose
    // receipt says it went out, and one in Trash; and an article whose attempt was cut short.
    const auto binned = [this](WorkspaceRecord record) {
        // Returns the record as stored after the change, which the final comparisons need in full.
        record.setText("trashedAt", workspaceTimestamp(workspace->now()));
        return putRecord(record);
    };
    QList<WorkspaceRecord> posting;
    for (int i = 0; i < 4; ++i)
        posting << draft({{"status", "posting"}});
    // These are references into the list, so nothing may be appended after this point: growing
    // could move the elements and leave them dangling.
    const WorkspaceRecord& running = posting[0];
    const WorkspaceRecord& orphan = posting[1];
    const WorkspaceRecord& wentOut = posting[2];
    const WorkspaceRecord binnedDraft = binned(posting[3]);
    const auto receiptOf = [this](const QString& draftID, const QString& status, const QJsonObject& extra = {}) {
        QJsonObject fields{{"draftId", draftID}, {"status", status}};
        // Fields in `extra` are inserted last and so win over the two set above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return put("publication", fields, projectID);
    };
    const WorkspaceRecord receipt = receiptOf(running.id(), "publishing");
    receiptOf(wentOut.id(), "published", {{"publishedAt", "2026-03-04T05:06:07.000Z"}});
    const WorkspaceRecord article = put("article", {{"title", "Essay"}, {"platform", "x"}, {"state", "draft"}}, projectID);
    const WorkspaceRecord articleReceipt = receiptOf(article.id(), "publishing", {{"contentKind", "article"}});
    // Its status alone would call for recovery, and its `draftId` names no draft; being in Trash
    // is what must keep it untouched.
    const WorkspaceRecord binnedReceipt = binned(receiptOf("gone", "publishing"));
    for (int i = 0; i < 20; ++i)
        draft();
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto listed = [this](const QString& id) { return workspace->listedRecord(id).value_or(WorkspaceRecord()); };
    const auto storedNow = [this](const QString& id) { return workspace->storedRecord(id).value_or(WorkspaceRecord()); };

    publishing::recoverInterruptedPublications(*workspace);
    const QString sentence = "Publishing was interrupted. Check the connected account before retrying.";
    EXPECT_EQ(listed(receipt.id())["status"], "uncertain");
    EXPECT_EQ(listed(running.id()).scheduleStatus(), "uncertain");
    EXPECT_EQ(listed(orphan.id()).scheduleStatus(), "uncertain");
    EXPECT_EQ(listed(orphan.id()).schedule().value("error"), sentence);
    // Finds the receipt recovery wrote for the draft that had none, which also shows that this
    // draft can't be posted again until someone settles it.
    const std::optional<WorkspaceRecord> orphanReceipt = publishing::findPublication(*workspace, orphan.id(), blocksANewAttempt);
    ASSERT_TRUE(orphanReceipt);
    EXPECT_EQ((*orphanReceipt)["status"], "uncertain");
    EXPECT_EQ(listed(wentOut.id()).scheduleStatus(), "posted");
    EXPECT_EQ(listed(articleReceipt.id())["status"], "uncertain");
    EXPECT_EQ(listed(article.id())["state"], "uncertain");
    EXPECT_EQ(listed(article.id())["articlePublicationError"], sentence);
    // The trashed records are compared whole, so even a changed timestamp would fail the test.
    EXPECT_EQ(storedNow(binnedReceipt.id()), binnedReceipt);
    EXPECT_EQ(storedNow(binnedDraft.id()), binnedDraft);
    EXPECT_FALSE(workspace->error());
    EXPECT_FALSE(workspace->recordsRead());
}

// For an article the outcome goes into `state` and the `articlePublication` fields while
// `updatedAt` stays as it was. A published draft differs: there the outcome moves `updatedAt` on.
TEST_F(Publications, RecoveryMarksAnInterruptedXArticleUncertainWithoutTouchingItsRevision)
{
    const WorkspaceRecord article = put("article", {{"title", "Essay"}, {"platform", "x"}, {"state", "draft"}}, projectID);
    const WorkspaceRecord receipt =
        put("publication", {{"contentKind", "article"}, {"draftId", article.id()}, {"status", "publishing"}}, projectID);
    publishing::recoverInterruptedPublications(*workspace);
    const QString sentence = "Publishing was interrupted. Check the connected account before retrying.";
    EXPECT_EQ(stored(receipt.id())["status"], "uncertain");
    const WorkspaceRecord after = stored(article.id());
    EXPECT_EQ(after["state"], "uncertain");
    EXPECT_EQ(after["articlePublicationStatus"], "uncertain");
    EXPECT_EQ(after["articlePublicationError"], sentence);
    EXPECT_EQ(after["updatedAt"], article["updatedAt"]) << "an open article editor must not turn stale";
    EXPECT_FALSE(workspace->error());
}

// The publishing lock tells a running attempt from an interrupted one: a receipt in "publishing"
// looks the same in both cases. While another process holds the lock, a retry is refused with an
// error, but recovery just does nothing and reports none, since it will be run again.
TEST_F(Publications, RecoveryAndRetryLeaveEverythingAloneWhileAnotherProcessPublishes)
{
    const WorkspaceRecord running = draft({{"status", "posting"}});
    const WorkspaceRecord receipt = put("publication", {{"draftId", running.id()}, {"status", "publishing"}}, projectID);
    test::LockHolder publisher(folder.path());
    // Without the lock really held, the checks below would prove nothing about it.
    ASSERT_TRUE(publisher.holding());
    // This sentence says "current" where the one for settled receipts says "active", so the match
    // shows that the lock caused the refusal.
    EXPECT_EQ(errorOf([&] { publishing::allowPublicationRetry(*workspace, receipt.id()); }),
              "Wait for the current publishing attempt to finish.");
    publishing::recoverInterruptedPublications(*workspace);
    EXPECT_EQ(stored(receipt.id())["status"], "publishing");
    EXPECT_EQ(stored(running.id()).scheduleStatus(), "posting");
    EXPECT_FALSE(workspace->error());

    // SIGKILL leaves the holder no chance to clean up, so the lock has to become free through the
    // end of the process alone.
    publisher.stop(SIGKILL);
    publishing::recoverInterruptedPublications(*workspace);
    EXPECT_EQ(stored(receipt.id())["status"], "uncertain");
}

// The pass each minute looks again only once something was written since it last found nothing
// open: an attempt another process left open is still settled at the next pass, and a pass that
// could not take the lock looks again at the next one though nothing was written.
TEST_F(Publications, ThePassEachMinuteLooksAgainOnceAnotherProcessWrote)
{
    draft();
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    // Remembers between passes what was last seen, so it has to outlive them; a new one for each
    // pass would look again each time.
    UnchangedSince settled;
    // The result tells whether the pass looked at all, not whether it found something to settle.
    // Whether the look counts as done is reported by the recovery's own return value.
    const auto pass = [&] {
        return settled.look(*workspace, [&] { return publishing::recoverInterruptedPublications(*workspace); });
    };
    EXPECT_TRUE(pass());
    EXPECT_FALSE(pass()) << "nothing was written since";

    // Another process began an attempt and was killed before it ended.
    WorkspaceRecord receipt;
    {
        // A second workspace on the same folder plays the other process. The records are built by
        // hand because the fixture's helpers write through `workspace`, and the write has to come
        // from outside it.
        Workspace other(folder.path());
        WorkspaceRecord running = WorkspaceRecord::newRecord("draft", projectID, other.now());
        running.setText("title", "Launch");
        running.setText("content", "Going out");
        running.setText("platform", "x");
        running.fields.insert("schedule", QJsonObject{{"status", "posting"}});
        running = other.put(running);
        receipt = WorkspaceRecord::newRecord("publication", projectID, other.now());
        receipt.setText("draftId", running.id());
        receipt.setText("status", "publishing");
        receipt = other.put(receipt);
    }
    {
        test::LockHolder publisher(folder.path());
        ASSERT_TRUE(publisher.holding());
        // The pass looks, because the other workspace wrote, but the held lock keeps it from
        // settling the attempt.
        EXPECT_TRUE(pass());
        EXPECT_EQ((*workspace->storedRecord(receipt.id()))["status"], "publishing");
    }
    EXPECT_TRUE(pass()) << "the last pass could not settle it";
    EXPECT_EQ((*workspace->storedRecord(receipt.id()))["status"], "uncertain");
    // The settling changed the store, so one more look is due. It finds nothing open and writes
    // nothing, which is why the pass after it can rest.
    EXPECT_TRUE(pass()) << "the settling was a write";
    EXPECT_FALSE(pass());
    EXPECT_FALSE(workspace->recordsRead());
}
