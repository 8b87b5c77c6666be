// The record form's working copy over a real workspace: headings and when Save may run, the save
// path's sentences in their order, the reference's origin, the completed-writing count, the plan
// switch and the plan save against its base, the project colour, and shaping a new idea through a
// fake Claude tool run as a real child process.
#include "editors/RecordEditorState.h"

#include "base/Json.h"
#include "model/ContentPlan.h"
#include "platform/preferences/Preferences.h"
#include "providers/AgentWritingBackEnd.h"
#include "providers/FakeAgentTool.h"
#include "support/WorkspaceFixture.h"

using namespace quillmere;
using editors::RecordEditorState;
using quillmere::test::errorOf;

namespace {

// Each test opens a RecordEditorState on one record, changes the state's copy through `setValue`
// and its siblings, then checks either the copy or what `saveRecord` put in the workspace.
// GoogleTest builds a new fixture object for each test, so preferences and the fake tool never
// carry over between tests.
class RecordEditorStateTest : public test::WorkspaceFixture {
protected:
    WorkspaceRecord fresh(const QString& kind) const
    {
        // A project belongs to no other project, so its parent ID is null; other kinds go under
        // the fixture's project. The record is only built here, not stored, which is what makes
        // the editor treat it as new.
        return WorkspaceRecord::newRecord(kind, kind == QLatin1String("project") ? QString() : projectID, workspace->now());
    }
    // Saves and answers the message, or "saved".
    QString saveMessage(RecordEditorState& state)
    {
        // The message is read only after a refusal, because a successful save does not clear an
        // older one. A refusal that set no sentence comes back as "no message" and fails the
        // comparison instead of passing unnoticed.
        return state.saveRecord(preferences.get()) ? QStringLiteral("saved") : state.message().value_or("no message");
    }
    WritingModel claude()
    {
        // The model is built anew on each call, with the fake tool installed in Claude's place, so
        // tests set `mcpEnabled` and the tool's reply before calling this.
        return studio_chat_agent::writingModel(*workspace, StudioChatAgent::claude, std::nullopt, {}, QString(),
                                               tool.install(StudioChatAgent::claude));
    }

    // The fixture keeps ownership; `saveRecord` is given the bare pointer.
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    test::FakeAgentTool tool;
};

const QString untitled = QStringLiteral("Enter a title before saving.");

} // namespace

TEST_F(RecordEditorStateTest, AProjectsHeadingFollowsItsNameAndAnEmptiedNameStillCountsAsAnEdit)
{
    RecordEditorState state(*workspace, fresh("project"));
    EXPECT_EQ(state.heading(), "New project");
    EXPECT_FALSE(state.canSave()) << "all defaults";
    state.setValue("name", "L");
    EXPECT_EQ(state.heading(), "Edit project");
    EXPECT_TRUE(state.canSave());
    // Clearing the name leaves its key in the fields, so the copy still differs from the untouched
    // record. The heading looks at the text and goes back, while `canSave` stays true and the
    // refusal comes from `saveRecord`.
    state.setValue("name", "");
    EXPECT_EQ(state.heading(), "New project");
    EXPECT_TRUE(state.canSave()) << "the name is present and empty";
    EXPECT_EQ(saveMessage(state), untitled);
    // Spaces alone are a non-empty string, so this shows that the title check ignores surrounding
    // whitespace.
    state.setValue("name", "   ");
    EXPECT_EQ(saveMessage(state), untitled);

    state.setValue("name", "Letters");
    state.setColor(1.0, 0.0, 0.0);
    const std::optional<WorkspaceRecord> stored = state.saveRecord(preferences.get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fields.value("color"), "#FF0000");
    // The test sets no `projectKey`, so the stored record must have been given one on the way.
    EXPECT_FALSE(stored->fields.value("projectKey").toString().isEmpty());
    EXPECT_EQ(state.message(), untitled) << "a success leaves the last message as it was";
}

TEST_F(RecordEditorStateTest, AColourOutsideTheGamutStillStoresSixDigits)
{
    RecordEditorState state(*workspace, fresh("project"));
    // Each component is held to 0–1 before scaling: 1.2 becomes 1 and gives FF, -0.1 becomes 0 and
    // gives 00, and 0.5 × 255 = 127.5 rounds up to 128, which is 80 in hex. Unclamped, 1.2 would
    // give 306, which needs three hex digits.
    state.setColor(1.2, -0.1, 0.5);
    EXPECT_EQ(state.value("color"), "#FF0080");
    // Zero needs padding to two digits per component, or the string would shrink to "#000".
    state.setColor(0.0, 0.0, 0.0);
    EXPECT_EQ(state.value("color"), "#000000");
}

TEST_F(RecordEditorStateTest, HeadingsFollowTheRecordAsOpened)
{
    // `add`, `idea` and `draft` supply stored records, `fresh` an unstored one; the pairs show
    // that this difference picks the "new" or "edit" heading.
    const struct {
        WorkspaceRecord record;
        QString heading, save;
    } cases[] = {
        {fresh("source"), "New research reference", "Save"},
        {add("source", {{"title", "Paper"}}), "Edit research reference", "Save"},
        {fresh("idea"), "Draft a new idea", "Save idea"},
        {idea(), "Edit idea", "Save idea"},
        {draft(), "Edit", "Save"},
    };
    for (const auto& c : cases) {
        RecordEditorState state(*workspace, c.record);
        EXPECT_EQ(state.heading(), c.heading) << c.record.kind.toStdString();
        EXPECT_EQ(state.saveLabel(), c.save);
        // An idea keeps its title in `topic` and the others in `title`, so both are set to type a
        // title whatever the kind. A project differs: its heading follows the name as it is typed.
        state.setValue("title", "Typed");
        state.setValue("topic", "Typed");
        EXPECT_EQ(state.heading(), c.heading) << "typing does not change it";
    }
}

TEST_F(RecordEditorStateTest, AReferenceGetsItsOriginAndAnHttpsLink)
{
    RecordEditorState typed(*workspace, fresh("source"));
    typed.setValue("author", "A");
    typed.setValue("author", "");
    EXPECT_TRUE(typed.canSave()) << "an author typed and cleared is still a change";

    // The link is optional, but one that is given must be HTTPS, carry no user name before the
    // host and have no leading space; it is refused as typed, not trimmed into shape.
    const struct {
        QString url, message;
    } cases[] = {
        {"", "saved"},
        {"https://example.com/paper", "saved"},
        {"http://example.com/paper", "Enter an HTTPS source link."},
        {"https://reader@example.com/paper", "Enter an HTTPS source link."},
        {" https://example.com/paper", "Enter an HTTPS source link."},
    };
    for (const auto& c : cases) {
        // A new state per case keeps the origin and message of one case from passing for the
        // result of the next.
        RecordEditorState state(*workspace, fresh("source"));
        state.setValue("title", "Paper");
        state.setValue("url", c.url);
        EXPECT_EQ(saveMessage(state), c.message) << c.url.toStdString();
        EXPECT_EQ(state.value("origin"), "Imported") << "set even when the save fails";
    }
    RecordEditorState kept(*workspace, fresh("source"));
    kept.setValue("title", "Clipped");
    // An origin already on the copy wins; "Imported" only fills a gap.
    kept.setValue("origin", "Browser");
    const std::optional<WorkspaceRecord> stored = kept.saveRecord(preferences.get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fields.value("origin"), "Browser");
}

TEST_F(RecordEditorStateTest, ANewIdeaNeedsBothPartsAndCountsAsCompletedWritingUpToFive)
{
    // Starting at 4 lets one save reach the ceiling (4 to 5) and the next one show that it holds.
    preferences->set(Preferences::Key::completedWriting, 4);
    RecordEditorState state(*workspace, fresh("idea"));
    state.setValue("topic", "Small tools");
    EXPECT_FALSE(state.canSave()) << "no notes";
    // Blank notes already block `canSave`, unlike a project's blank name, which is refused only on
    // saving.
    state.setValue("text", "  \n ");
    EXPECT_FALSE(state.canSave()) << "blank notes";
    state.setValue("text", "They win.");
    EXPECT_TRUE(state.canSave());
    const std::optional<WorkspaceRecord> stored = state.saveRecord(preferences.get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(preferences->get(Preferences::Key::completedWriting).toInt(), 5);

    RecordEditorState another(*workspace, fresh("idea"));
    another.setValue("topic", "Another");
    another.setValue("text", "Notes");
    ASSERT_TRUE(another.saveRecord(preferences.get()));
    EXPECT_EQ(preferences->get(Preferences::Key::completedWriting).toInt(), 5) << "it stops at five";

    // The count is put back below the ceiling, since at 5 a wrongly counted save would not show;
    // here it would give 2.
    preferences->set(Preferences::Key::completedWriting, 1);
    RecordEditorState existing(*workspace, *stored);
    existing.setValue("text", "They still win.");
    ASSERT_TRUE(existing.saveRecord(preferences.get()));
    EXPECT_EQ(preferences->get(Preferences::Key::completedWriting).toInt(), 1) << "an existing idea counts nothing";
}

TEST_F(RecordEditorStateTest, TheSaveRefusesAStaleCopyAndAnIdeaInTrash)
{
    const WorkspaceRecord opened = idea();
    RecordEditorState stale(*workspace, opened);
    // This copy is saved behind the editor's back, so the workspace moves ahead of the version
    // `stale` was opened on.
    WorkspaceRecord elsewhere = opened;
    elsewhere.setText("text", "An agent's edit");
    workspace->save(elsewhere);
    stale.setValue("text", "Mine");
    EXPECT_EQ(saveMessage(stale),
              "This item changed in another window or agent. Reopen the latest version before saving.");
    EXPECT_EQ(stale.value("text"), "Mine") << "the writer's edit stays";

    // The record is read again from the store; opening the older `opened` copy would run into the
    // changed-elsewhere refusal first.
    RecordEditorState skipping(*workspace, stored(opened.id()));
    // Saving the status "skipped" is what puts an idea in Trash; the save that does so is itself
    // accepted.
    skipping.setValue("status", "skipped");
    const std::optional<WorkspaceRecord> skipped = skipping.saveRecord(preferences.get());
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(Workspace::isInTrash(stored(opened.id())));
    // Opening the record just as it was saved rules out staleness, so the refusal below can only
    // come from Trash.
    RecordEditorState again(*workspace, *skipped);
    again.setValue("text", "Back");
    EXPECT_EQ(saveMessage(again), "This item is in Trash. Restore it before editing.");
}

TEST_F(RecordEditorStateTest, ThePlanSwitchAndThePlanSaveWorkOnTheCopy)
{
    RecordEditorState state(*workspace, fresh("idea"));
    EXPECT_FALSE(state.includesPlan());
    // The idea has no topic yet, so the starter plan is made out for "Untitled".
    state.setIncludesPlan(true);
    EXPECT_EQ(state.value("planMarkdown"), ContentPlan::starter("Untitled"));

    // The plan section saves into the copy only against the plan it started from.
    const QString starter = state.value("planMarkdown");
    // The second argument is the plan the writer began from. When it differs from the copy's
    // current plan, `savePlan` throws and leaves the copy alone.
    EXPECT_EQ(errorOf([&] { state.savePlan("# Mine", "# Something else"); }),
              "The saved plan changed. Your draft is kept. Compare the latest saved plan before saving again.");
    EXPECT_EQ(state.value("planMarkdown"), starter);
    state.savePlan("# Mine", starter);
    EXPECT_EQ(state.value("planMarkdown"), "# Mine");

    state.setValue("topic", "Planned");
    state.setValue("text", "Notes");
    // The base is now "# Mine", the plan saved just before. `savePlan` takes a text one character
    // over the limit; length is checked only when the whole record is saved.
    state.savePlan(QString(ContentPlan::limit + 1, QLatin1Char('a')), "# Mine");
    EXPECT_EQ(saveMessage(state), "Choose UTF-8 Markdown with up to 100,000 characters.");

    // Switching the plan off removes the key instead of blanking it, which also takes away the
    // over-long text, so the same idea can now be saved.
    state.setIncludesPlan(false);
    EXPECT_FALSE(state.record().fields.contains("planMarkdown"));
    const std::optional<WorkspaceRecord> stored = state.saveRecord(preferences.get());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->fields.contains("planMarkdown"));
}

TEST_F(RecordEditorStateTest, ATakenBackCopyIsTheWorkingCopy)
{
    const WorkspaceRecord opened = idea();
    RecordEditorState state(*workspace, opened);
    EXPECT_FALSE(state.hasEdits());
    // The kept copy is a full set of fields, not just the changed ones; the edit is measured
    // against the record as opened.
    QJsonObject kept = opened.fields;
    kept.insert("text", "Kept words");
    state.restoreWorkingCopy(kept);
    EXPECT_TRUE(state.hasEdits());
    EXPECT_EQ(state.value("text"), "Kept words");
    ASSERT_TRUE(state.saveRecord(preferences.get())) << state.message().value_or("").toStdString();
    EXPECT_EQ(stored(opened.id()).fields.value("text"), "Kept words");
}

TEST(IdeaShaping, TheReplyIsUsableOnlyWithinItsLimits)
{
    // Both limits include their end: 140 characters of title and 2,000 of body pass, 141 and 2,001
    // fail. Blank text, a missing body and a title that is a number are refused too.
    const struct {
        QJsonValue title, body;
        bool usable;
    } cases[] = {
        {"Title", "Body", true},
        {"\n\n  Title \n", " Body\n", true},
        {QString(140, 'a'), QString(2000, 'b'), true},
        {QString(141, 'a'), "Body", false},
        {"Title", QString(2001, 'b'), false},
        {"   ", "Body", false},
        {"Title", QJsonValue(), false},
        {5, "Body", false},
    };
    for (const auto& c : cases) {
        // The extra key shows that fields the reader does not know are ignored.
        QJsonObject reply{{"title", c.title}, {"extra", 1}};
        // A null body in the table stands for a reply without the key at all.
        if (!c.body.isNull())
            reply.insert("body", c.body);
        const std::optional<PostIdeaText> read = editors::idea_shaping::read(reply);
        EXPECT_EQ(read.has_value(), c.usable) << c.title.toString().size();
        if (read) {
            EXPECT_EQ(read->title, c.title.toString().trimmed());
            EXPECT_EQ(read->body, c.body.toString().trimmed());
        }
    }
    // This pins the length of the instructions at 976, so rewording them to another length means
    // updating the sum; a change of equal length goes unnoticed here.
    EXPECT_EQ(editors::idea_shaping::instructions().size(), 850 + 126);
}

TEST_F(RecordEditorStateTest, ShapingAsksClaudeAndOffersItsRewrite)
{
    // Without agent access, `shapeIdea` stops with a sentence and the tool is not run.
    workspace->set("mcpEnabled", true);
    RecordEditorState state(*workspace, fresh("idea"));
    EXPECT_TRUE(state.offersShaping());
    state.setValue("topic", "  Small tools ");
    // The answer is wrapped in a Markdown code fence and its title has stray whitespace; both must
    // be gone from the suggestion.
    tool.reply(test::claudeAnswer("```json\n{\"title\":\"  Small tools win\\n\",\"body\":\"Because they ship.\"}\n```"));
    test::await(state.shapeIdea(claude()));
    ASSERT_TRUE(state.ideaSuggestion());
    EXPECT_EQ(*state.ideaSuggestion(), (PostIdeaText{"Small tools win", "Because they ship."}));
    EXPECT_FALSE(state.shapingIdea());
    // The fake tool logs the request it was handed. A missing or unreadable log becomes an empty
    // object, so the checks below fail plainly.
    const QJsonObject request = json::parseObject(tool.logged("writing.json")).value_or(QJsonObject());
    // The topic is sent trimmed under `title`, and empty notes are still sent.
    EXPECT_EQ(request.value("writingContext").toObject(), QJsonObject({{"title", "Small tools"}, {"notes", ""}}));
    EXPECT_EQ(request.value("instructions").toString(), editors::idea_shaping::instructions());

    // Taking the suggestion puts its title in the topic and its body in the notes, then clears it.
    // With both parts filled, the idea can be saved.
    state.useSuggestion();
    EXPECT_EQ(state.value("topic"), "Small tools win");
    EXPECT_EQ(state.value("text"), "Because they ship.");
    EXPECT_FALSE(state.ideaSuggestion());
    EXPECT_TRUE(state.canSave());

    // An over-long title is no usable idea; the words stay.
    tool.reply(test::claudeAnswer(QStringLiteral("{\"title\":\"") + QString(141, 'a') + QStringLiteral("\",\"body\":\"b\"}")));
    test::await(state.shapeIdea(claude()));
    EXPECT_FALSE(state.ideaSuggestion());
    EXPECT_EQ(state.message(), editors::idea_shaping::unusableSentence());
    EXPECT_EQ(state.value("text"), "Because they ship.");
}

TEST_F(RecordEditorStateTest, AShapedReplyIsDroppedWhenTheWriterTypedMeanwhile)
{
    workspace->set("mcpEnabled", true);
    RecordEditorState state(*workspace, fresh("idea"));
    state.setValue("text", "notes");
    tool.reply(test::claudeAnswer("{\"title\":\"T\",\"body\":\"B\"}"));
    // A QCoro task starts running when called and returns at its first suspension, so the request
    // is already under way on the next line while the test keeps the task to await later.
    QCoro::Task<void> running = state.shapeIdea(claude());
    EXPECT_TRUE(state.shapingIdea());
    test::await(state.shapeIdea(claude()));
    EXPECT_TRUE(state.shapingIdea()) << "a second request while one runs does nothing";
    // The notes now differ from those sent, so the reply no longer answers what the writer has; it
    // is dropped without a message.
    state.setValue("text", "notes!");
    // QCoro tasks can be moved but not copied.
    test::await(std::move(running));
    EXPECT_FALSE(state.shapingIdea());
    EXPECT_FALSE(state.ideaSuggestion());
    EXPECT_FALSE(state.message());
}

TEST_F(RecordEditorStateTest, ShapingShowsTheAgentsSentenceWhenItFails)
{
    RecordEditorState state(*workspace, fresh("idea"));
    state.setValue("topic", "Title");
    // Agent access has not been turned on in this test, so the request is refused before any
    // process starts.
    test::await(state.shapeIdea(claude()));
    EXPECT_EQ(state.message(), "Turn on agent access in Settings → AI agents to write with your agent.");
    EXPECT_FALSE(tool.ran());

    workspace->set("mcpEnabled", true);
    // Text that is not JSON gets the agent's own sentence; JSON that breaks the limits gets
    // `unusableSentence` instead.
    tool.reply(test::claudeAnswer("not json"));
    test::await(state.shapeIdea(claude()));
    EXPECT_EQ(state.message(), "The agent didn’t return a readable draft. Try generating it again.");
    EXPECT_FALSE(state.shapingIdea());
    EXPECT_EQ(state.value("topic"), "Title");

    // Agent access is on by now, so the silence comes from the empty topic and notes. Either one
    // alone is enough to start a request, as the tests above show.
    RecordEditorState empty(*workspace, fresh("idea"));
    test::await(empty.shapeIdea(claude()));
    EXPECT_FALSE(empty.message()) << "nothing to shape: nothing happens";
}

TEST(DocumentOpening, ASettledNewsletterOpensInPreviewAndAnIdeasBriefIsCutAtTenThousandUnits)
{
    const auto record = [](const QString& kind, const QString& state) {
        WorkspaceRecord made = WorkspaceRecord::newRecord(kind, "p", QDateTime::currentDateTimeUtc());
        made.setText("state", state);
        return made;
    };
    // Preview needs both a newsletter and a state of "scheduled" or "published"; a scheduled
    // script or a published article still opens in Source.
    const struct {
        WorkspaceRecord document;
        QString mode;
    } modes[] = {
        {record("newsletter", "draft"), "Source"},   {record("newsletter", "synced"), "Source"},
        {record("newsletter", "scheduled"), "Preview"}, {record("newsletter", "published"), "Preview"},
        {record("script", "scheduled"), "Source"},   {record("article", "published"), "Source"},
    };
    for (const auto& c : modes) {
        // With no idea passed, the brief stays empty and the side panels closed.
        const editors::DocumentOpening opening = editors::documentOpening(c.document, std::nullopt);
        EXPECT_EQ(opening.mode, c.mode) << c.document.kind.toStdString() << " " << c.document["state"].toStdString();
        EXPECT_TRUE(opening.brief.isEmpty());
        EXPECT_FALSE(opening.assistantOpen || opening.inspectorOpen || opening.ideaOutline);
    }

    WorkspaceRecord idea = WorkspaceRecord::newRecord("idea", "p", QDateTime::currentDateTimeUtc());
    idea.setText("text", "Small tools ship.");
    const editors::DocumentOpening short_ = editors::documentOpening(record("newsletter", "draft"), idea);
    EXPECT_TRUE(short_.brief.startsWith("Develop this post idea into a newsletter concept."));
    EXPECT_TRUE(short_.brief.endsWith("level of certainty.\n\nUntitled\nSmall tools ship.")) << "an empty topic reads Untitled";
    EXPECT_TRUE(short_.assistantOpen && short_.inspectorOpen && short_.ideaOutline);

    // The length of everything before the notes, found by taking the 17 units of the sample text
    // off the brief; the loop uses it to place the emoji exactly at the cut.
    const qsizetype head = short_.brief.size() - QString("Small tools ship.").size();
    // The emoji takes two UTF-16 units. With pad 0 the text before it ends at unit 9,999, so the
    // cut splits the pair and the stray half becomes the replacement character. With pad 1 it ends
    // at 9,998 and the emoji fills units 9,999 and 10,000. "tail" is cut off both times.
    for (const qsizetype pad : {qsizetype(0), qsizetype(1)}) {
        // The 10,000th unit is the first half of an emoji, or the whole emoji fits.
        idea.setText("text", QString(10000 - head - 1 - pad, 'a') + QString::fromUtf8("😀") + "tail");
        const QString brief = editors::documentOpening(record("newsletter", "draft"), idea).brief;
        ASSERT_EQ(brief.size(), 10000);
        if (pad == 0)
            EXPECT_EQ(brief.back(), QChar(QChar::ReplacementCharacter));
        else
            EXPECT_TRUE(brief.endsWith(QString::fromUtf8("😀")));
    }
}
