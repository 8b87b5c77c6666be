/*
 * Exercises the operations that write the audience records of a workspace: saving a page of
 * replies, changing their status, making a draft from a reply and storing analytics rows. The
 * replies are built in memory, with no service behind them. Records are matched by id, so saving a
 * post again updates it and keeps what the writer decided, and a draft stays tied to its reply
 * through draftId. The tests call the operations in the order a writer would cause them and read
 * the result back from the store.
 */
#include "support/WorkspaceFixture.h"
#include "audience/WorkspaceAudience.h"

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class Replies : public test::WorkspaceFixture {
protected:
    static WorkspaceRecord fetched(const QString& post, const QString& text, const QJsonObject& extra = {})
    {
        WorkspaceRecord reply = WorkspaceRecord::newRecord("reply-inbox", QString(), QDateTime::currentDateTimeUtc());
        // The id is built from the post, so fetching post 1 twice gives the same record id, and
        // the second save meets the first.
        reply.fields.insert("id", QString("reply-x-acct-" + post));
        reply.setText("platform", "x");
        reply.setText("postId", post);
        reply.setText("author", "someone");
        reply.setText("text", text);
        reply.setText("url", "https://x.com/someone/status/" + post);
        // Goes last so that extra can replace a default, such as an empty author in place of
        // "someone".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            reply.fields.insert(it.key(), it.value());
        return reply;
    }
};

} // namespace

TEST_F(Replies, PagesKeepTheWritersStatusAndStoreTheirSyncState)
{
    // An empty page adds nothing but is accepted, and its sync state is saved all the same.
    EXPECT_EQ(audience::saveReplyPage(*workspace, {}, "acct:1", {{"cursor", "0"}}), 0);
    EXPECT_EQ(audience::saveReplyPage(*workspace, {fetched("1", "Hi"), fetched("2", "Yo")}, "acct:1", {{"cursor", "2"}}), 2);
    audience::markReply(*workspace, "reply-x-acct-1", "archived");
    // Only reply 3 counts as new. Reply 1 takes the edited text and stays archived, although the
    // fetched copy knows nothing of that status.
    EXPECT_EQ(audience::saveReplyPage(*workspace, {fetched("1", "Hi, edited"), fetched("3", "New")}, "acct:1", {{"cursor", "3"}}), 1);
    const WorkspaceRecord first = stored("reply-x-acct-1");
    EXPECT_EQ(first["status"], "archived");
    EXPECT_EQ(first["text"], "Hi, edited");
    EXPECT_EQ(stored("reply-x-acct-3")["status"], "unread");
    audience::saveReplyPage(*workspace, {}, "other:2", {{"cursor", "9"}});
    // Sync states are kept per connection key: cursor 3 has taken the place of 0 and 2 for acct:1,
    // and saving other:2 leaves it alone.
    EXPECT_EQ(workspace->settings().value("replyInboxSync").toObject(),
              (QJsonObject{{"acct:1", QJsonObject{{"cursor", "3"}}}, {"other:2", QJsonObject{{"cursor", "9"}}}}));
}

TEST_F(Replies, StatusChangesAreCheckedAndNeedTheWorkspace)
{
    audience::saveReplyPage(*workspace, {fetched("1", "Hi"), fetched("2", "Yo")}, "acct:1", {});
    // "drafted" is a real status, but it is set by makeReplyDraft together with draftId, so it
    // cannot be chosen here.
    EXPECT_EQ(errorOf([&] { audience::markReply(*workspace, "reply-x-acct-1", "drafted"); }), "Choose a reply status.");
    EXPECT_EQ(errorOf([&] { audience::markReply(*workspace, "missing", "read"); }), "This reply no longer exists.");
    // An id without a record is passed over and the rest are archived, whereas markReply reports a
    // missing reply.
    audience::ignoreReplies(*workspace, {"reply-x-acct-1", "reply-x-acct-2", "nothing"});
    EXPECT_EQ(stored("reply-x-acct-2")["status"], "archived");

    // A workspace whose folder could not be opened.
    test::TempFolder blocked;
    // A plain file stands where the workspace folder should be, so opening it fails and
    // startupError is set.
    QFile plainFile(blocked.file("not-a-folder"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    Workspace unavailable(plainFile.fileName());
    ASSERT_TRUE(unavailable.startupError());
    EXPECT_EQ(errorOf([&] { audience::markReply(unavailable, "reply-x-acct-1", "read"); }), "The workspace is unavailable.");
    EXPECT_EQ(errorOf([&] { audience::ignoreReplies(unavailable, {"a"}); }), "The workspace is unavailable.");
}

TEST_F(Replies, AReplyDraftIsMadeOnceAndTheReplyPointsToIt)
{
    // The first reply has an empty author, which makes the draft's title fall back to "Untitled",
    // and a parent, whose text becomes the context.
    audience::saveReplyPage(*workspace, {fetched("1", "Great post", {{"author", ""}, {"parent", QJsonObject{{"text", "My post"}}}}),
                              fetched("2", "Plain")},
                             "acct:1", {});
    const WorkspaceRecord reply = audience::makeReplyDraft(*workspace, "reply-x-acct-1", projectID);
    EXPECT_EQ(reply["format"], "reply");
    EXPECT_EQ(reply["title"], "Reply to Untitled");
    // The answered post travels as quoted material with the post replied to, never as the brief.
    EXPECT_FALSE(reply.fields.contains("brief"));
    EXPECT_EQ(reply.fields.value("replyTo").toObject().value("context"), "My post");
    EXPECT_EQ(reply.fields.value("replyTo").toObject().value("url"), "https://x.com/someone/status/1");
    EXPECT_EQ(stored("reply-x-acct-1")["status"], "drafted");
    EXPECT_EQ(stored("reply-x-acct-1")["draftId"], reply.id());
    // Asking again returns the draft that draftId points to, so a repeated command does not leave
    // two drafts.
    EXPECT_EQ(audience::makeReplyDraft(*workspace, "reply-x-acct-1", projectID).id(), reply.id());
    // The second reply has no parent, so the context key is absent and not merely empty.
    EXPECT_FALSE(audience::makeReplyDraft(*workspace, "reply-x-acct-2", projectID).fields.value("replyTo").toObject().contains("context"));

    // The draft went to Trash by another route (the inbox itself keeps it from the Trash command).
    WorkspaceRecord trashed = stored(reply.id());
    trashed.setText("trashedAt", "2026-01-01T00:00:00.000Z");
    putRecord(trashed);
    const WorkspaceRecord remade = audience::makeReplyDraft(*workspace, "reply-x-acct-1", projectID);
    // A draft in Trash no longer counts as the reply's draft: a new one is made, and draftId moves
    // to it.
    EXPECT_NE(remade.id(), reply.id());
    EXPECT_EQ(stored("reply-x-acct-1")["draftId"], remade.id());
}

// The inbox's operations on a workspace whose records stay on disk, as the window keeps it: each
// reply is read by its id, and none of them reads every record.
TEST_F(Replies, AWorkspaceLeftOnDiskKeepsTheInboxWithoutReadingEveryRecord)
{
    // These drafts are the records that the inbox has no reason to read. They are written before
    // the workspace is opened again on demand.
    for (int i = 0; i < 30; ++i)
        draft(QStringLiteral("Draft %1").arg(i));
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto reply = [this](const QString& id) { return workspace->listedRecord(id).value_or(WorkspaceRecord()); };
    EXPECT_EQ(audience::saveReplyPage(*workspace, {fetched("1", "Hi"), fetched("2", "Yo"), fetched("3", "Hey")}, "acct:1", {}), 3);
    audience::markReply(*workspace, "reply-x-acct-1", "archived");
    EXPECT_EQ(audience::saveReplyPage(*workspace, {fetched("1", "Hi, edited"), fetched("4", "New")}, "acct:1", {}), 1);
    EXPECT_EQ(reply("reply-x-acct-1")["status"], "archived");
    EXPECT_EQ(reply("reply-x-acct-1")["text"], "Hi, edited");
    EXPECT_EQ(errorOf([&] { audience::markReply(*workspace, "missing", "read"); }), "This reply no longer exists.");
    audience::ignoreReplies(*workspace, {"reply-x-acct-2", "reply-x-acct-4", "nothing"});
    EXPECT_EQ(reply("reply-x-acct-2")["status"], "archived");
    EXPECT_EQ(reply("reply-x-acct-4")["status"], "archived");
    EXPECT_EQ(reply("reply-x-acct-3")["status"], "unread");
    const WorkspaceRecord made = audience::makeReplyDraft(*workspace, "reply-x-acct-3", projectID);
    EXPECT_EQ(reply("reply-x-acct-3")["draftId"], made.id());
    // Finding the existing draft also has to work by id, through the draftId stored with the
    // reply.
    EXPECT_EQ(audience::makeReplyDraft(*workspace, "reply-x-acct-3", projectID).id(), made.id());
    // Comes after all the operations, since one full read by any of them would turn this true.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(Replies, AnalyticsBatchesAreStoredWholeOrNotAtAll)
{
    WorkspaceRecord day = WorkspaceRecord::newRecord("analytics-day", QString(), QDateTime::currentDateTimeUtc());
    day.fields.insert("id", "analytics-day-acct-2026-01-01");
    WorkspaceRecord state = WorkspaceRecord::newRecord("analytics-state", QString(), QDateTime::currentDateTimeUtc());
    state.fields.insert("id", "analytics-state-acct");
    // A draft is not an analytics record. It stands last in the batch, so storing rows one by one
    // would already have written the two valid ones before reaching it.
    const WorkspaceRecord stray = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(errorOf([&] { audience::saveAnalyticsRows(*workspace, {day, state, stray}); }), "Invalid analytics record.");
    EXPECT_TRUE(ofKind("analytics-day").isEmpty());
    // The same two rows are accepted without the stray, so it alone caused the refusal.
    audience::saveAnalyticsRows(*workspace, {day, state});
    EXPECT_EQ(ofKind("analytics-day").size(), 1);
}
