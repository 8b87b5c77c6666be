/*
 * Runs saves, Trash, restore, permanent deletion, bookmarks, in-place edits and listings against a
 * workspace in a folder set up by the fixture. A typical test saves a base record, writes a state
 * that an ordinary save would refuse or alter with storeRaw, reloads so the lists show it, and
 * then acts on a copy. Copies matter: save compares the update stamp, so a test must go on from
 * the record it got back or fetch it again, unless it wants the stale refusal. Refusals are
 * checked by their exact sentence, with empty text meaning success. Two tests reopen the workspace
 * on demand and check that the same rules hold without every record being read.
 */
#include "support/ErrorText.h"
#include "support/WorkspaceFixture.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

// Builds unsaved records in the workspace's project and turns a refused save into text. The
// members are protected because each TEST_F body is a class derived from this one.
class SavingTest : public test::WorkspaceFixture {
protected:
    WorkspaceRecord fresh(const QString& kind, QJsonObject fields = {})
    {
        // Starts from the defaults of a new record and lays the given fields over them, so a test
        // names only what matters to it. A default can be replaced this way but not taken out; a
        // test that needs a key missing removes it afterwards. Nothing is stored yet.
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, workspace->projectID(), workspace->now());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return record;
    }
    QString refusal(const WorkspaceRecord& record)
    {
        // Empty text means the save went through, and then the record really is in the workspace.
        // Later expectations in the same test see it.
        return errorOf([&] { workspace->save(record); });
    }
    // Stores the idea as picked for an X and a LinkedIn draft, and a TikTok consent naming the
    // second; returns the consent.
    WorkspaceRecord pickForDrafts(WorkspaceRecord idea, const WorkspaceRecord& x, const WorkspaceRecord& linkedin)
    {
        // The idea is taken by value, so the caller's own copy keeps its old status. Nothing is
        // reloaded here: the caller has to reload or reopen the workspace before relying on its
        // lists. The picked time is filled in so that a later check can see it being cleared.
        idea.setText(QStringLiteral("status"), QStringLiteral("picked"));
        idea.setText(QStringLiteral("pickedAt"), QStringLiteral("2025-01-01T00:00:00.000Z"));
        idea.fields.insert(QStringLiteral("versions"),
                           QJsonObject{{QStringLiteral("x"), x.id()}, {QStringLiteral("linkedin"), linkedin.id()}});
        storeRaw(idea);
        WorkspaceRecord consent = WorkspaceRecord::newRecord(QStringLiteral("tiktok-consent"), workspace->projectID(), workspace->now());
        consent.setText(QStringLiteral("draftId"), linkedin.id());
        storeRaw(consent);
        return consent;
    }
};

// Reads the literal as Latin-1, so it suits plain ASCII only. Text that might hold other
// characters goes through fromUtf8, as the refusal sentences below do.
QString k(const char* text) { return QString::fromLatin1(text); }

} // namespace

TEST_F(SavingTest, RefusalsOfNewRecords)
{
    // Each row breaks one rule and fills in the other fields, such as a title, that would
    // otherwise be refused first. The length rows go one over the limit: 201 for 200, 40,001 for
    // 40,000, 200,001 for 200,000. Text of spaces or line breaks counts as blank. The newsletter
    // with revision 2 is refused because it is new and has no stored revision to match.
    struct Case {
        const char* kind;
        QJsonObject fields;
        const char* sentence;
    } cases[] = {
        {"idea", {{k("topic"), k(" ")}, {k("text"), k("x")}}, "Enter a title before saving."},
        {"idea", {{k("topic"), k("T")}, {k("text"), k(" \n")}}, "Enter the idea before saving."},
        {"source", {{k("title"), k("T")}, {k("projectId"), k("nope")}}, "Choose an existing project."},
        {"source", {{k("title"), k("T")}, {k("url"), k("http://example.com")}}, "Enter an HTTPS source link."},
        {"source", {{k("title"), k("T")}, {k("url"), k("https://user:pw@example.com")}}, "Enter an HTTPS source link."},
        {"draft", {{k("title"), QString(201, u't')}, {k("content"), k("c")}},
         "Use up to 200 characters for the title and 40,000 for the draft."},
        {"draft", {{k("title"), k("t")}, {k("content"), QString(40001, u'c')}},
         "Use up to 200 characters for the title and 40,000 for the draft."},
        {"draft", {{k("title"), k("t")}, {k("xArticleID"), k("missing")}}, "Choose an X article from this project."},
        {"draft", {{k("title"), k("t")}, {k("format"), k("reply")}, {k("platform"), k("linkedin")},
                   {k("replyTo"), QJsonObject{{k("url"), k("https://x.com/a/status/1")}}}},
         "Enter the X post you are replying to."},
        {"draft", {{k("title"), k("t")}, {k("format"), k("reply")}, {k("replyTo"), QJsonObject{{k("text"), k(" ")}}}},
         "Enter the X post you are replying to."},
        {"draft", {{k("title"), k("t")}, {k("image"), QJsonObject{}}, {k("video"), QJsonObject{}}},
         "Choose one attachment to keep in Writing Studio before saving."},
        {"article", {{k("title"), k("A")}, {k("platform"), k("linkedin")}}, "Choose X for an article draft."},
        {"newsletter", {{k("title"), k("N")}, {k("audience"), k("paid")}}, "Choose an audience in Newsletter settings."},
        {"newsletter", {{k("title"), k("N")}, {k("sendEmail"), k("yes")}},
         "Check the Email subscribers setting in Newsletter settings."},
        {"newsletter", {{k("title"), k("N")}, {k("body"), QString(200001, u'b')}},
         "Shorten the newsletter to 200,000 characters or less."},
        {"script", {{k("title"), QString(301, u't')}}, "Shorten the title to 300 characters or less."},
        {"newsletter", {{k("title"), k("N")}, {k("revision"), 2}}, "Reopen the latest version of this newsletter before saving."},
        {"source", {{k("title"), k("T")}, {k("planMarkdown"), QString(100001, u'p')}},
         "Choose UTF-8 Markdown with up to 100,000 characters."},
        // A mention is titled by its author; a "title" is no field of it.
        {"reply-inbox", {{k("title"), k("Mention")}, {k("text"), k("Hi")}}, "Enter a title before saving."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(fresh(QString::fromLatin1(c.kind), c.fields)), QString::fromUtf8(c.sentence)) << c.sentence;
}

TEST_F(SavingTest, XReplyLinks)
{
    // The name abcdefghijklmnop has 16 letters and is refused. A post number of 19 digits is
    // accepted, but one of 20 is not, even though 12345678901234567890 would fit an unsigned
    // 64-bit integer. The last row guards against a pattern whose "$" also matches just before a
    // final line break.
    struct Case {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://x.com/i/web/status/123", true},
        {"https://twitter.com/user/statuses/123/photo", true},
        {"https://mobile.x.com/abc_1/status/9?s=20", true},
        {"http://x.com/i/web/status/123", false},
        {"https://X.com/user/status/123", false},
        {"https://x.com/abcdefghijklmnop/status/123", false},
        {"https://x.com/user/status/1234567890123456789", true},
        {"https://x.com/user/status/12345678901234567890", false},
        {"https://x.com/user/status/1234567890123456789012345", false},
        {"https://x.com/user/status/12345678901234567890123456", false},
        {"https://x.com/user/status/12a", false},
        {"https://x.com/user/status/123\n", false},
    };
    for (const Case& c : cases) {
        const WorkspaceRecord reply = fresh(k("draft"), {{k("title"), k("t")},
                                                         {k("format"), k("reply")},
                                                         {k("replyTo"), QJsonObject{{k("url"), k(c.url)}}}});
        // Only acceptance is compared, not the wording. Each accepted row also leaves a saved
        // reply draft behind, which does not affect the rows after it.
        EXPECT_EQ(refusal(reply).isEmpty(), c.accepted) << c.url;
    }
}

TEST_F(SavingTest, SourceLinks)
{
    struct Case {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://example.com/a/b?q=1#top", true},
        {"https://example.com/search?q=writer@example.org", true},
        {"https://example.com?ref=@writer", true},
        {"https://example.com#by@someone", true},
        {"https://medium.com/@writer/post", true},
        {"https://@example.com/", false},
        {"https://:pw@example.com/", false},
        {"https://user@example.com/", false},
        {"HTTPS://example.com/", false},
        {"https:example.com", false},
        {"https://example.com/a b", false},
    };
    for (const Case& c : cases) {
        const WorkspaceRecord source = fresh(k("source"), {{k("title"), k("T")}, {k("url"), k(c.url)}});
        EXPECT_EQ(refusal(source), c.accepted ? QString() : k("Enter an HTTPS source link.")) << c.url;
    }
}

TEST_F(SavingTest, LimitsAcceptTheirExactMaximum)
{
    // These are the partners of the one-over rows in RefusalsOfNewRecords: together they pin each
    // limit from both sides, so an off-by-one change in either direction fails a test.
    EXPECT_EQ(refusal(fresh(k("draft"), {{k("title"), QString(200, u't')}, {k("content"), QString(40000, u'c')}})),
              QString());
    EXPECT_EQ(refusal(fresh(k("source"), {{k("title"), k("T")}, {k("planMarkdown"), QString(100000, u'p')}})),
              QString());
    EXPECT_EQ(refusal(fresh(k("newsletter"), {{k("title"), k("N")}, {k("body"), QString(200000, u'b')}})), QString());
}

TEST_F(SavingTest, NormalisationOfKinds)
{
    // The script asks for another platform and carries a schedule and an audience. Saving corrects
    // these silently instead of refusing: the platform is forced back and the keys that belong to
    // other kinds are dropped. The first save also sets the revision to 1.
    const WorkspaceRecord script = workspace->save(fresh(k("script"), {{k("title"), k("S")},
                                                                 {k("platform"), k("x")},
                                                                 {k("schedule"), QJsonObject{}},
                                                                 {k("audience"), k("everyone")}}));
    EXPECT_EQ(script[k("platform")], k("youtube"));
    EXPECT_EQ(script[k("state")], k("draft"));
    EXPECT_EQ(script.fields.value(k("revision")).toInt(), 1);
    EXPECT_FALSE(script.fields.contains(k("schedule")));
    EXPECT_FALSE(script.fields.contains(k("audience")));
    EXPECT_FALSE(script.fields.contains(k("sendEmail")));

    // An empty platform on an article is filled in with X. Another platform is refused for an
    // ordinary article, as RefusalsOfNewRecords shows, but is kept when writingOnly is set.
    EXPECT_EQ(workspace->save(fresh(k("article"), {{k("title"), k("A")}, {k("platform"), QString()}}))[k("platform")], k("x"));
    EXPECT_EQ(workspace->save(fresh(k("article"), {{k("title"), k("A")}, {k("platform"), k("linkedin")}, {k("writingOnly"), true}}))
                  [k("platform")],
              k("linkedin"));

    WorkspaceRecord letter = fresh(k("newsletter"), {{k("title"), k("N")}});
    // New newsletters start with sendEmail on, so the keys are removed to show what saving does
    // without them. A missing sendEmail becomes false, not the default of a new record: an
    // incomplete letter is not set to go out by email.
    letter.fields.remove(k("audience"));
    letter.fields.remove(k("sendEmail"));
    letter = workspace->save(letter);
    EXPECT_EQ(letter[k("audience")], k("everyone"));
    EXPECT_EQ(letter.fields.value(k("sendEmail")), QJsonValue(false));

    // Both article links are dropped from a LinkedIn draft, whether empty like the first or filled
    // like the second. The reference number runs across kinds: the script, the two articles and
    // the newsletter saved above took 002 to 005.
    const WorkspaceRecord linkedin = workspace->save(fresh(k("draft"), {{k("title"), k("t")},
                                                                 {k("platform"), k("linkedin")},
                                                                 {k("xArticleID"), QString()},
                                                                 {k("linkedinArticleID"), k("l")}}));
    EXPECT_FALSE(linkedin.fields.contains(k("xArticleID")));
    EXPECT_FALSE(linkedin.fields.contains(k("linkedinArticleID")));
    EXPECT_EQ(linkedin[k("referenceId")], k("THE-006")); // after the seed and four long-form items
}

TEST_F(SavingTest, StaleCopiesAreRefused)
{
    const WorkspaceRecord first = draft();
    // The first copy keeps the stamp from before this save, so saving it again later would
    // overwrite the edit. That is what the refusal prevents.
    WorkspaceRecord edited = first;
    edited.setText(k("content"), k("Changed"));
    const WorkspaceRecord saved = workspace->save(edited);
    EXPECT_GT(saved[k("updatedAt")], first[k("updatedAt")]);
    EXPECT_EQ(refusal(first),
              k("This item changed in another window or agent. Reopen the latest version before saving."));

    WorkspaceRecord letter = workspace->save(fresh(k("newsletter"), {{k("title"), k("N")}}));
    WorkspaceRecord older = letter;
    // This copy is otherwise current, so it is the revision number that gets it refused. The
    // refused save changes nothing, which is why the letter itself can still be saved next and
    // moves from revision 1 to 2.
    older.fields.insert(k("revision"), 0);
    EXPECT_EQ(refusal(older), k("Reopen the latest version of this newsletter before saving."));
    letter = workspace->save(letter);
    EXPECT_EQ(letter.fields.value(k("revision")).toInt(), 2);
    // The published state is written straight to the store. The copy saved afterwards does not
    // carry it, so the refusal has to come from the stored record and not from what the caller
    // hands in.
    WorkspaceRecord sent = letter;
    sent.setText(k("state"), k("published"));
    storeRaw(sent);
    workspace->reload();
    EXPECT_EQ(refusal(letter), k("Check this newsletter in Substack before editing."));
}

TEST_F(SavingTest, FieldsOwnedByOtherOperationsAreCarriedOver)
{
    WorkspaceRecord d = draft();
    // Bookmarks, comments and generation marks are changed by other operations, so a save must
    // take them from the stored record. They are written raw here because save would not accept
    // them from a caller.
    WorkspaceRecord stored = d;
    stored.fields.insert(k("bookmarked"), true);
    stored.fields.insert(k("reviewComments"), QJsonArray{QJsonObject{{k("id"), k("c1")}}});
    stored.fields.insert(k("mobileGenerationPending"), true);
    stored.setText(k("generationError"), k("e"));
    storeRaw(stored);
    workspace->reload();

    // Leaves out the bookmark and empties the comments, as an editor with an incomplete copy
    // might. Both come back from the stored record. The pending mark also stays, because the
    // content has not changed.
    WorkspaceRecord incoming = *find(d.id());
    incoming.fields.remove(k("bookmarked"));
    incoming.fields.insert(k("reviewComments"), QJsonArray{});
    d = workspace->save(incoming);
    EXPECT_EQ(d.fields.value(k("bookmarked")), QJsonValue(true));
    EXPECT_EQ(d.comments().size(), 1);
    EXPECT_TRUE(d.fields.contains(k("mobileGenerationPending")));
    // Once the writer changes the text, the pending generation and its error no longer apply to
    // it, so both marks are cleared by this save.
    d.setText(k("content"), k("Edited by the writer"));
    d = workspace->save(d);
    EXPECT_FALSE(d.fields.contains(k("mobileGenerationPending")));
    EXPECT_FALSE(d.fields.contains(k("generationError")));

    // With no stored record to carry a bookmark over from, the incoming one is dropped instead of
    // trusted.
    WorkspaceRecord newOne = fresh(k("source"), {{k("title"), k("S")}, {k("bookmarked"), true}});
    EXPECT_FALSE(workspace->save(newOne).fields.contains(k("bookmarked")));

    WorkspaceRecord letter = workspace->save(fresh(k("newsletter"), {{k("title"), k("N")},
                                                               {k("appliedRevisionCommentIDs"), QJsonArray{k("a")}}}));
    WorkspaceRecord remote = letter;
    remote.setText(k("remoteId"), k("r1"));
    // The applied comment ids are the exception: they are merged, not replaced. The stored a, b, a
    // comes first without its repeat, then what is new in the incoming c, a, which gives a, b, c.
    // An id once recorded as applied is therefore not lost through an older copy.
    remote.fields.insert(k("appliedRevisionCommentIDs"), QJsonArray{k("a"), k("b"), k("a")});
    storeRaw(remote);
    workspace->reload();
    letter.fields.insert(k("appliedRevisionCommentIDs"), QJsonArray{k("c"), k("a")});
    letter.setText(k("remoteId"), k("forged"));
    letter = workspace->save(letter);
    EXPECT_EQ(letter.appliedRevisionCommentIDs(), (QStringList{k("a"), k("b"), k("c")}));
    EXPECT_EQ(letter[k("remoteId")], k("r1"));
}

// A mention stands outside every project, and only the inbox's own operations change its status and
// its reply draft: a save starts a new one unread and carries the stored ones over.
TEST_F(SavingTest, InboxRowsStandOutsideProjectsAndKeepTheirStatus)
{
    // The fresh record is given the current project, a status and a draft id, so the checks below
    // show that the save itself takes out or resets all three.
    WorkspaceRecord mention = fresh(k("reply-inbox"), {{k("id"), k("reply-x-1-7")}, {k("author"), k("ana")},
                                                       {k("text"), k("Hi")}, {k("status"), k("drafted")},
                                                       {k("draftId"), k("forged")}});
    mention = workspace->save(mention);
    EXPECT_FALSE(mention.fields.contains(k("projectId")));
    EXPECT_EQ(mention[k("status")], k("unread"));
    EXPECT_EQ(mention[k("draftId")], k(""));

    WorkspaceRecord ignored = mention;
    ignored.setText(k("status"), k("archived"));
    ignored.setText(k("draftId"), k("d1"));
    storeRaw(ignored);
    workspace->reload();
    // The edit starts from the reloaded record, so its stamp is current. Its text is accepted
    // while its status and draft id are quietly put back to the stored ones.
    WorkspaceRecord edited = *find(mention.id());
    edited.setText(k("status"), k("read"));
    edited.setText(k("draftId"), k(""));
    edited.setText(k("text"), k("Edited"));
    edited = workspace->save(edited);
    EXPECT_EQ(edited[k("text")], k("Edited"));
    EXPECT_EQ(edited[k("status")], k("archived"));
    EXPECT_EQ(edited[k("draftId")], k("d1"));

    // This copy dates from before the edit above, so the ordinary stale check applies to mentions
    // as well.
    EXPECT_EQ(refusal(mention), k("This item changed in another window or agent. Reopen the latest version before saving."));
}

TEST_F(SavingTest, QueuedSlotsSurviveOnlyUnchangedContent)
{
    WorkspaceRecord d = draft(k("Queued text"));
    WorkspaceRecord queued = d;
    // The slot is written raw, as if scheduling had put it there. The rest of the test checks
    // which later changes may keep it.
    const QJsonObject slot{{k("status"), k("queued")}, {k("slotAt"), k("2030-01-01T10:00:00.000Z")}};
    queued.fields.insert(k("schedule"), slot);
    storeRaw(queued);
    workspace->reload();

    // The brief is not part of what gets posted, so changing it leaves the queued time in place.
    WorkspaceRecord brief = *find(d.id());
    brief.setText(k("brief"), k("new brief"));
    brief = workspace->save(brief);
    EXPECT_EQ(brief.scheduleStatus(), k("queued"));

    WorkspaceRecord viaScheduling = brief;
    viaScheduling.setText(k("content"), k("Queued text!"));
    // Passing true as the last argument keeps the slot even though the content changed. The same
    // kind of change through a plain save, further down, loses it. The call is made inside
    // withChanges, which hands it the open database.
    const WorkspaceRecord kept = workspace->withChanges([&] { return workspace->saveCurrent(viaScheduling, *workspace->database(), true); });
    EXPECT_EQ(kept.scheduleStatus(), k("queued"));

    // Media slots compare as objects: a null slot is no attachment, like a missing one.
    WorkspaceRecord nulls = kept;
    // If null were compared with a missing key as a plain value, this save would look like a
    // change of media and take the post out of the queue for nothing.
    nulls.fields.insert(k("image"), QJsonValue::Null);
    nulls.fields.insert(k("videoThumbnail"), QJsonValue::Null);
    EXPECT_EQ(workspace->save(nulls).scheduleStatus(), k("queued"));

    WorkspaceRecord changed = *find(d.id());
    // A single changed character is enough. The post goes back to ready, loses its time and gets a
    // message for the writer, so altered text is not posted at a time chosen for the old text.
    changed.setText(k("content"), k("Queued text?"));
    changed = workspace->save(changed);
    EXPECT_EQ(changed.scheduleStatus(), k("ready"));
    EXPECT_EQ(changed.schedule().value(k("slotAt")).toString(), QString());
    EXPECT_EQ(changed.schedule().value(k("error")).toString(),
              k("This post changed. Review it and choose a new posting time."));

    // A posted draft cannot be saved even when nothing in the copy has changed, since the refusal
    // depends on the stored status and not on a difference.
    WorkspaceRecord posted = changed;
    posted.fields.insert(k("schedule"), QJsonObject{{k("status"), k("posted")}});
    storeRaw(posted);
    workspace->reload();
    EXPECT_EQ(refusal(*find(d.id())), k("This post is already publishing or published. Create a new draft to revise it."));
}

TEST_F(SavingTest, BothAttachmentsMaySurviveOnlyUnchanged)
{
    WorkspaceRecord d = draft();
    // Two attachments can get into the store only by a raw write here, because save refuses them
    // on a new draft.
    WorkspaceRecord both = d;
    both.fields.insert(k("image"), QJsonObject{{k("file"), k("a.png")}});
    both.fields.insert(k("video"), QJsonObject{{k("id"), k("v")}});
    storeRaw(both);
    workspace->reload();
    WorkspaceRecord again = *find(d.id());
    // An unchanged pair is let through, so a draft stored this way can still have its other fields
    // edited. Changing either attachment brings the choice back, as the next step shows.
    again = workspace->save(again);
    again.fields.insert(k("image"), QJsonObject{{k("file"), k("b.png")}});
    EXPECT_EQ(refusal(again), k("Choose one attachment to keep in Writing Studio before saving."));

    // A null slot beside a kept image is no second attachment.
    WorkspaceRecord single = draft();
    single.fields.insert(k("image"), QJsonObject{{k("file"), k("a.png")}});
    storeRaw(single);
    workspace->reload();
    WorkspaceRecord withNull = *find(single.id());
    // The null counts as no attachment here too; otherwise a draft with one image could not be
    // saved.
    withNull.fields.insert(k("video"), QJsonValue::Null);
    EXPECT_NO_THROW(workspace->save(withNull));
}

// --- library items --------------------------------------------------------------

TEST_F(SavingTest, TrashAndRestore)
{
    WorkspaceRecord d = draft();
    WorkspaceRecord queued = d;
    // The draft is queued before it goes to Trash, to show that its schedule is cleared there and
    // does not return on restore. A restored draft therefore needs a new posting time.
    queued.fields.insert(k("schedule"), QJsonObject{{k("status"), k("queued")}, {k("slotAt"), k("s")}});
    storeRaw(queued);
    workspace->reload();
    workspace->trashLibraryItem(*find(d.id()));
    const WorkspaceRecord trashed = *find(d.id());
    EXPECT_FALSE(trashed[k("trashedAt")].isEmpty());
    EXPECT_TRUE(trashed.schedule().isEmpty());
    // The copy already carries trashedAt, so a second attempt finds nothing to move and is
    // refused. A save is refused with a sentence of its own that points to restoring.
    EXPECT_EQ(errorOf([&] { workspace->trashLibraryItem(trashed); }), k("This item changed. Refresh it before deleting."));
    EXPECT_EQ(refusal(trashed), k("This item is in Trash. Restore it before editing."));

    workspace->restoreLibraryItem(trashed);
    const WorkspaceRecord restored = *find(d.id());
    EXPECT_EQ(restored[k("trashedAt")], QString());
    EXPECT_TRUE(restored.schedule().isEmpty());
    // The same trashed copy is used a second time. The stored record has been restored since, so
    // the copy no longer describes it.
    EXPECT_EQ(errorOf([&] { workspace->restoreLibraryItem(trashed); }), k("This item changed. Refresh Trash and try again."));

    // For an open idea, Trash also sets the status to skipped. Restoring has to undo this as well
    // as the trash stamp, or the idea would come back but stay skipped.
    const WorkspaceRecord open = idea();
    workspace->trashLibraryItem(open);
    EXPECT_EQ((*find(open.id()))[k("status")], k("skipped"));
    workspace->restoreLibraryItem(*find(open.id()));
    const WorkspaceRecord back = *find(open.id());
    EXPECT_EQ(back[k("status")], k("draft"));
    EXPECT_EQ(back[k("skippedAt")], QString());
    EXPECT_EQ(back[k("trashedAt")], QString());
}

TEST_F(SavingTest, PublishingHistoryAndTheLeaseBlockTrash)
{
    const WorkspaceRecord d = draft();
    WorkspaceRecord receipt = WorkspaceRecord::newRecord(k("publication"), workspace->projectID(), workspace->now());
    receipt.setText(k("draftId"), d.id());
    // Even a failed attempt counts as publishing history, so the draft it names has to stay.
    receipt.setText(k("status"), k("failed"));
    storeRaw(receipt);
    workspace->reload();
    EXPECT_EQ(errorOf([&] { workspace->trashLibraryItem(d); }), k("This post has publishing history and cannot be deleted here."));

    const WorkspaceRecord other = draft(k("Another"));
    {
        // The lease lives only in this block. Leaving the block ends the claim, and the same draft
        // can then be moved to Trash, which proves that the refusal came from the lease and left
        // the draft untouched.
        const PublicationLease lease = workspace->claimPublication();
        EXPECT_EQ(errorOf([&] { workspace->trashLibraryItem(other); }), k("Wait for the current publishing attempt to finish."));
    }
    workspace->trashLibraryItem(other);
    EXPECT_FALSE((*find(other.id()))[k("trashedAt")].isEmpty());
}

// On a workspace whose records stay on disk, Trash and restore read their one item, and Trash the
// few records whose text names it, with the same refusals as over the lists; nothing reads every
// record.
TEST_F(SavingTest, OnAWorkspaceLeftOnDiskTrashAndRestoreReadTheirItemWithoutReadingEveryRecord)
{
    const WorkspaceRecord published = draft(k("Published"));
    WorkspaceRecord receipt = WorkspaceRecord::newRecord(k("publication"), workspace->projectID(), workspace->now());
    receipt.setText(k("draftId"), published.id());
    receipt.setText(k("status"), k("failed"));
    storeRaw(receipt);
    // A receipt in Trash names its draft too, but only one out of it counts, as over the lists.
    const WorkspaceRecord unnamed = draft(k("Named in Trash only"));
    WorkspaceRecord binned = WorkspaceRecord::newRecord(k("publication"), workspace->projectID(), workspace->now());
    binned.setText(k("draftId"), unnamed.id());
    binned.setText(k("status"), k("failed"));
    binned.setText(k("trashedAt"), k("2026-01-01T00:00:00.000Z"));
    storeRaw(binned);
    const WorkspaceRecord plain = draft(k("Plain"));
    const WorkspaceRecord open = idea();
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    // Reopens the same folder without loading the lists. The new workspace is built before the
    // assignment destroys the old one, so both exist for a moment.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    EXPECT_EQ(errorOf([&] { workspace->trashLibraryItem(published); }), k("This post has publishing history and cannot be deleted here."));
    workspace->trashLibraryItem(unnamed);
    workspace->trashLibraryItem(plain);
    // Records are fetched by id with storedRecord, so the check on recordsRead() at the end is not
    // disturbed by the test's own reading.
    const WorkspaceRecord trashed = *workspace->storedRecord(plain.id());
    EXPECT_FALSE(trashed[k("trashedAt")].isEmpty());
    // The plain copy predates the move to Trash. Both operations therefore refuse it, each with
    // its own sentence, just as they do over the lists.
    EXPECT_EQ(errorOf([&] { workspace->trashLibraryItem(plain); }), k("This item changed. Refresh it before deleting."));
    EXPECT_EQ(errorOf([&] { workspace->restoreLibraryItem(plain); }), k("This item changed. Refresh Trash and try again."));
    workspace->restoreLibraryItem(trashed);
    EXPECT_EQ((*workspace->storedRecord(plain.id()))[k("trashedAt")], QString());
    EXPECT_EQ(errorOf([&] { workspace->restoreLibraryItem(trashed); }), k("This item changed. Refresh Trash and try again."));

    workspace->trashLibraryItem(open);
    const WorkspaceRecord skipped = *workspace->storedRecord(open.id());
    EXPECT_EQ(skipped[k("status")], k("skipped"));
    workspace->restoreLibraryItem(skipped);
    EXPECT_EQ((*workspace->storedRecord(open.id()))[k("status")], k("draft"));
    // Checked last, so it covers the refusals as well as the successful moves above.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(SavingTest, DeletingForGood)
{
    const WorkspaceRecord source = idea();
    WorkspaceRecord d1 = draft(k("One")), d2 = draft(k("Two"));
    // The first draft names the idea through ideaId, while the second is tied to it only through
    // the idea's versions. It is saved before pickForDrafts, so the ids in the versions are those
    // of stored drafts.
    d1.setText(k("ideaId"), source.id());
    d1 = workspace->save(d1);
    const WorkspaceRecord consent = pickForDrafts(source, d1, d2);
    workspace->reload();

    // Removing the second draft takes its consent with it and its entry out of the idea's
    // versions. The idea stays picked because the first draft is still listed.
    workspace->trashLibraryItem(d2);
    const WorkspaceRecord trashed = *find(d2.id());
    workspace->deleteLibraryItem(trashed);
    EXPECT_FALSE(find(d2.id()));
    EXPECT_FALSE(find(consent.id()));
    EXPECT_EQ((*find(source.id())).draftVersions().size(), 1);
    EXPECT_EQ((*find(source.id()))[k("status")], k("picked"));
    EXPECT_EQ(errorOf([&] { workspace->deleteLibraryItem(trashed); }),
              k("Only items already in Trash can be permanently deleted."));
    // The id is remembered in the settings after the record is gone. That is how a save of an old
    // copy can be told from a new record; without it the copy would bring the deleted item back.
    EXPECT_EQ(workspace->settings().value(k("libraryDeletedIDs")).toArray(), QJsonArray{d2.id()});
    EXPECT_EQ(refusal(trashed), k("This item was permanently deleted. Create a new draft or idea instead."));
    EXPECT_EQ(workspace->database()->oneInteger("SELECT count(*) FROM content_revisions WHERE record_id = ?"), 0);

    // This is the last draft the idea was picked for. With no version left, the idea opens again:
    // its status returns to draft and the picked time is emptied.
    workspace->trashLibraryItem(*find(d1.id()));
    workspace->deleteLibraryItem(*find(d1.id()));
    const WorkspaceRecord reopened = *find(source.id());
    EXPECT_EQ(reopened[k("status")], k("draft"));
    EXPECT_EQ(reopened[k("pickedAt")], QString());

    // Deleting the idea unlinks the drafts made from it.
    WorkspaceRecord d3 = draft(k("Three"));
    // The idea is open again, so a new draft can point to it. When the idea is deleted, the draft
    // stays and only its link is emptied.
    d3.setText(k("ideaId"), source.id());
    d3 = workspace->save(d3);
    workspace->trashLibraryItem(*find(source.id()));
    workspace->deleteLibraryItem(*find(source.id()));
    EXPECT_EQ((*find(d3.id()))[k("ideaId")], QString());
}

// On a workspace left on disk, deleting for good reads the item and the few records whose stored
// text names it, and does all it does over the lists: links to it are undone, its consent goes, a
// project with an item is refused; and the lists read afterwards show the result.
TEST_F(SavingTest, OnAWorkspaceLeftOnDiskDeletingForGoodReadsOnlyWhatNamesTheItem)
{
    const WorkspaceRecord source = idea();
    WorkspaceRecord d1 = draft(k("One")), d2 = draft(k("Two")), d3 = draft(k("Three"));
    // Goes through pointers so that each saved copy replaces the original variable. The later
    // steps then work with the current stamps.
    for (WorkspaceRecord* made : {&d1, &d3}) {
        made->setText(k("ideaId"), source.id());
        *made = workspace->save(*made);
    }
    const WorkspaceRecord consent = pickForDrafts(source, d1, d2);
    // Builds a project that is already in Trash by writing the stamp directly, and returns the
    // stored record. One of the two then gets a draft so that their deletions turn out
    // differently.
    const auto binnedProject = [&](const char* name) {
        WorkspaceRecord project = WorkspaceRecord::newRecord(k("project"), QString(), workspace->now());
        project.setText(k("name"), k(name));
        project.setText(k("trashedAt"), k("2026-01-01T00:00:00.000Z"));
        return putRecord(project);
    };
    const WorkspaceRecord holding = binnedProject("Holding");
    const WorkspaceRecord empty = binnedProject("Empty");
    put(k("draft"), {{k("content"), k("Held")}}, holding.id());
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    // This draft goes to Trash before the workspace is reopened, so the first deletion below
    // starts from what is on disk.
    workspace->trashLibraryItem(*find(d2.id()));
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    // Captures the fixture, not a particular workspace, and reads one record by id without loading
    // the lists.
    const auto stored = [&](const QString& id) { return workspace->storedRecord(id); };

    // The window hears that Trash changed.
    QSignalSpy trashChanged(workspace.get(), &Workspace::trashedRecordsChanged);
    workspace->deleteLibraryItem(*stored(d2.id()));
    EXPECT_EQ(trashChanged.count(), 1);
    EXPECT_FALSE(stored(d2.id()));
    EXPECT_FALSE(stored(consent.id()));
    EXPECT_EQ(stored(source.id())->draftVersions().size(), 1);
    // The project in Trash still holds one draft. The refusal leaves it in place, which is why its
    // id is missing from the deleted ids checked below.
    EXPECT_EQ(errorOf([&] { workspace->deleteLibraryItem(*stored(holding.id())); }),
              k("This project still holds 1 item. Move it to another project or delete it first."));
    workspace->deleteLibraryItem(*stored(empty.id()));
    EXPECT_FALSE(stored(empty.id()));
    workspace->trashLibraryItem(*stored(d1.id()));
    workspace->deleteLibraryItem(*stored(d1.id()));
    EXPECT_EQ((*stored(source.id()))[k("status")], k("draft"));
    workspace->trashLibraryItem(*stored(source.id()));
    workspace->deleteLibraryItem(*stored(source.id()));
    EXPECT_EQ((*stored(d3.id()))[k("ideaId")], QString());
    // The ids appear in the order of deletion. The consent was removed along with its draft but is
    // not listed: only items deleted by request are remembered.
    EXPECT_EQ(workspace->settings().value(k("libraryDeletedIDs")).toArray(),
              (QJsonArray{d2.id(), empty.id(), d1.id(), source.id()}));
    // Has to come before the find calls below, which may load the lists.
    EXPECT_FALSE(workspace->recordsRead());

    for (const QString& gone : {d1.id(), d2.id(), source.id(), consent.id(), empty.id()})
        EXPECT_FALSE(find(gone)) << gone.toStdString();
    EXPECT_EQ((*find(d3.id()))[k("ideaId")], QString());
    EXPECT_TRUE(find(holding.id()));
}

TEST_F(SavingTest, BookmarksLeaveUpdatedAtAlone)
{
    const WorkspaceRecord d = draft();
    workspace->setBookmarked(d, true);
    EXPECT_TRUE(find(d.id())->isBookmarked());
    // A bookmark is not an edit. If it moved the stamp, an editor already open on this record
    // would be refused at its next save; the save that follows shows that it is not.
    EXPECT_EQ((*find(d.id()))[k("updatedAt")], d[k("updatedAt")]);
    workspace->save(d); // the editor's copy is still current
    // The copy is older than the save just made, yet the bookmark can still be changed. Only a
    // record that no longer exists is refused, as the last check shows. Removing the mark deletes
    // the key and does not store false.
    workspace->setBookmarked(d, false);
    EXPECT_FALSE(find(d.id())->fields.contains(k("bookmarked")));
    WorkspaceRecord gone = d;
    gone.setText(k("id"), k("nobody"));
    EXPECT_EQ(errorOf([&] { workspace->setBookmarked(gone, true); }), k("This item is no longer available."));
}

TEST_F(SavingTest, InPlaceEdits)
{
    const WorkspaceRecord open = idea(k("Old idea"));
    // For an idea, the topic and text are trimmed and the text before the edit is kept in
    // previousText. The two empty options mean that the format and article link are not being set.
    const WorkspaceRecord edited = workspace->updatePostText(open, k(" New topic "), k("  New idea \n"), std::nullopt, std::nullopt);
    EXPECT_EQ(edited[k("topic")], k("New topic"));
    EXPECT_EQ(edited[k("text")], k("New idea"));
    EXPECT_EQ(edited[k("previousText")], k("Old idea"));
    const QString sentence = k("Enter up to 2,000 characters for an open idea.");
    // One character over the limit of 2,000 and a blank text give the same sentence, since it
    // states both the limit and the need for text.
    EXPECT_EQ(errorOf([&] { workspace->updatePostText(edited, k("t"), QString(2001, u'a'), {}, {}); }), sentence);
    EXPECT_EQ(errorOf([&] { workspace->updatePostText(edited, k("t"), k(" "), {}, {}); }), sentence);
    EXPECT_EQ(errorOf([&] { workspace->updatePostText(open, k("t"), k("x"), {}, {}); }),
              k("This item changed. Reopen the latest version before editing."));

    WorkspaceRecord linkedin = draft();
    linkedin.setText(k("platform"), k("linkedin"));
    linkedin = workspace->save(linkedin);
    // Unlike an idea, a post keeps the spaces around its content. Threads and X article links do
    // not apply to LinkedIn, so the requested format becomes a plain post and the link is dropped,
    // without a refusal. The next call shows a thread being kept on a draft where it does apply.
    const WorkspaceRecord post = workspace->updatePostText(linkedin, k("Title"), k("  body kept  "), k("thread"), k("a1"));
    EXPECT_EQ(post[k("content")], k("  body kept  "));
    EXPECT_EQ(post[k("format")], k("post"));
    EXPECT_FALSE(post.fields.contains(k("xArticleID")));
    const WorkspaceRecord onX = workspace->updatePostText(draft(), k("T"), k("x text"), k("thread"), QString());
    EXPECT_EQ(onX[k("format")], k("thread"));

    const WorkspaceRecord source = add(k("source"), {{k("title"), k("S")}});
    EXPECT_EQ(errorOf([&] { workspace->updatePostText(source, k("t"), k("x"), {}, {}); }), k("Choose an idea or post to edit."));
}

TEST_F(SavingTest, Listings)
{
    // Writes the records raw, since some of these states are reached by publishing and not by a
    // save. The lists show them only after the reload below.
    auto stored = [&](const QString& kind, QJsonObject fields) {
        WorkspaceRecord r = WorkspaceRecord::newRecord(kind, workspace->projectID(), workspace->now());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            r.fields.insert(it.key(), it.value());
        storeRaw(r);
        return r.id();
    };
    // Each kind shows that it is finished in a different field: a draft in its schedule, a
    // newsletter in its state and an article in its link. A script marked as published stays among
    // the drafts.
    const QString posted = stored(k("draft"), {{k("schedule"), QJsonObject{{k("status"), k("posted")}}}});
    const QString sent = stored(k("newsletter"), {{k("state"), k("published")}});
    const QString linked = stored(k("article"), {{k("articleURL"), k("https://x.com/a")}});
    const QString script = stored(k("script"), {{k("state"), k("published")}});
    const QString elsewhere = WorkspaceRecord::newRecord(k("draft"), k("other-project"), QDateTime::currentDateTimeUtc()).id();
    workspace->reload();
    QStringList ids;
    for (const WorkspaceRecord& r : workspace->workspaceDrafts())
        ids.append(r.id());
    EXPECT_TRUE(ids.contains(script));
    EXPECT_FALSE(ids.contains(posted));
    EXPECT_FALSE(ids.contains(sent));
    EXPECT_FALSE(ids.contains(linked));
    EXPECT_FALSE(ids.contains(elsewhere));
    EXPECT_EQ(workspace->items(k("script")).size(), 1);
}

TEST_F(SavingTest, ARecordHandedStraightFromTheListsIsSaved)
{
    // Saving reloads the lists before it reads the record, so it works on its own copy.
    const QString id = draft().id();
    const WorkspaceRecord* listed = nullptr;
    for (const WorkspaceRecord& record : workspace->records())
        if (record.id() == id)
            listed = &record;
    ASSERT_NE(listed, nullptr);
    // The reference points into the list that the save itself reloads. Reading it after the reload
    // without a copy would use an element that no longer exists.
    const WorkspaceRecord saved = workspace->save(*listed);
    EXPECT_EQ(saved.id(), id);
    EXPECT_EQ(saved[k("content")], k("Some text"));

    WorkspaceRecord edited = saved;
    edited.setText(k("content"), k("Other text"));
    workspace->save(edited);
    const QList<ContentRevision> history = workspace->revisionHistory(edited);
    ASSERT_GE(history.size(), 2);
    // The earlier pointer was into the old list, so the record has to be looked up again after the
    // saves. The restore is then given an element of the list in the same way.
    listed = nullptr;
    for (const WorkspaceRecord& record : workspace->records())
        if (record.id() == id)
            listed = &record;
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(workspace->restoreRevision(*listed, history.last())[k("content")], history.last().text);
}

TEST_F(SavingTest, LibraryOperationsTakeRecordsStraightFromTheLists)
{
    // Each operation reloads the lists inside its transaction; a record handed in by reference to
    // an element of those lists must still be read correctly afterwards.
    const QString id = draft().id();
    // The return type is spelt out as a reference. A lambda without it would return a copy, and
    // the operations would no longer be given an element of the lists, which is the point of this
    // test.
    const auto listed = [&](const QList<WorkspaceRecord>& list) -> const WorkspaceRecord& {
        for (const WorkspaceRecord& record : list)
            if (record.id() == id)
                return record;
        throw std::runtime_error("not listed");
    };
    workspace->setBookmarked(listed(workspace->records()), true);
    EXPECT_TRUE(find(id)->fields.value(k("bookmarked")).toBool());
    // The record is looked up afresh for every call, because each operation before it has replaced
    // the lists. The last two steps search the trashed records, where the item now is.
    workspace->trashLibraryItem(listed(workspace->records()));
    // Stops the test here if the item is not in Trash, since the lookup in the trashed records
    // that follows would otherwise throw.
    ASSERT_TRUE(Workspace::isInTrash(*find(id)));
    workspace->restoreLibraryItem(listed(workspace->trashedRecords()));
    EXPECT_FALSE(Workspace::isInTrash(*find(id)));
    workspace->trashLibraryItem(listed(workspace->records()));
    workspace->deleteLibraryItem(listed(workspace->trashedRecords()));
    EXPECT_FALSE(find(id).has_value());
}
