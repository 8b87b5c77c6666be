/*
 * Hands the assistant's executor commands that are already parsed and checks the sentence that
 * comes back together with the records left in the workspace. Each command travels with the
 * request it came from, since the two are read for different things: the command names the item,
 * text, title and project, while the wish for a plan shows only in the request. Refusals arrive as
 * exceptions and are compared as sentences, and the tests for refused or read-only commands also
 * check that nothing was written.
 */
#include "records/AssistantExecutor.h"
#include "model/ContentPlan.h"
#include "workspace/RecordKinds.h"

#include "support/WorkspaceFixture.h"

using namespace quillmere;
using O = LocalContentCommand::Operation;

namespace {

// Lets a table row hold one expected string for either outcome, and finds created records again by
// kind and title, since run gives back only the answer's words.
class AssistantExecutor : public test::WorkspaceFixture {
protected:
    // The answer's message, or the refusal's sentence.
    QString run(const LocalContentCommand& command, const QString& request)
    {
        try {
            return editors::executeAssistant(*workspace, command, request).message;
        } catch (const std::exception& error) {
            return errorDescription(error);
        }
    }
    std::optional<WorkspaceRecord> titled(const QString& kind, const QString& title)
    {
        for (const WorkspaceRecord& record : workspace->records())
            if (record.kind == kind && record.title() == title)
                return record;
        return std::nullopt;
    }
};

TEST_F(AssistantExecutor, FindListsProjectsDraftsIdeasAndNewslettersOnly)
{
    // Four kinds share the word Harbour; the script and the source are there to be left out.
    const WorkspaceRecord post = add("draft", {{"title", "Harbour draft"}, {"content", "c"}});
    add("idea", {{"topic", "Harbour idea"}, {"text", "t"}});
    put("script", {{"title", "Harbour script"}, {"body", ""}, {"state", "draft"}}, projectID);
    add("source", {{"title", "Harbour source"}});
    const auto lines = [&](const QString& target) {
        return run({O::find, target, {}, {}, {}}, QStringLiteral("find ") + target).split(u'\n');
    };
    const QStringList everything = lines({});
    EXPECT_EQ(everything.size(), editors::assistantContents(*workspace).size());
    EXPECT_TRUE(everything.contains(*post.referenceID() + " · draft · Harbour draft"));
    const QStringList harbour = lines("harbour");
    EXPECT_EQ(harbour.size(), 2) << harbour.join(" | ").toStdString();
    // filter keeps the lines that contain “draft”, so equal counts mean no line lacks it; the
    // single line of an empty result would lack it too, and give 0 against 1.
    EXPECT_EQ(lines("drafts").filter("draft").size(), lines("drafts").size());
    EXPECT_EQ(run({O::find, "nothing like it", {}, {}, {}}, "find nothing like it"),
              QStringLiteral("No matches. Try an ID or title words."));
}

TEST_F(AssistantExecutor, CreationsLandInTheNamedProjectWithAStarterPlanWhenAsked)
{
    const WorkspaceRecord other = add("project", {{"name", "Garden"}});
    // The project row expects no plan although its request asks for one, and the idea row none
    // although its title begins with “Plan”; the newsletter row asks in capitals.
    const struct {
        LocalContentCommand command;
        QString request;
        QString project;
        bool plan;
    } cases[] = {
        {{O::createDraft, {}, "Words", "Plan draft", {}}, "create a draft Plan draft with a plan: Words", projectID, true},
        {{O::createIdea, {}, "Notes", "Planning idea", "garden"}, "add an idea Planning idea in garden: Notes", other.id(), false},
        {{O::createNewsletter, {}, "Body", "Included letter", "Garden"},
         "write a newsletter Included letter in Garden INCLUDE PLAN: Body", other.id(), true},
        {{O::createProject, {}, "About", "Planned project", {}}, "make a new project Planned project and add a plan: About", {},
         false},
    };
    for (const auto& c : cases) {
        const QString answer = run(c.command, c.request);
        const QString kind = c.command.operation == O::createDraft ? "draft"
            : c.command.operation == O::createIdea                 ? "idea"
            : c.command.operation == O::createNewsletter           ? "newsletter"
                                                                   : "project";
        const std::optional<WorkspaceRecord> made = titled(kind, c.command.title);
        ASSERT_TRUE(made) << answer.toStdString();
        // A record without a reference is named by its id instead.
        EXPECT_EQ(answer, "Created " + made->referenceID().value_or(made->id()) + " · " + c.command.title
                              + ". Saved on this computer; unpublished.");
        EXPECT_EQ(made->projectID(), c.project) << kind.toStdString();
        EXPECT_EQ(made->fields.contains(RecordField::planMarkdown), c.plan) << kind.toStdString();
        if (c.plan) {
            EXPECT_EQ((*made)[RecordField::planMarkdown], ContentPlan::starter(c.command.title));
        }
    }
    // “garden” already found “Garden” above, so case does not count; a second project of that name
    // leaves two matches, and the executor refuses instead of choosing one.
    add("project", {{"name", "garden"}});
    const qsizetype before = workspace->records().size();
    EXPECT_EQ(run({O::createIdea, {}, "Notes", "Twice", "Garden"}, "add an idea Twice in Garden: Notes"),
              QStringLiteral("Use the exact project name or ID."));
    EXPECT_EQ(workspace->records().size(), before);
}

TEST_F(AssistantExecutor, EditsWriteTheKindsOwnFieldsAndRefuseWhatDoesNotFit)
{
    const WorkspaceRecord idea = add("idea", {{"topic", "Tide idea"}, {"text", "old"}});
    const WorkspaceRecord letter = put("newsletter", {{"title", "Tide letter"}, {"body", "old"}, {"state", "draft"}}, projectID);
    const WorkspaceRecord project = add("project", {{"name", "Tide project"}});
    // The rows run in order on the same three records: the first three rename Tide to Ebb, and the
    // later ones name the items by the new titles. An empty answer marks an edit that must
    // succeed; otherwise the row holds the refusal.
    const struct {
        LocalContentCommand command;
        QString request;
        QString id;
        QString field;
        QString answer;
    } cases[] = {
        {{O::title, "Tide idea", "Ebb idea", {}, {}}, "rename Tide idea to Ebb idea", idea.id(), "topic", {}},
        {{O::title, "Tide project", "Ebb project", {}, {}}, "rename Tide project to Ebb project", project.id(), "name", {}},
        {{O::title, "Tide letter", "Ebb letter", {}, {}}, "rename Tide letter to Ebb letter", letter.id(), "title", {}},
        {{O::body, "Ebb idea", "new text", {}, {}}, "replace Ebb idea with new text", idea.id(), "text", {}},
        {{O::body, "Ebb letter", "new body", {}, {}}, "replace Ebb letter with new body", letter.id(), "body", {}},
        {{O::body, "Ebb project", "about", {}, {}}, "replace Ebb project with about", project.id(), {},
         QStringLiteral("Choose a post, idea or newsletter.")},
        {{O::project, "Ebb project", "Ebb idea", {}, {}}, "move Ebb project to Ebb idea", project.id(), {},
         QStringLiteral("Choose writing to move between projects.")},
        {{O::project, "Ebb idea", "Nowhere", {}, {}}, "move Ebb idea to Nowhere", idea.id(), {},
         QStringLiteral("Use the exact project name or ID.")},
        {{O::project, "Ebb idea", "ebb PROJECT", {}, {}}, "move Ebb idea to ebb PROJECT", idea.id(), "projectId", {}},
    };
    for (const auto& c : cases) {
        const WorkspaceRecord before = stored(c.id);
        const QString answer = run(c.command, c.request);
        const WorkspaceRecord after = stored(c.id);
        if (c.answer.isEmpty()) {
            // The title is taken from the record after the edit, so a rename answers with the new
            // name.
            EXPECT_EQ(answer, "Updated " + after.referenceID().value_or(after.id()) + " · " + after.title()
                                  + ". Saved on this computer; no publication was sent.");
            // A move stores the project's id, not the words typed: “ebb PROJECT” finds “Ebb
            // project” and its id goes into projectId. Other edits store the value as given.
            EXPECT_EQ(after[c.field], c.field == "projectId" ? project.id() : c.command.value) << c.request.toStdString();
        } else {
            EXPECT_EQ(answer, c.answer) << c.request.toStdString();
            EXPECT_EQ(after, before);
        }
    }
}

// The items come from the summaries and the one a command names is read by its id: a workspace
// opened on demand never reads its lists for the assistant, and what it shows and writes is the same.
TEST_F(AssistantExecutor, WorksFromTheSummariesAndReadsOnlyTheItemItNames)
{
    const WorkspaceRecord post = add("draft", {{"title", "Quiet post"}, {"content", "The text"}});
    add("idea", {{"topic", "Loud idea"}, {"text", "t"}});
    const WorkspaceRecord binned = add("draft", {{"title", "Quiet binned"}, {"content", "gone"}});
    // Its title also contains “quiet”, so the search further down would give two lines if trashed
    // items were still listed.
    workspace->trashLibraryItem(binned);
    const QList<AssistantContent> listed = editors::assistantContents(*workspace);
    // The same folder is opened again, this time on demand; everything from here on works on that
    // workspace.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    const QList<AssistantContent> summarized = editors::assistantContents(*workspace);
    ASSERT_EQ(summarized.size(), listed.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(summarized[i].id, listed[i].id) << i;
        EXPECT_EQ(summarized[i].reference, listed[i].reference) << i;
        EXPECT_EQ(summarized[i].title, listed[i].title) << i;
        EXPECT_EQ(summarized[i].project, listed[i].project) << i;
    }
    const QString ref = *post.referenceID();
    EXPECT_EQ(run({O::find, "quiet", {}, {}, {}}, "find quiet"), ref + " · draft · Quiet post");
    EXPECT_EQ(run({O::read, "quiet post", {}, {}, {}}, "read quiet post"), ref + " · Quiet post\n\nThe text");
    EXPECT_EQ(editors::assistantContent(*workspace, post.id())->body, "The text");
    EXPECT_FALSE(editors::assistantContent(*workspace, binned.id()));
    // Checked last, so that it covers the listing, the search, the read and both lookups by id.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(AssistantExecutor, ReadPlanAndReviewWriteNothing)
{
    const WorkspaceRecord post = add("draft", {{"title", "Quiet post"}, {"content", "The text"}});
    const QString ref = *post.referenceID();
    EXPECT_EQ(run({O::read, "quiet post", {}, {}, {}}, "read quiet post"), ref + " · Quiet post\n\nThe text");
    // Called directly because run drops all but the message, and here the id of the item to open
    // matters too. The reference is given in lower case, so it has to match whatever its case.
    const AssistantActionResult plan =
        editors::executeAssistant(*workspace, {O::plan, ref.toLower(), {}, {}, {}}, "plan " + ref.toLower());
    EXPECT_EQ(plan, (AssistantActionResult{"Open " + ref + " to edit its Plan and review AI suggestions. No saved text changed.",
                                           post.id(), std::nullopt}));
    // The named item does not exist, yet the answer points to the controls instead of reporting
    // that nothing was found.
    EXPECT_EQ(run({O::review, "Missing thing", {}, {}, {}}, "publish Missing thing now"),
              QStringLiteral("Use the item’s Schedule, publishing, Trash or agent controls to review and confirm this "
                             "action. Nothing was changed."));
    EXPECT_EQ(stored(post.id()), post);
}

} // namespace
