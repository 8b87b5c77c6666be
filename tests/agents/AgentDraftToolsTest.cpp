// The draft tools against a real workspace: supplied drafts and their request keys, threads,
// edits with freshness checks, restoring a revision and saving a plan. A refused call stores nothing.
#include "AgentServerFixture.h"

#include "base/Json.h"
#include "model/XThreadText.h"
#include "support/fakes/FakeWallClock.h"

#include <QCryptographicHash>

namespace quillmere::test {
namespace {

// Sends named tool calls with JSON arguments to an agent server and compares the answers, down to
// the exact wording of a refusal, with what the workspace holds afterwards. An id or updatedAt
// taken from one answer is fed into later calls, so the steps inside a test depend on their order.
// Where a count or search of records must see what a call may have written, reload() comes first.
// Request keys guard against duplicate saves, while updatedAt stamps and the expected plan text
// guard against overwriting newer work.
class AgentDraftTools : public AgentServerFixture {
protected:
    // Platform and content are inserted last, so they replace entries of the same name in more.
    // The object is taken by value, which lets callers pass a braced list of extra arguments and
    // leaves their own object unchanged.
    QJsonObject args(const QString& platform, const QString& content, QJsonObject more = {})
    {
        more.insert(QStringLiteral("platform"), platform);
        more.insert(QStringLiteral("content"), content);
        return more;
    }
};

TEST_F(AgentDraftTools, SaveDraftRefusesWhatItCannotStore)
{
    // One sentence answers four different faults in the table: an unsupported platform, blank
    // content, content that is too long and content holding a NUL.
    const QString supply = QStringLiteral(
        "Choose a supported platform and supply post text up to 40,000 characters. No API key is needed to save a draft.");
    const QString format = QStringLiteral("Choose a supported draft format and a title up to 200 characters.");
    const QString key = QStringLiteral("Use a nonempty request_key up to 128 characters, or omit it.");
    const QString parent = QStringLiteral("Supply the parent X post link in reply_to_url.");
    struct Case {
        const char* name;
        QJsonObject arguments;
        QString sentence;
    };
    // This character lies outside the Basic Multilingual Plane and takes two UTF-16 units in a
    // QString. After 39,999 letters it makes 40,001 units but 40,000 code points, so the refusal
    // shows that the limit counts units.
    const QString emoji = QStringLiteral("\U0001F600");
    // Some rows also fix how the checks behave. The unknown project comes with empty content yet
    // gets the project sentence, so the project is checked before the text. An empty reply_to_url
    // on a post is refused because the argument is present at all, and an empty request_key is not
    // taken as an omitted one. The followup has three parts of one character, so its refusal has
    // nothing to do with length.
    const std::vector<Case> cases{
        {"capital platform", args(QStringLiteral("LinkedIn"), QStringLiteral("Hi")), supply},
        {"blank content", args(QStringLiteral("x"), QStringLiteral(" \n ")), supply},
        {"40,001 units", args(QStringLiteral("linkedin"), QString(39999, u'a') + emoji), supply},
        {"NUL", args(QStringLiteral("x"), QStringLiteral("a") + QChar(0)), supply},
        {"thread on linkedin", args(QStringLiteral("linkedin"), QStringLiteral("a"), {{QStringLiteral("format"), QStringLiteral("thread")}}), format},
        {"video on x", args(QStringLiteral("x"), QStringLiteral("a"), {{QStringLiteral("format"), QStringLiteral("video")}}), format},
        {"long title", args(QStringLiteral("x"), QStringLiteral("a"), {{QStringLiteral("title"), QString(201, u't')}}), format},
        {"followup of three", args(QStringLiteral("x"), QStringLiteral("a\n\nb\n\nc"), {{QStringLiteral("format"), QStringLiteral("followup")}}),
         QStringLiteral("Keep each X post within 280 characters and separate replies with a blank line.")},
        {"empty key", args(QStringLiteral("x"), QStringLiteral("a"), {{QStringLiteral("request_key"), QString()}}), key},
        {"number key", args(QStringLiteral("x"), QStringLiteral("a"), {{QStringLiteral("request_key"), 5}}), key},
        {"129 key", args(QStringLiteral("x"), QStringLiteral("a"), {{QStringLiteral("request_key"), QString(129, u'k')}}), key},
        {"reply without link", args(QStringLiteral("x"), QStringLiteral("a"), {{QStringLiteral("format"), QStringLiteral("reply")}}), parent},
        {"reply to a non-X link", args(QStringLiteral("x"), QStringLiteral("a"), {{QStringLiteral("format"), QStringLiteral("reply")},
                                                                              {QStringLiteral("reply_to_url"), QStringLiteral("https://example.com/a")}}), parent},
        {"link on a post", args(QStringLiteral("x"), QStringLiteral("a"), {{QStringLiteral("reply_to_url"), QString()}}),
         QStringLiteral("Use reply_to_url with an X reply.")},
        {"unknown project", args(QStringLiteral("x"), QString(), {{QStringLiteral("project_id"), QStringLiteral("nope")}}),
         QStringLiteral("Choose a project_id from list_projects.")},
    };
    // Counted before the refused calls and compared after reload(), so a record that one of them
    // had written to disk would change the number.
    const qsizetype before = workspace->records().size();
    // The checks here do not stop at the first mismatch, and the case name tells which row failed
    // where several rows share a sentence.
    for (const Case& c : cases)
        EXPECT_EQ(refusal(QStringLiteral("save_draft"), c.arguments), c.sentence) << c.name;
    workspace->reload();
    EXPECT_EQ(workspace->records().size(), before);

    // Exactly 40,000 units is accepted, one fewer than the refused row above, which pins the limit
    // from both sides.
    EXPECT_FALSE(call(QStringLiteral("save_draft"), args(QStringLiteral("linkedin"), QString(40000, u'a'))).isError);
    // The same format that is refused on x is accepted on tiktok, so format is judged together
    // with platform.
    const QJsonObject video = ok(QStringLiteral("save_draft"), args(QStringLiteral("tiktok"), QStringLiteral("Clip"),
                                                                     {{QStringLiteral("format"), QStringLiteral("video")}}));
    EXPECT_EQ(video.value(QStringLiteral("format")), QStringLiteral("video"));
    // Without a format the draft becomes a post. The spaces around the text are kept in storage,
    // even though text made of nothing but white space counts as blank.
    const QJsonObject plain = ok(QStringLiteral("save_draft"), args(QStringLiteral("linkedin"), QStringLiteral(" Hi ")));
    EXPECT_EQ(plain.value(QStringLiteral("format")), QStringLiteral("post"));
    EXPECT_EQ(plain.value(QStringLiteral("content")), QStringLiteral(" Hi "));
}

TEST_F(AgentDraftTools, AServerThatOpensTheFolderItselfStampsDraftsByTheClockItIsHanded)
{
    // A fixed moment in UTC, half a minute before the year turns. A stamp taken from the system
    // clock, or one shifted by a time zone, would not match it.
    const QDateTime newYearsEve(QDate(2026, 12, 31), QTime(23, 59, 30), QTimeZone::utc());
    agents::AgentServerSetup dated;
    dated.wallClock = std::make_shared<FakeWallClock>(newYearsEve);
    // This server gets a folder path instead of an open workspace, so the clock has to reach the
    // draft through the setup. The setup is moved in and must not be used again afterwards.
    agents::AgentServer opening(folder.path(), std::move(dated));
    const std::optional<QJsonObject> response = await(opening.handle(
        {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1}, {QStringLiteral("method"), QStringLiteral("tools/call")},
         {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QStringLiteral("save_draft")},
                                                {QStringLiteral("arguments"), args(QStringLiteral("x"), QStringLiteral("Dated"))}}}}));
    // The test stops here on an empty answer, because the next line dereferences it. A missing
    // isError also reads as false, so the real proof of the save is the record looked up below.
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->value(QStringLiteral("result")).toObject().value(QStringLiteral("isError")).toBool());

    // The draft was written by a server with its own view of the folder, so this workspace must
    // read the disk again before the search.
    workspace->reload();
    const auto saved = std::find_if(workspace->records().cbegin(), workspace->records().cend(),
                                    [](const WorkspaceRecord& record) { return record[QStringLiteral("content")] == QLatin1String("Dated"); });
    // The iterator is dereferenced next, so a failed search has to end the test here.
    ASSERT_NE(saved, workspace->records().cend());
    EXPECT_EQ((*saved)[QStringLiteral("createdAt")], workspaceTimestamp(newYearsEve));
}

TEST_F(AgentDraftTools, ARequestKeyMakesRetriesSafe)
{
    // The key k1 is bound to this copy, and the id is kept to tell a repeated answer from a new
    // draft.
    const QJsonObject first = ok(QStringLiteral("save_draft"), args(QStringLiteral("x"), QStringLiteral("Once"),
                                                                     {{QStringLiteral("request_key"), QStringLiteral("k1")}}));
    const QString id = first.value(QStringLiteral("id")).toString();
    // Taken after the first save, so an unchanged count after the retry means that the retry added
    // nothing.
    const qsizetype drafts = ofKind(QStringLiteral("draft")).size();
    EXPECT_EQ(ok(QStringLiteral("save_draft"), args(QStringLiteral("x"), QStringLiteral("Once"),
                                                    {{QStringLiteral("request_key"), QStringLiteral("k1")}}))
                  .value(QStringLiteral("id")), id);
    workspace->reload();
    EXPECT_EQ(ofKind(QStringLiteral("draft")).size(), drafts);
    // Platform and content are the same as before and just a title is added, so the title is part
    // of what makes copy different. The key is not silently moved to the new version.
    EXPECT_EQ(refusal(QStringLiteral("save_draft"), args(QStringLiteral("x"), QStringLiteral("Once"),
                                                         {{QStringLiteral("request_key"), QStringLiteral("k1")},
                                                          {QStringLiteral("title"), QStringLiteral("New")}})),
              QStringLiteral("This request_key was used for different copy. Use edit_draft with the current revision, or "
                             "a new request_key for a new draft."));
    // The same key and copy in a second project give a new draft, so a key is matched within its
    // project.
    const QString other = otherProject();
    EXPECT_NE(ok(QStringLiteral("save_draft"), args(QStringLiteral("x"), QStringLiteral("Once"),
                                                    {{QStringLiteral("request_key"), QStringLiteral("k1")},
                                                     {QStringLiteral("project_id"), other}}))
                  .value(QStringLiteral("id")), id);
    // A trashed draft still holds its key. The retry neither restores it nor creates a second one,
    // and naming projectID makes k1 point to this draft instead of the one saved in the other
    // project.
    workspace->trashLibraryItem(stored(id));
    EXPECT_EQ(refusal(QStringLiteral("save_draft"), args(QStringLiteral("x"), QStringLiteral("Once"),
                                                         {{QStringLiteral("request_key"), QStringLiteral("k1")},
                                                          {QStringLiteral("project_id"), projectID}})),
              QStringLiteral("The draft created with this request_key is in Trash. Restore it before editing."));

    // The digest is over the copy's sorted JSON, "/" escaped as the platform writer does.
    const QJsonObject reply = ok(QStringLiteral("save_draft"),
                                 args(QStringLiteral("x"), QStringLiteral("Yes"),
                                      {{QStringLiteral("format"), QStringLiteral("reply")},
                                       {QStringLiteral("project_id"), projectID},
                                       {QStringLiteral("request_key"), QStringLiteral("r")},
                                       {QStringLiteral("reply_to_url"), QStringLiteral(" https://twitter.com/a/status/123 ")}}));
    // The link is trimmed and rewritten to one canonical form. The host and the account name are
    // dropped and just the status number 123 is kept.
    EXPECT_EQ(reply.value(QStringLiteral("replyTo")).toObject().value(QStringLiteral("url")),
              QStringLiteral("https://x.com/i/web/status/123"));
    // The digest covers the five fields listed here, with the canonical link and an empty title
    // included, and leaves out request_key and project_id. This check alone would follow a change
    // inside copyDigest, so the next one compares with a hash of the literal bytes.
    EXPECT_EQ(reply.value(QStringLiteral("mcpDraftRequestDigest")).toString(),
              agents::copyDigest({{QStringLiteral("platform"), QStringLiteral("x")}, {QStringLiteral("format"), QStringLiteral("reply")},
                                  {QStringLiteral("title"), QString()}, {QStringLiteral("content"), QStringLiteral("Yes")},
                                  {QStringLiteral("reply_to_url"), QStringLiteral("https://x.com/i/web/status/123")}}));
    // Known bytes: {"content":"Yes","format":"reply","platform":"x","reply_to_url":"https:\/\/x.com\/i\/web\/status\/123","title":""}
    EXPECT_EQ(reply.value(QStringLiteral("mcpDraftRequestDigest")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(
                  R"({"content":"Yes","format":"reply","platform":"x","reply_to_url":"https:\/\/x.com\/i\/web\/status\/123","title":""})",
                  QCryptographicHash::Sha256).toHex()));
}

TEST_F(AgentDraftTools, ThreadsAndEdits)
{
    // One sentence covers three faults below: a single post, a post of 281 characters and a blank
    // post.
    const QString posts = QStringLiteral("Use 2 to 25 X posts with up to 280 characters each.");
    auto thread = [](const QStringList& list) { return QJsonObject{{QStringLiteral("posts"), QJsonArray::fromStringList(list)}}; };
    EXPECT_EQ(refusal(QStringLiteral("save_x_thread"), thread({QStringLiteral("one")})), posts);
    EXPECT_EQ(refusal(QStringLiteral("save_x_thread"), thread({QStringLiteral("one"), QString(281, u'a')})), posts);
    EXPECT_EQ(refusal(QStringLiteral("save_x_thread"), thread({QStringLiteral("one"), QStringLiteral(" ")})), posts);
    // Posts are trimmed before they are joined, so " one " is stored as "one". This differs from
    // save_draft, which keeps surrounding spaces.
    const QJsonObject saved = ok(QStringLiteral("save_x_thread"), thread({QStringLiteral(" one "), QStringLiteral("two")}));
    EXPECT_EQ(saved.value(QStringLiteral("format")), QStringLiteral("thread"));
    EXPECT_EQ(saved.value(QStringLiteral("content")), QString(QStringLiteral("one") + XThreadText::separator + QStringLiteral("two")));
    const QString id = saved.value(QStringLiteral("id")).toString();

    // Posts decide the format over a format argument; a stale copy is refused.
    const QJsonObject edited = ok(QStringLiteral("edit_draft"),
                                  {{QStringLiteral("draft_id"), id},
                                   {QStringLiteral("posts"), QJsonArray{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
                                   {QStringLiteral("format"), QStringLiteral("followup")},
                                   {QStringLiteral("expected_updated_at"), saved.value(QStringLiteral("updatedAt"))}});
    EXPECT_EQ(edited.value(QStringLiteral("format")), QStringLiteral("thread"));
    EXPECT_EQ(edited.value(QStringLiteral("posts")).toArray().size(), 3);
    // The stamp in saved dates from before the three-post edit, so even a change of title alone is
    // refused.
    EXPECT_EQ(refusal(QStringLiteral("edit_draft"), {{QStringLiteral("draft_id"), id}, {QStringLiteral("title"), QStringLiteral("T")},
                                                     {QStringLiteral("expected_updated_at"), saved.value(QStringLiteral("updatedAt"))}}),
              QStringLiteral("The draft changed or was scheduled. Reopen it before editing."));
    // No expected_updated_at is passed, so the refusal comes from the format and not from a stale
    // stamp.
    EXPECT_EQ(refusal(QStringLiteral("edit_draft"), {{QStringLiteral("draft_id"), id}, {QStringLiteral("format"), QStringLiteral("reply")}}),
              QStringLiteral("Choose an X single post, post with reply, or thread."));

    // Two posts of one character would fit the limits in the sentence. The refusal comes from the
    // platform, yet it uses the same wording as a wrong length.
    const WorkspaceRecord linkedin = add(QStringLiteral("draft"), {{QStringLiteral("platform"), QStringLiteral("linkedin")},
                                                                   {QStringLiteral("content"), QStringLiteral("In")}});
    EXPECT_EQ(refusal(QStringLiteral("edit_draft"), {{QStringLiteral("draft_id"), linkedin.id()},
                                                     {QStringLiteral("posts"), QJsonArray{QStringLiteral("a"), QStringLiteral("b")}}}),
              QStringLiteral("Use 2 to 25 X posts, with up to 280 characters in the opening and 280 per reply."));
    // The longPost flag raises the limit of the opening from 280 to 25,000 characters and leaves
    // the replies at 280. Here the opening of 300 fits and the reply of 281 is one over.
    const WorkspaceRecord longPost = add(QStringLiteral("draft"), {{QStringLiteral("longPost"), true}, {QStringLiteral("content"), QStringLiteral("L")}});
    EXPECT_EQ(refusal(QStringLiteral("edit_draft"), {{QStringLiteral("draft_id"), longPost.id()},
                                                     {QStringLiteral("posts"), QJsonArray{QString(300, u'a'), QString(281, u'b')}}}),
              QStringLiteral("Use 2 to 25 X posts, with up to 25000 characters in the opening and 280 per reply."));
    EXPECT_FALSE(call(QStringLiteral("edit_draft"), {{QStringLiteral("draft_id"), longPost.id()},
                                                     {QStringLiteral("posts"), QJsonArray{QString(20000, u'a'), QStringLiteral("b")}}}).isError);
    // An edit with two posts gives a followup, while the edit with three gave a thread.
    // save_x_thread differs, as it stored its two posts as a thread.
    EXPECT_EQ(stored(longPost.id())[QStringLiteral("format")], QStringLiteral("followup"));
}

TEST_F(AgentDraftTools, RestoreARevisionAndSaveAPlan)
{
    // Saving new content over the first leaves a revision to restore. The saved record is assigned
    // back to item because its updatedAt is needed as the current stamp further down.
    WorkspaceRecord item = draft(QStringLiteral("First"));
    item.setText(QStringLiteral("content"), QStringLiteral("Second"));
    item = workspace->save(item);
    // The last entry of the list is the one that holds "First", as the restored content confirms.
    const QString revision = ok(QStringLiteral("list_revisions"), {{QStringLiteral("content_id"), item.id()}})
                                 .value(QStringLiteral("revisions")).toArray().last().toObject().value(QStringLiteral("id")).toString();
    // Without expected_updated_at a restore is refused, whereas edit_draft accepts a call that
    // leaves it out.
    const QJsonObject restoring{{QStringLiteral("content_id"), item.id()}, {QStringLiteral("revision_id"), revision}};
    EXPECT_EQ(refusal(QStringLiteral("restore_revision"), restoring),
              QStringLiteral("This writing changed. Read the latest version before restoring."));
    QJsonObject current = restoring;
    current.insert(QStringLiteral("expected_updated_at"), item[QStringLiteral("updatedAt")]);
    const QJsonObject restored = ok(QStringLiteral("restore_revision"), current);
    EXPECT_EQ(restored.value(QStringLiteral("content")).toString(), QStringLiteral("First")) << json::write(restored).constData();

    const QString plan = QStringLiteral("# Plan");
    // No plan has been saved yet, so the expected previous version is the empty string.
    const QJsonObject saved = ok(QStringLiteral("save_plan"), {{QStringLiteral("content_id"), item.id()},
                                                               {QStringLiteral("markdown"), plan},
                                                               {QStringLiteral("expected_markdown"), QString()}});
    EXPECT_EQ(saved.value(QStringLiteral("markdown")), plan);
    // The call passes the record's id(), but the answer names the item by its referenceID().
    EXPECT_EQ(saved.value(QStringLiteral("content_id")), *item.referenceID());
    // The stored plan is now "# Plan" while the caller still expects an empty one, so the save is
    // refused instead of replacing it.
    EXPECT_EQ(refusal(QStringLiteral("save_plan"), {{QStringLiteral("content_id"), item.id()},
                                                    {QStringLiteral("markdown"), QStringLiteral("# Other")},
                                                    {QStringLiteral("expected_markdown"), QString()}}),
              QStringLiteral("The saved plan changed. Your draft is kept. Compare the latest saved plan before saving again."));
    // Leaving out expected_markdown is not the same as passing an empty string, and it is refused
    // even though the text equals the stored plan.
    EXPECT_EQ(refusal(QStringLiteral("save_plan"), {{QStringLiteral("content_id"), item.id()}, {QStringLiteral("markdown"), plan}}),
              QStringLiteral("Supply Markdown and its exact previous version."));
    // The expected text matches, so "# Two" is stored and the plan it replaces moves to
    // previousPlanMarkdown.
    ok(QStringLiteral("save_plan"), {{QStringLiteral("content_id"), item.id()}, {QStringLiteral("markdown"), QStringLiteral("# Two")},
                                     {QStringLiteral("expected_markdown"), plan}});
    EXPECT_EQ(stored(item.id())[QStringLiteral("previousPlanMarkdown")], plan);
}

TEST_F(AgentDraftTools, EveryCallReadsAccessAfresh)
{
    // Another process turns access off between the call's first read and its write.
    auto other = secondWorkspace();
    // The setting is changed through a separate workspace object, so the refusal shows that the
    // server picks up a change made outside its own.
    other->set(QStringLiteral("mcpEnabled"), false);
    EXPECT_EQ(refusal(QStringLiteral("save_draft"), args(QStringLiteral("x"), QStringLiteral("Hi"))),
              QStringLiteral("Turn on agent access in Quillmere Settings."));
}

} // namespace
} // namespace quillmere::test
