// The idea, long-form, suggestion and project tools against a real workspace.
#include "AgentServerFixture.h"

namespace quillmere::test {
namespace {

// Sends idea, script, article, newsletter, suggestion and project calls to an agent server and
// checks the answers and refusal sentences. Repeating a save with its request key returns the same
// item, while changed copy is refused. Edits are guarded by an updatedAt stamp or a revision
// number taken from an earlier answer, so the calls inside a test depend on their order. Ideas go
// from draft to skipped and back through skip_idea, and what the other tools accept depends on
// that state. One test reopens the folder with records left on disk and checks that they were not
// all read.
class AgentIdeaTools : public AgentServerFixture {};

TEST_F(AgentIdeaTools, SaveIdeaChecksItsTextAndKeepsRetriesSafe)
{
    // The title below has 139 letters and one character that takes two UTF-16 units. That makes
    // 141 units, so it is one over the limit although it shows 140 characters. Blank text gets the
    // same sentence.
    const QString sentence = QStringLiteral("Supply an idea title up to 140 characters and text up to 2,000 characters.");
    EXPECT_EQ(refusal(QStringLiteral("save_idea"), {{QStringLiteral("title"), QString(QString(139, u't') + QStringLiteral("\U0001F600"))},
                                                    {QStringLiteral("text"), QStringLiteral("x")}}), sentence);
    EXPECT_EQ(refusal(QStringLiteral("save_idea"), {{QStringLiteral("title"), QStringLiteral("T")}, {QStringLiteral("text"), QStringLiteral("  ")}}),
              sentence);
    // Title and text are valid here, so the key is the reason. An empty key is refused and not
    // treated as if it had been left out.
    EXPECT_EQ(refusal(QStringLiteral("save_idea"), {{QStringLiteral("title"), QStringLiteral("T")}, {QStringLiteral("text"), QStringLiteral("x")},
                                                    {QStringLiteral("request_key"), QString()}}),
              QStringLiteral("Use a nonempty request_key up to 128 characters, or omit it."));

    // Kept as one object so that the retries send exactly the same arguments. Any difference in
    // the copy would test the other rule.
    const QJsonObject keyed{{QStringLiteral("title"), QStringLiteral("T")}, {QStringLiteral("text"), QStringLiteral("Text")},
                            {QStringLiteral("request_key"), QStringLiteral("i1")}};
    const QJsonObject first = ok(QStringLiteral("save_idea"), keyed);
    // The title argument comes back as the idea's topic, and an open idea has the status draft.
    EXPECT_EQ(first.value(QStringLiteral("topic")), QStringLiteral("T"));
    EXPECT_EQ(first.value(QStringLiteral("status")), QStringLiteral("draft"));
    EXPECT_EQ(ok(QStringLiteral("save_idea"), keyed).value(QStringLiteral("id")), first.value(QStringLiteral("id")));
    // Just the text differs from the first call. The key stays bound to the first copy, and the
    // caller is told to edit that idea or choose a new key.
    QJsonObject changed = keyed;
    changed.insert(QStringLiteral("text"), QStringLiteral("Other"));
    EXPECT_EQ(refusal(QStringLiteral("save_idea"), changed),
              QStringLiteral("This request_key was used for different copy. Use edit_idea for that idea or a new request_key for a new idea."));
    // Skipping puts the idea in the trash, where it still holds its key. The same call that
    // returned the idea a moment ago is now refused and does not make a new one.
    ok(QStringLiteral("skip_idea"), {{QStringLiteral("idea_id"), first.value(QStringLiteral("id"))}});
    EXPECT_EQ(refusal(QStringLiteral("save_idea"), keyed),
              QStringLiteral("The idea created with this request_key is in Trash. Restore it before editing."));
}

// On a workspace whose records stay on disk, as the agent server keeps it: a retried save finds the
// idea its request key made, out of the trash or in it, and a skip or an undo that finds its idea
// in the other state refuses, each from what the store holds, and nothing reads every record.
// (Moving an idea to the trash and back is the store's own work, which reads the lists.)
TEST_F(AgentIdeaTools, OnAWorkspaceLeftOnDiskRetriesAndSkipsFindTheirIdeaWithoutReadingEveryRecord)
{
    // The title is fixed, so the calls differ in text and key alone.
    const auto keyed = [](const QString& text, const QString& key) {
        return QJsonObject{{QStringLiteral("title"), QStringLiteral("T")}, {QStringLiteral("text"), text},
                           {QStringLiteral("request_key"), key}};
    };
    // Both ideas have the same title and text and differ in their keys. They are separate records,
    // so one can be skipped while the other stays open.
    const QString live = ok(QStringLiteral("save_idea"), keyed(QStringLiteral("Text"), QStringLiteral("retry-1")))
                             .value(QStringLiteral("id")).toString();
    const QString binned = ok(QStringLiteral("save_idea"), keyed(QStringLiteral("Text"), QStringLiteral("retry-2")))
                               .value(QStringLiteral("id")).toString();
    ok(QStringLiteral("skip_idea"), {{QStringLiteral("idea_id"), binned}});
    // These drafts give the store records that none of the steps below need.
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    // All preparation is done before this point, because skipping reads the lists. A new workspace
    // opened on demand starts without having read them, and the server is restarted after the swap
    // so that the steps run against the new object.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    restart(setup);

    const auto skip = [](const QString& id, bool undo) {
        return QJsonObject{{QStringLiteral("idea_id"), id}, {QStringLiteral("undo"), undo}};
    };
    const QString stateSentence = QStringLiteral("The idea is no longer in that state.");
    // An empty refusal marks a step that must succeed, and id is then the idea it must return.
    // Rows that expect a refusal leave id empty.
    const struct {
        const char* name;
        QString tool;
        QJsonObject arguments;
        QString refusal;
        QString id;
    } steps[] = {
        {"a retry", QStringLiteral("save_idea"), keyed(QStringLiteral("Text"), QStringLiteral("retry-1")), {}, live},
        {"a retry with other copy", QStringLiteral("save_idea"), keyed(QStringLiteral("Other"), QStringLiteral("retry-1")),
         QStringLiteral("This request_key was used for different copy. Use edit_idea for that idea or a new request_key for a new idea."), {}},
        {"a retry of a skipped idea", QStringLiteral("save_idea"), keyed(QStringLiteral("Text"), QStringLiteral("retry-2")),
         QStringLiteral("The idea created with this request_key is in Trash. Restore it before editing."), {}},
        {"a skip of a skipped idea", QStringLiteral("skip_idea"), skip(binned, false), stateSentence, {}},
        {"an undo of an open idea", QStringLiteral("skip_idea"), skip(live, true), stateSentence, {}},
        {"an undo of no idea", QStringLiteral("skip_idea"), skip(QStringLiteral("no-such-idea"), true), stateSentence, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const ToolAnswer answer = call(step.tool, step.arguments);
        // A success is turned into an empty string, so this one comparison catches both an
        // unexpected refusal and a call that should have been refused but went through.
        EXPECT_EQ(answer.isError ? answer.text : QString(), step.refusal);
        if (!answer.isError) {
            EXPECT_EQ(answer.content.value(QStringLiteral("id")).toString(), step.id);
        }
    }
    // Asked after the last step, so it covers the lookups that succeed, those that are refused and
    // the one for an id that does not exist.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(AgentIdeaTools, EditAndSkipOpenIdeasOnly)
{
    // This copy keeps the updatedAt it was created with. That stamp is good for the first edit and
    // out of date for the second.
    const WorkspaceRecord open = idea(QStringLiteral("Open"));
    const QString id = open.id();
    // A copy read before another edit is refused rather than overwriting it.
    const QJsonObject edited = ok(QStringLiteral("edit_idea"), {{QStringLiteral("idea_id"), id}, {QStringLiteral("text"), QStringLiteral("New")},
                                                               {QStringLiteral("expected_updated_at"), open[QStringLiteral("updatedAt")]}});
    EXPECT_EQ(edited.value(QStringLiteral("text")), QStringLiteral("New"));
    EXPECT_EQ(refusal(QStringLiteral("edit_idea"), {{QStringLiteral("idea_id"), id}, {QStringLiteral("text"), QStringLiteral("Stale")},
                                                    {QStringLiteral("expected_updated_at"), open[QStringLiteral("updatedAt")]}}),
              QStringLiteral("This item changed in another window or agent. Reopen the latest version before saving."));
    // The refused edit left the stored text as the first edit made it.
    EXPECT_EQ(stored(id)[QStringLiteral("text")], QStringLiteral("New"));
    EXPECT_FALSE(call(QStringLiteral("edit_idea"), {{QStringLiteral("idea_id"), id}, {QStringLiteral("text"), QStringLiteral("Last")}}).isError)
        << "without the argument the last writer wins";

    // The text keeps the limit of an open idea: a hostile length, nothing, or a NUL is refused.
    const QString limit = QStringLiteral("Enter up to 2,000 characters for an open idea.");
    // The first length is one over the limit. QStringLiteral takes its length from the literal's
    // size, so the last text really holds a NUL between two letters and does not end at it.
    for (const QString& text : {QString(2001, QLatin1Char('w')), QString(300000, QLatin1Char('w')), QStringLiteral("  \n"),
                                QStringLiteral("a\0b")}) {
        // The size is printed on a failure instead of the text, which can be 300,000 characters
        // long.
        EXPECT_EQ(refusal(QStringLiteral("edit_idea"), {{QStringLiteral("idea_id"), id}, {QStringLiteral("text"), text}}), limit)
            << text.size();
    }
    // Exactly 2,000 characters are accepted, and the size read back shows that nothing was cut
    // off.
    EXPECT_EQ(ok(QStringLiteral("edit_idea"), {{QStringLiteral("idea_id"), id}, {QStringLiteral("text"), QString(2000, QLatin1Char('w'))}})
                  .value(QStringLiteral("text")).toString().size(), 2000);

    const QString stateSentence = QStringLiteral("The idea is no longer in that state.");
    // The id is matched as given, without trimming. With a space in front it finds no idea, and
    // that gets the same sentence as an idea in the wrong state.
    EXPECT_EQ(refusal(QStringLiteral("skip_idea"), {{QStringLiteral("idea_id"), QString(QLatin1Char(' ') + id)}}), stateSentence);
    // The idea is open at this point, so there is nothing to undo. The calls that follow move it
    // to skipped and back again, and their order decides which of them are refused.
    EXPECT_EQ(refusal(QStringLiteral("skip_idea"), {{QStringLiteral("idea_id"), id}, {QStringLiteral("undo"), true}}), stateSentence);
    EXPECT_EQ(ok(QStringLiteral("skip_idea"), {{QStringLiteral("idea_id"), id}}).value(QStringLiteral("status")), QStringLiteral("skipped"));
    EXPECT_EQ(refusal(QStringLiteral("skip_idea"), {{QStringLiteral("idea_id"), id}}), stateSentence);
    // For edit_idea a skipped idea does not exist, so the answer is that no idea has this ID and
    // not that the idea is closed.
    EXPECT_EQ(refusal(QStringLiteral("edit_idea"), {{QStringLiteral("idea_id"), id}, {QStringLiteral("text"), QStringLiteral("x")}}),
              QStringLiteral("No idea has that ID."));
    EXPECT_EQ(ok(QStringLiteral("skip_idea"), {{QStringLiteral("idea_id"), id}, {QStringLiteral("undo"), true}}).value(QStringLiteral("status")),
              QStringLiteral("draft"));

    // The record is stored directly with the status picked. Unlike a skipped idea it is still
    // found, so the edit is refused with a sentence about its state.
    const WorkspaceRecord picked = put(QStringLiteral("idea"), {{QStringLiteral("status"), QStringLiteral("picked")},
                                                                {QStringLiteral("topic"), QStringLiteral("P")}, {QStringLiteral("text"), QStringLiteral("P")}},
                                       projectID);
    EXPECT_EQ(refusal(QStringLiteral("edit_idea"), {{QStringLiteral("idea_id"), picked.id()}, {QStringLiteral("text"), QStringLiteral("x")}}),
              QStringLiteral("Only open ideas can be edited."));
}

TEST_F(AgentIdeaTools, ScriptsArticlesAndNewsletters)
{
    // Naming youtube is refused here, although a script saved without a platform gets youtube
    // below.
    EXPECT_EQ(refusal(QStringLiteral("save_script"), {{QStringLiteral("platform"), QStringLiteral("youtube")}}),
              QStringLiteral("Choose X for the article platform."));
    // The platform is compared with its case, so "X" is refused while "x" is accepted in the next
    // call.
    EXPECT_EQ(refusal(QStringLiteral("save_article"), {{QStringLiteral("platform"), QStringLiteral("X")}}),
              QStringLiteral("Choose X for the article platform."));
    const QJsonObject article = ok(QStringLiteral("save_article"), {{QStringLiteral("platform"), QStringLiteral("x")},
                                                                    {QStringLiteral("body"), QStringLiteral("Long")},
                                                                    {QStringLiteral("request_key"), QStringLiteral("a1")}});
    EXPECT_EQ(article.value(QStringLiteral("title")), QStringLiteral("Untitled X article"));
    // The retry leaves out the platform that the first call gave as x, and it still returns the
    // same article. An article without a platform therefore counts as the same copy.
    EXPECT_EQ(ok(QStringLiteral("save_article"), {{QStringLiteral("body"), QStringLiteral("Long")}, {QStringLiteral("request_key"), QStringLiteral("a1")}})
                  .value(QStringLiteral("id")), article.value(QStringLiteral("id")));
    EXPECT_EQ(refusal(QStringLiteral("save_article"), {{QStringLiteral("body"), QStringLiteral("Other")}, {QStringLiteral("request_key"), QStringLiteral("a1")}}),
              QStringLiteral("This request_key already belongs to another script version. Read and edit that script instead."));
    const QString id = article.value(QStringLiteral("id")).toString();
    // Changing an existing article requires the stamp. This is stricter than edit_idea, where a
    // call without it simply wins.
    EXPECT_EQ(refusal(QStringLiteral("save_article"), {{QStringLiteral("article_id"), id}, {QStringLiteral("body"), QStringLiteral("B")}}),
              QStringLiteral("Read the current script before editing and pass expected_updated_at."));
    // The stamp comes from the first save, which is still current because the refused calls
    // changed nothing.
    const QJsonObject edited = ok(QStringLiteral("save_article"), {{QStringLiteral("article_id"), id}, {QStringLiteral("body"), QStringLiteral("B")},
                                                                   {QStringLiteral("source_revision"), 3},
                                                                   {QStringLiteral("expected_updated_at"), article.value(QStringLiteral("updatedAt"))}});
    EXPECT_EQ(edited.value(QStringLiteral("body")), QStringLiteral("B"));
    EXPECT_EQ(edited.value(QStringLiteral("sourceRevision")).toInt(), 3);

    // An empty title is replaced by the default, just as a missing one is for the article above.
    const QJsonObject script = ok(QStringLiteral("save_script"), {{QStringLiteral("title"), QString()}});
    EXPECT_EQ(script.value(QStringLiteral("title")), QStringLiteral("Untitled YouTube script"));
    EXPECT_EQ(script.value(QStringLiteral("platform")), QStringLiteral("youtube"));

    const QJsonObject newsletter = ok(QStringLiteral("save_newsletter"), {{QStringLiteral("body"), QStringLiteral("Hello")}});
    EXPECT_EQ(newsletter.value(QStringLiteral("title")), QStringLiteral("Untitled newsletter"));
    // Newsletters are guarded by a revision number instead of an updatedAt stamp. The same
    // sentence answers a missing revision and one of the wrong type.
    const QString stale = QStringLiteral("Read the current newsletter revision before editing.");
    const QJsonValue newsletterID = newsletter.value(QStringLiteral("id"));
    EXPECT_EQ(refusal(QStringLiteral("save_newsletter"), {{QStringLiteral("newsletter_id"), newsletterID}}), stale);
    // The number is right but is sent as text, so a revision of 1 passed as "1" is refused. It has
    // to be a JSON number.
    EXPECT_EQ(refusal(QStringLiteral("save_newsletter"), {{QStringLiteral("newsletter_id"), newsletterID},
                                                          {QStringLiteral("revision"), QString::number(newsletter.value(QStringLiteral("revision")).toInt())}}),
              stale);
    const QJsonObject next = ok(QStringLiteral("save_newsletter"), {{QStringLiteral("newsletter_id"), newsletterID},
                                                                    {QStringLiteral("revision"), newsletter.value(QStringLiteral("revision"))},
                                                                    {QStringLiteral("send_email"), false}});
    // Compared with a JSON false and not through toBool(), which would also give false if the
    // field were missing.
    EXPECT_EQ(next.value(QStringLiteral("sendEmail")), QJsonValue(false));
    // The test asks that the revision grows and does not fix by how much.
    EXPECT_GT(next.value(QStringLiteral("revision")).toInt(), newsletter.value(QStringLiteral("revision")).toInt());
}

TEST_F(AgentIdeaTools, SuggestionsAndProjectAppearance)
{
    // The project_id says where the suggestion belongs and does not count as a profile field, so a
    // call with nothing else is refused.
    EXPECT_EQ(refusal(QStringLiteral("suggest_personal_profile"), {{QStringLiteral("project_id"), projectID}}),
              QStringLiteral("Include a profile field to suggest."));
    const QJsonObject profile = ok(QStringLiteral("suggest_personal_profile"), {{QStringLiteral("voice"), QStringLiteral("Warm")},
                                                                                {QStringLiteral("project_id"), projectID}});
    EXPECT_EQ(profile.value(QStringLiteral("status")), QStringLiteral("pending"));
    const QJsonObject context = ok(QStringLiteral("submit_context"), {{QStringLiteral("title"), QStringLiteral("Launch")},
                                                                      {QStringLiteral("summary"), QStringLiteral("We shipped.")}});
    EXPECT_EQ(context.value(QStringLiteral("status")), QStringLiteral("pending"));
    // The profile and the context give one item each. The refused call above added none, or there
    // would be three.
    EXPECT_EQ(ok(QStringLiteral("list_pending_suggestions")).value(QStringLiteral("items")).toArray().size(), 2);

    // The color is valid, so the missing project_id is the reason. The tool does not fall back to
    // a current project, as save_draft does.
    EXPECT_EQ(refusal(QStringLiteral("update_project_appearance"), {{QStringLiteral("color"), QStringLiteral("#C4613C")}}),
              QStringLiteral("No project has that ID."));
    // The first value lacks the hash sign and the second has five digits. The third ends in a
    // newline, which a pattern closed with a plain $ would let through.
    for (const char* bad : {"C4613C", "#C4613", "#C4613C\n"})
        EXPECT_EQ(refusal(QStringLiteral("update_project_appearance"), {{QStringLiteral("project_id"), projectID},
                                                                        {QStringLiteral("color"), QString::fromLatin1(bad)}}),
                  QStringLiteral("Use a six-digit hex color.")) << bad;
    // Icon names are matched with their case, so "Book" is refused while "book" is accepted below.
    EXPECT_EQ(refusal(QStringLiteral("update_project_appearance"), {{QStringLiteral("project_id"), projectID},
                                                                    {QStringLiteral("icon"), QStringLiteral("Book")}}),
              QStringLiteral("Choose a supported project icon."));
    // Lower-case hex digits are accepted and stored in upper case, so #c4613c comes back as
    // #C4613C.
    const QJsonObject project = ok(QStringLiteral("update_project_appearance"), {{QStringLiteral("project_id"), projectID},
                                                                                 {QStringLiteral("color"), QStringLiteral("#c4613c")},
                                                                                 {QStringLiteral("icon"), QStringLiteral("book")}});
    EXPECT_EQ(project.value(QStringLiteral("color")), QStringLiteral("#C4613C"));
    EXPECT_EQ(project.value(QStringLiteral("icon")), QStringLiteral("book"));
}

} // namespace
} // namespace quillmere::test
