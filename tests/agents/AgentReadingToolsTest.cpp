// The reading tools against a real workspace: the record view, the project rule, list limits and
// filters, look-ups by id or reference, Trash, revisions and plans.
#include "AgentServerFixture.h"

#include "base/Json.h"
#include "model/XThreadText.h"
#include "support/fakes/MemorySecretStore.h"

namespace quillmere::test {
namespace {

// Adds one helper to AgentServerFixture. The tests check answers through ok and refused calls
// through refusal, comparing the refusal sentence word for word.
class AgentReadingTools : public AgentServerFixture {
protected:
    // Runs the tool through ok and unwraps its "items" array. A missing key or a value of another
    // type reads as an empty array.
    QJsonArray items(const QString& tool, const QJsonObject& arguments = {})
    {
        return ok(tool, arguments).value(QStringLiteral("items")).toArray();
    }
};

TEST_F(AgentReadingTools, ListDraftsLimitsFiltersAndShortensLongTexts)
{
    // Created in order, so "Draft 2" is the newest of the three.
    for (int i = 0; i < 3; ++i)
        draft(QStringLiteral("Draft %1").arg(i));
    add(QStringLiteral("draft"), {{QStringLiteral("platform"), QStringLiteral("linkedin")}, {QStringLiteral("content"), QStringLiteral("In")}});
    // Counted from the records rather than written as a number, so the cases below hold whatever
    // else the fixture may have added.
    const qsizetype all = ofKind(QStringLiteral("draft")).size();
    // The limit is a QJsonValue so that a case can pass a string or a fraction as well as a whole
    // number.
    struct Case {
        QJsonValue limit;
        qsizetype count;
    };
    // A limit of 0 is raised to 1 and 1000 gives whatever there is. The string "2" and the
    // fraction 1.5 are neither converted nor rounded: both act as if no limit were given.
    for (const Case& c : {Case{0, 1}, Case{2, 2}, Case{1000, all}, Case{QStringLiteral("2"), all}, Case{1.5, all}})
        EXPECT_EQ(items(QStringLiteral("list_drafts"), {{QStringLiteral("limit"), c.limit}}).size(), c.count)
            << c.limit.toVariant().toString().toStdString();
    EXPECT_EQ(items(QStringLiteral("list_drafts"), {{QStringLiteral("platform"), QStringLiteral("linkedin")}}).size(), 1);
    // Platform names match by exact case, so "X" finds nothing although there are drafts on "x".
    EXPECT_EQ(items(QStringLiteral("list_drafts"), {{QStringLiteral("platform"), QStringLiteral("X")}}).size(), 0);
    // The LinkedIn draft was added last and is the newest of all. Limiting to 1 before filtering
    // would keep only that draft, and the filter would then leave an empty list.
    EXPECT_EQ(items(QStringLiteral("list_drafts"), {{QStringLiteral("platform"), QStringLiteral("x")}, {QStringLiteral("limit"), 1}})
                  .first().toObject().value(QStringLiteral("content")), QStringLiteral("Draft 2"))
        << "newest first, filtered before the limit";

    // 600 characters stay whole, 601 are cut to 600 and an ellipsis; emoji count as one each.
    const QString emoji = QString(600, QChar(0x263A)).replace(QChar(0x263A), QStringLiteral("\U0001F600"));
    // Each post is under 600 characters but the joined thread is over it, so only the joined
    // content is due for cutting.
    const QString thread = QString(300, u'a') + XThreadText::separator + QString(400, u'b');
    // These 600 emoji take 1200 UTF-16 units, two for each, so a limit measured with
    // QString::size() would wrongly cut this draft.
    const WorkspaceRecord exact = draft(emoji);
    const WorkspaceRecord longer = draft(QString(601, u'c'));
    const WorkspaceRecord threaded = add(QStringLiteral("draft"), {{QStringLiteral("format"), QStringLiteral("thread")},
                                                                   {QStringLiteral("content"), thread}});
    // Keyed by id, so the checks below don't depend on list order or on the drafts created
    // earlier.
    QHash<QString, QJsonObject> listed;
    for (const QJsonValue& item : items(QStringLiteral("list_drafts")))
        listed.insert(item.toObject().value(QStringLiteral("id")).toString(), item.toObject());
    EXPECT_EQ(listed.value(exact.id()).value(QStringLiteral("content")), emoji);
    EXPECT_EQ(listed.value(longer.id()).value(QStringLiteral("content")), QString(QString(600, u'c') + QChar(0x2026)));
    const QJsonObject shortThread = listed.value(threaded.id());
    // 601 is the 600 characters kept plus the ellipsis.
    EXPECT_EQ(shortThread.value(QStringLiteral("content")).toString().size(), 601);
    // The posts are split from the full text, not from the shortened content: the second still has
    // all 400 of its characters, although the cut falls before its end.
    EXPECT_EQ(shortThread.value(QStringLiteral("posts")).toArray(), (QJsonArray{QString(300, u'a'), QString(400, u'b')}));
    // Only the list shortens; reading the single draft gives the thread back whole.
    EXPECT_EQ(ok(QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), threaded.id()}}).value(QStringLiteral("content")), thread);
}

TEST_F(AgentReadingTools, TheProjectRuleTakesTheOnlyProjectOrAnExactID)
{
    idea();
    // Works without project_id because there is still only one project, so this has to come before
    // otherProject().
    EXPECT_EQ(items(QStringLiteral("list_ideas")).size(), 1);
    const QString other = otherProject();
    addIn(other, QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("There")}});
    draft();
    // Taken after a draft has been added to each project, so it covers both.
    const qsizetype all = ofKind(QStringLiteral("draft")).size();
    const QString choose = QStringLiteral("Choose a project_id from list_projects.");
    EXPECT_EQ(refusal(QStringLiteral("list_ideas")), choose);
    // A project ID must match by exact case, so the upper-cased one is treated as unknown.
    EXPECT_EQ(refusal(QStringLiteral("list_ideas"), {{QStringLiteral("project_id"), projectID.toUpper()}}), choose);
    // list_drafts can do without project_id, but a wrong one is refused rather than ignored or
    // answered with an empty list.
    EXPECT_EQ(refusal(QStringLiteral("list_drafts"), {{QStringLiteral("project_id"), QStringLiteral("nope")}}), choose);
    EXPECT_EQ(items(QStringLiteral("list_drafts")).size(), all) << "every project's drafts without project_id";
    EXPECT_EQ(items(QStringLiteral("list_drafts"), {{QStringLiteral("project_id"), other}}).size(), 1);
    EXPECT_EQ(items(QStringLiteral("list_ideas"), {{QStringLiteral("project_id"), projectID}}).size(), 1);
    EXPECT_EQ(items(QStringLiteral("list_projects")).size(), 2);
}

TEST_F(AgentReadingTools, LookUpsFindIDsAndReferencesOutsideTrash)
{
    const WorkspaceRecord live = draft(QStringLiteral("Live"));
    const WorkspaceRecord gone = draft(QStringLiteral("Gone"));
    // The local copy of the record is used only for its ID from here on.
    workspace->trashLibraryItem(gone);
    const QString reference = *live.referenceID();

    // The reference is found although it is lower-cased and has spaces and a newline around it.
    // The answer carries the record's own ID, not the reference that was asked for.
    EXPECT_EQ(ok(QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), QStringLiteral("  %1\n").arg(reference.toLower())}})
                  .value(QStringLiteral("id")), live.id());
    EXPECT_EQ(ok(QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), live.id()}}).value(QStringLiteral("agentPostingEnabled")),
              QJsonValue(false));
    // Changed on the running server with no restart, so the next answer shows that the setting is
    // read at each call and not kept from the start.
    workspace->set(QStringLiteral("mcpAllowPosting"), true);
    EXPECT_EQ(ok(QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), live.id()}}).value(QStringLiteral("agentPostingEnabled")),
              QJsonValue(true));
    EXPECT_EQ(refusal(QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), gone.id()}}), QStringLiteral("No draft has that ID."));

    // get_content is the look-up that still reaches a draft in Trash, and it names a draft's kind
    // "post". The other look-ups here treat the same ID as absent, each with its own sentence.
    const QJsonObject content = ok(QStringLiteral("get_content"), {{QStringLiteral("id"), gone.id()}});
    EXPECT_EQ(content.value(QStringLiteral("kind")), QStringLiteral("post"));
    EXPECT_EQ(content.value(QStringLiteral("item")).toObject().value(QStringLiteral("content")), QStringLiteral("Gone"));
    EXPECT_EQ(refusal(QStringLiteral("list_revisions"), {{QStringLiteral("content_id"), gone.id()}}),
              QStringLiteral("No post or newsletter has that ID."));
    EXPECT_EQ(refusal(QStringLiteral("get_plan"), {{QStringLiteral("content_id"), gone.id()}}),
              QStringLiteral("No available writing has that ID."));

    const WorkspaceRecord anIdea = idea();
    // An idea counts as writing for get_plan, and one without a plan is answered with empty
    // markdown rather than refused.
    EXPECT_EQ(ok(QStringLiteral("get_plan"), {{QStringLiteral("content_id"), anIdea.id()}}).value(QStringLiteral("markdown")), QString());
    // get_content doesn't cover ideas, even live ones, so a valid idea ID gets the same sentence
    // as an unknown one.
    EXPECT_EQ(refusal(QStringLiteral("get_content"), {{QStringLiteral("id"), anIdea.id()}}),
              QStringLiteral("No post or newsletter has that ID."));
    EXPECT_EQ(ok(QStringLiteral("get_idea"), {{QStringLiteral("idea_id"), anIdea.id()}}).value(QStringLiteral("text")),
              QStringLiteral("An idea"));
}

TEST_F(AgentReadingTools, RevisionsAreListedAndReadExactly)
{
    WorkspaceRecord item = draft(QStringLiteral("First"));
    item.setText(QStringLiteral("content"), QStringLiteral("Second"));
    // The edit is saved over the first text so that the draft has history to list. The record that
    // save returns replaces the local one, and its ID and reference are used below.
    item = workspace->save(item);
    const QJsonObject listed = ok(QStringLiteral("list_revisions"), {{QStringLiteral("content_id"), item.id()}});
    // The call passed the record's ID, but the answer names the content by its reference.
    EXPECT_EQ(listed.value(QStringLiteral("content_id")), *item.referenceID());
    const QJsonArray revisions = listed.value(QStringLiteral("revisions")).toArray();
    // Stops the test here when there are no revisions, because first() must not be called on an
    // empty array.
    ASSERT_FALSE(revisions.isEmpty());
    const QString revisionID = revisions.first().toObject().value(QStringLiteral("id")).toString();
    const QJsonObject revision = ok(QStringLiteral("get_revision"), {{QStringLiteral("content_id"), item.id()},
                                                                     {QStringLiteral("revision_id"), revisionID}});
    EXPECT_EQ(revision.value(QStringLiteral("id")), revisionID);
    EXPECT_TRUE(revision.contains(QStringLiteral("text")));
    // One leading space is enough to make a revision ID unknown. Unlike a draft_id, it isn't
    // trimmed.
    EXPECT_EQ(refusal(QStringLiteral("get_revision"), {{QStringLiteral("content_id"), item.id()},
                                                       {QStringLiteral("revision_id"), QStringLiteral(" %1").arg(revisionID)}}),
              QStringLiteral("No saved version has that ID."));
}

TEST_F(AgentReadingTools, IdeasByStatusAndTheOtherLists)
{
    const WorkspaceRecord open = idea(QStringLiteral("Open"));
    const WorkspaceRecord skipped = idea(QStringLiteral("Skipped"));
    // Moving an idea to Trash is what makes it count as skipped: the test never sets that status
    // itself.
    workspace->trashLibraryItem(skipped);
    put(QStringLiteral("idea"), {{QStringLiteral("status"), QStringLiteral("picked")}, {QStringLiteral("topic"), QStringLiteral("P")},
                                 {QStringLiteral("text"), QStringLiteral("Picked")}}, projectID);
    // Without a status only the open idea is listed. "all" adds the picked one but still leaves
    // out Trash, so it gives 2 and not 3.
    EXPECT_EQ(items(QStringLiteral("list_ideas")).size(), 1);
    EXPECT_EQ(items(QStringLiteral("list_ideas"), {{QStringLiteral("status"), QStringLiteral("all")}}).size(), 2);
    EXPECT_EQ(items(QStringLiteral("list_ideas"), {{QStringLiteral("status"), QStringLiteral("picked")}}).size(), 1);
    const QJsonArray inTrash = items(QStringLiteral("list_ideas"), {{QStringLiteral("status"), QStringLiteral("skipped")}});
    ASSERT_EQ(inTrash.size(), 1);
    EXPECT_EQ(inTrash.first().toObject().value(QStringLiteral("id")), skipped.id());

    const WorkspaceRecord source = add(QStringLiteral("source"), {{QStringLiteral("title"), QStringLiteral("S")},
                                                                 {QStringLiteral("platform"), QStringLiteral("news")}});
    EXPECT_EQ(items(QStringLiteral("list_research"), {{QStringLiteral("research_id"), source.id()}}).size(), 1);
    EXPECT_EQ(items(QStringLiteral("list_research"), {{QStringLiteral("platform"), QStringLiteral("reddit")}}).size(), 0);
    // With no profile saved the answer is an empty object, not a refusal.
    EXPECT_EQ(ok(QStringLiteral("get_personal_profile")), QJsonObject());
    EXPECT_EQ(items(QStringLiteral("list_pending_suggestions")).size(), 0);
    EXPECT_EQ(items(QStringLiteral("list_scripts")).size(), 0);
}

// On a workspace left on disk, the listing tools read the records of the kinds (and project) they
// list, as the store finds them by their summaries, and answer exactly as over the read lists.
TEST_F(AgentReadingTools, OnAWorkspaceLeftOnDiskTheListsAnswerWithoutReadingEveryRecord)
{
    // With a second project the rule of the only project no longer applies, so the idea calls
    // below name a project_id.
    const QString other = put(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Other")}}).id();
    const auto text = [](const char* words) { return QString::fromLatin1(words); };
    // Both projects get the same set of records, so an answer that mixed projects would hold too
    // many items.
    for (const QString& project : {projectID, other}) {
        put(QStringLiteral("idea"), {{"status", "draft"}, {"topic", "T"}, {"text", text("Open")}}, project);
        put(QStringLiteral("idea"), {{"status", "picked"}, {"topic", "P"}, {"text", text("Picked")}}, project);
        put(QStringLiteral("source"), {{"title", "S"}, {"platform", "news"}}, project);
        put(QStringLiteral("discovery"), {{"title", "D"}, {"platform", "x"}, {"items", QJsonArray()}}, project);
        put(QStringLiteral("newsletter"), {{"title", "N"}, {"state", "draft"}}, project);
        put(QStringLiteral("script"), {{"title", "Sc"}}, project);
    }
    put(QStringLiteral("idea"), {{"status", "skipped"}, {"topic", "T"}, {"text", text("Skipped")}, {"trashedAt", "2026-01-01T00:00:00.000Z"}},
        projectID);
    // Shares the platform "x" with the live discovery in this project, so the filtered research
    // call meets both a live record and one in Trash.
    put(QStringLiteral("source"), {{"title", "Binned"}, {"platform", "x"}, {"trashedAt", "2026-01-01T00:00:00.000Z"}}, projectID);
    put(QStringLiteral("personal-inbox"), {{"status", "pending"}, {"title", "Suggestion"}});
    put(QStringLiteral("personal-inbox"), {{"status", "accepted"}, {"title", "Taken"}});
    // Drafts belong to none of the lists called below. They are there as records that the tools
    // have no need to read.
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    const QList<std::pair<QString, QJsonObject>> calls{
        {"list_ideas", {{"project_id", projectID}}},
        {"list_ideas", {{"project_id", other}, {"status", "all"}}},
        {"list_ideas", {{"project_id", projectID}, {"status", "skipped"}}},
        {"list_research", {{"project_id", other}}},
        {"list_research", {{"project_id", projectID}, {"platform", "x"}}},
        {"list_newsletters", {}},
        {"list_newsletters", {{"project_id", other}}},
        {"list_scripts", {{"project_id", projectID}}},
        {"list_pending_suggestions", {}},
    };
    QList<QJsonObject> answers;
    // These answers come from the workspace as the fixture opened it and are the standard for the
    // second round, so they must be collected before the workspace is replaced.
    for (const auto& [tool, arguments] : calls)
        answers.append(ok(tool, arguments));
    // The indexes follow the order of calls: 1 is every status in the other project (open and
    // picked), 2 is the skipped idea. The counts keep the later comparison from passing on empty
    // lists, so reordering calls means changing them.
    ASSERT_EQ(answers.at(1).value("items").toArray().size(), 2);
    ASSERT_EQ(answers.at(2).value("items").toArray().size(), 1);

    // Opens the same folder again, this time on demand. The new workspace is built before the
    // assignment lets go of the old one.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    // Must follow the swap, so that the server is started over the new workspace.
    restart(setup);
    for (qsizetype i = 0; i < calls.size(); ++i)
        EXPECT_EQ(ok(calls[i].first, calls[i].second), answers[i]) << calls[i].first.toStdString() << " " << i;
    // Checked after the whole loop, so a single tool that fell back to reading all records would
    // fail it.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(AgentReadingTools, LinkedInDestinationsComeFromTheSavedAccount)
{
    // The server gets a pointer to this store, so the test can fill it and make it fail between
    // calls without another restart.
    MemorySecretStore keyring;
    agents::AgentServerSetup withKeyring;
    withKeyring.secrets = &keyring;
    restart(std::move(withKeyring));
    // Having no saved account is a normal answer with connected false, not a refusal.
    EXPECT_EQ(ok(QStringLiteral("list_linkedin_destinations")),
              (QJsonObject{{QStringLiteral("connected"), false}, {QStringLiteral("destinations"), QJsonArray()}}));

    const QJsonObject page{{QStringLiteral("kind"), QStringLiteral("organization")}, {QStringLiteral("urn"), QStringLiteral("urn:li:organization:42")},
                           {QStringLiteral("memberId"), QStringLiteral("m1")}, {QStringLiteral("name"), QStringLiteral("Company")}};
    const QJsonObject account{
        {QStringLiteral("session"), QJsonObject{{QStringLiteral("accessToken"), QStringLiteral("secret-token")}, {QStringLiteral("expiresAt"), 5},
                                                {QStringLiteral("scopes"), QStringLiteral("w_organization_social r_organization_admin")}}},
        {QStringLiteral("id"), QStringLiteral("m1")}, {QStringLiteral("name"), QStringLiteral("Ada")}, {QStringLiteral("username"), QStringLiteral("ada")},
        {QStringLiteral("linkedInPages"), QJsonArray{page}}};
    // The write has to be finished before the next call, or the tool could still find no account.
    await(keyring.write(QStringLiteral("com.dunmarrow.quillmere.native.social"), QStringLiteral("linkedin"), json::write(account)));
    const QJsonObject listed = ok(QStringLiteral("list_linkedin_destinations"));
    EXPECT_EQ(listed.value(QStringLiteral("connected")), QJsonValue(true));
    // The personal destination comes first and is built from the account: its urn is
    // "urn:li:person:" followed by the ID "m1". The saved page follows unchanged.
    EXPECT_EQ(listed.value(QStringLiteral("destinations")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("personal")}, {QStringLiteral("urn"), QStringLiteral("urn:li:person:m1")},
                                      {QStringLiteral("memberId"), QStringLiteral("m1")}, {QStringLiteral("name"), QStringLiteral("Ada")}},
                          page}));
    // Searches the whole answer as text, so the token would be found in any field, however deeply
    // nested.
    EXPECT_FALSE(json::write(listed).contains("secret-token"));

    // No keyring answering is said in a sentence, without the keyring's status number.
    for (const int code : {5, 7}) {
        // Both codes must give the identical sentence, which is how the test shows that the number
        // doesn't leak into it.
        keyring.failWith(code);
        EXPECT_EQ(refusal(QStringLiteral("list_linkedin_destinations")), agents::noKeyringSentence) << code;
    }
}

} // namespace
} // namespace quillmere::test
