/*
 * Runs newsletter writing and style learning against a test workspace and a model that gives
 * prepared answers. A test stores its records, queues an answer in `backEnd`, makes the request
 * through a ContentStudio, then checks what the model was sent, what came back and what is stored.
 * The answer has to be queued before the request. Refusals are compared by their message, and an
 * empty call list shows that they came before the model was asked. The `duringCall` hook changes
 * the workspace while a request is under way.
 */
#include "writing/Newsletter.h"

#include "newsletters/NewsletterStatus.h"
#include "support/WorkspaceFixture.h"
#include "support/RecordingWritingModel.h"

#include <QJsonArray>

using namespace quillmere;
using namespace quillmere::writing;

namespace {

class NewsletterTest : public test::WorkspaceFixture {
protected:
    // Builds a studio for each call from whatever `workspace` points to at that moment, so a test
    // may replace the workspace between calls.
    WorkspaceRecord write(const WorkspaceRecord& newsletter, const QString& brief = "Write about tests",
                          const QSet<QString>& sources = {})
    {
        ContentStudio studio(*workspace, false, backEnd.model());
        return test::await(writeNewsletter(studio, status, newsletter, brief, sources));
    }
    QString failure(const WorkspaceRecord& newsletter, const QSet<QString>& sources = {})
    {
        return test::errorOf([&] { write(newsletter, "Write about tests", sources); });
    }
    StyleSuggestion style(const QString& samples)
    {
        ContentStudio studio(*workspace, false, backEnd.model());
        return test::await(learnWritingStyle(studio, samples));
    }
    // Fills in only what the caller left out: letter({{"title", "Changed"}}) keeps that title and
    // gets the body "Old body".
    WorkspaceRecord letter(QJsonObject fields = {})
    {
        fields.insert("title", fields.value("title").toString("Issue"));
        fields.insert("body", fields.value("body").toString("Old body"));
        return add("newsletter", fields);
    }
    // Handed to each newsletter request; setting it busy makes writing refuse.
    newsletters::NewsletterStatus status;
    test::RecordingWritingModel backEnd;
};

} // namespace

TEST_F(NewsletterTest, WritesTheIssueFromChosenSources)
{
    const WorkspaceRecord a = add("source", {{"title", "A"}, {"text", "Alpha"}, {"url", "https://a.example"}});
    const WorkspaceRecord b = add("source", {{"title", "B"}, {"text", "Beta"}});
    // The old subtitle and the "synced" state are there to be told apart later: the answer's empty
    // subtitle must replace the first, while the second must survive the write.
    const WorkspaceRecord newsletter =
        put("newsletter", {{"title", "Issue"}, {"body", "Old body"}, {"subtitle", "Old sub"}, {"state", "synced"}}, projectID);
    backEnd.answer({{"title", "  New title  "}, {"subtitle", ""}, {"body", "# Body"}});
    // The brief is padded with spaces on purpose; the model must receive it trimmed. The chosen
    // ids form a set with no order of their own, so the order of the sources sent can't come from
    // the caller.
    const WorkspaceRecord saved = write(newsletter, "  Write about tests ", {a.id(), b.id()});

    const auto& call = backEnd.calls().first();
    EXPECT_TRUE(call.instructions.startsWith("Write a newsletter draft in the author's voice."));
    EXPECT_EQ(call.context.value("brief"), "Write about tests");
    EXPECT_EQ(call.context.value("currentDraft"),
              (QJsonObject{{"title", "Issue"}, {"subtitle", "Old sub"}, {"body", "Old body"}}));
    // Workspace order: newest first.
    EXPECT_EQ(call.context.value("sources"),
              (QJsonArray{QJsonObject{{"title", "B"}, {"text", "Beta"}, {"url", ""}},
                          QJsonObject{{"title", "A"}, {"text", "Alpha"}, {"url", "https://a.example"}}}));
    EXPECT_EQ(saved["title"], "New title");
    EXPECT_EQ(saved["subtitle"], "");
    EXPECT_EQ(saved["body"], "# Body");
    EXPECT_EQ(saved["state"], "synced");
    // The returned record must match the stored one in full, so the caller can go on editing it
    // without reloading.
    EXPECT_EQ(stored(newsletter.id()), saved);
}

// On a workspace whose records stay on disk, as the window keeps it, the newsletter and its
// references are read by their ids (still newest first), and nothing reads every record.
TEST_F(NewsletterTest, AWorkspaceLeftOnDiskWritesTheIssueWithoutReadingEveryRecord)
{
    const WorkspaceRecord a = add("source", {{"title", "A"}, {"text", "Alpha"}});
    const WorkspaceRecord b = add("source", {{"title", "B"}, {"text", "Beta"}});
    const WorkspaceRecord moved = put("source", {{"title", "Elsewhere"}}, "other-project");
    const WorkspaceRecord newsletter = letter();
    const WorkspaceRecord changed = letter({{"title", "Changed"}});
    // The edit goes through a fresh copy, which leaves `changed` holding the version from before
    // the save. That makes it the stale record refused below.
    WorkspaceRecord edited = stored(changed.id());
    edited.setText("body", "Edited body");
    workspace->save(edited);
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Draft %1").arg(i));
    // Opens the same folder again. The new workspace is constructed before the assignment destroys
    // the old one; the records held above are separate copies and stay usable.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    EXPECT_EQ(failure(newsletter, {a.id(), moved.id()}), "Review the references selected for this project.");
    EXPECT_EQ(failure(changed), "Open the latest editable newsletter before writing.");
    backEnd.answer({{"title", "New title"}, {"subtitle", ""}, {"body", "# Body"}});
    const WorkspaceRecord saved = write(newsletter, "Write about tests", {a.id(), b.id()});
    // One call only: the two refusals above ended without asking the model.
    ASSERT_EQ(backEnd.calls().size(), 1);
    EXPECT_EQ(backEnd.calls().first().context.value("sources"),
              (QJsonArray{QJsonObject{{"title", "B"}, {"text", "Beta"}, {"url", ""}},
                          QJsonObject{{"title", "A"}, {"text", "Alpha"}, {"url", ""}}}));
    EXPECT_EQ(saved["body"], "# Body");
    EXPECT_EQ(workspace->listedRecord(newsletter.id()).value_or(WorkspaceRecord())["title"], "New title");
    // Checked last so that it covers the refusals, the write and the lookup by id together.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(NewsletterTest, RefusesWhatCannotBeOverwritten)
{
    const QString stale = "Open the latest editable newsletter before writing.";
    // One more than the six references allowed, each with its own id, since a set would fold
    // duplicates together.
    QSet<QString> seven;
    for (int i = 0; i < 7; ++i)
        seven.insert(add("source", {{"title", "S"}}).id());
    const WorkspaceRecord moved = put("source", {{"title", "Elsewhere"}}, "other-project");
    const WorkspaceRecord published = put("newsletter", {{"title", "P"}, {"state", "published"}}, projectID);
    const WorkspaceRecord withRevision = put("newsletter", {{"title", "R"}, {"state", "draft"}, {"revision", 3}}, projectID);
    // Only this copy loses its revision; the stored newsletter still has one, so the copy can't be
    // shown to be the latest.
    WorkspaceRecord withoutRevision = withRevision;
    withoutRevision.fields.remove("revision");

    EXPECT_EQ(failure(letter(), seven), "Choose an editable newsletter and up to six references.");
    EXPECT_EQ(failure(letter(), {moved.id()}), "Review the references selected for this project.");
    EXPECT_EQ(failure(published), stale);
    EXPECT_EQ(failure(withoutRevision), stale);
    status.setSubstackBusy(true);
    EXPECT_EQ(failure(letter()), stale);
    // Cleared before the next check, which is about a blank brief and expects a different message.
    status.setSubstackBusy(false);
    EXPECT_EQ(test::errorOf([&] { write(letter(), " "); }), "Newsletter direction must contain up to 10000 characters.");
    EXPECT_TRUE(backEnd.calls().isEmpty());

    // Each answer breaks one rule: 301 characters against a title limit of 300, a subtitle of
    // 1,001, then a missing subtitle and a missing body. An empty subtitle is accepted, so a
    // missing one is not treated as empty.
    const struct {
        QJsonObject answer;
        QString error;
    } answers[] = {
        {{{"title", QString(301, 't')}, {"subtitle", ""}, {"body", "B"}}, "Newsletter title must contain up to 300 characters."},
        {{{"title", "T"}, {"subtitle", QString(1'001, 's')}, {"body", "B"}},
         "The model returned an invalid newsletter title or subtitle."},
        {{{"title", "T"}, {"body", "B"}}, "The model returned an invalid newsletter title or subtitle."},
        {{{"title", "T"}, {"subtitle", ""}}, "Enter newsletter body."},
    };
    // The same letter serves each case, so an answer that was refused yet saved would show in the
    // body check after the loop.
    const WorkspaceRecord target = letter();
    for (const auto& c : answers) {
        backEnd.answer(c.answer);
        EXPECT_EQ(failure(target), c.error);
    }
    EXPECT_EQ(stored(target.id())["body"], "Old body");

    // The writer saves meanwhile: the request ends and the writer's version stays.
    backEnd.state->duringCall = [&] {
        // Runs between the request and its answer. Saving here makes `target` out of date by the
        // time the model's text would be stored.
        WorkspaceRecord edited = stored(target.id());
        edited.fields.insert("body", "Writer's body");
        workspace->withChanges([&] { workspace->save(edited); });
    };
    // Valid in itself, so the refusal can only come from the save made during the call.
    backEnd.answer({{"title", "T"}, {"subtitle", ""}, {"body", "Model body"}});
    EXPECT_EQ(failure(target), stale);
    EXPECT_EQ(stored(target.id())["body"], "Writer's body");
}

TEST_F(NewsletterTest, StyleSuggestionIsCheckedAndNotStored)
{
    backEnd.answer({{"voice", " Dry, short "}, {"interests", ""}, {"avoid", " Hype "}});
    // Outer spaces are trimmed from the samples and from each returned field, while the blank line
    // between the two posts is kept. Interests may be empty.
    EXPECT_EQ(style("  Post one\n\nPost two "), (StyleSuggestion{"Dry, short", "", "Hype"}));
    EXPECT_EQ(backEnd.calls().first().context, (QJsonObject{{"samples", "Post one\n\nPost two"}}));
    EXPECT_FALSE(workspace->settings().contains("personalProfile"));

    // A missing voice has its own message. A missing field among the others, or one of 2,001
    // characters, counts as an incomplete suggestion.
    const struct {
        QJsonObject answer;
        QString error;
    } cases[] = {
        {{{"interests", ""}, {"avoid", ""}}, "Enter suggested voice."},
        {{{"voice", "V"}, {"interests", ""}}, "The model returned an incomplete style suggestion. Try again."},
        {{{"voice", "V"}, {"interests", QString(2'001, 'i')}, {"avoid", ""}},
         "The model returned an incomplete style suggestion. Try again."},
    };
    for (const auto& c : cases) {
        backEnd.answer(c.answer);
        EXPECT_EQ(test::errorOf([&] { style("Sample"); }), c.error);
    }
    // One character past the limit.
    EXPECT_EQ(test::errorOf([&] { style(QString(16'001, 's')); }), "Writing samples must contain up to 16000 characters.");
}
