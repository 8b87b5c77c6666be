/*
 * Runs compose() against a real workspace folder and a scripted writing model, checking what the
 * model is sent, what is stored and which message a refusal carries. The usual path is to store a
 * draft with brief(), queue the model's reply with backEnd.answer(), call run() or failure(), then
 * compare the returned or stored draft. Replies must be queued before the run that uses them, and
 * backEnd records calls across a whole test. A hook that fires during the model call lets tests
 * change the workspace between the draft being accepted and its wording being saved.
 */
#include "writing/Compose.h"

#include "model/XThreadText.h"
#include "support/WorkspaceFixture.h"
#include "support/RecordingWritingModel.h"

#include <QJsonArray>

using namespace quillmere;
using namespace quillmere::writing;

namespace {

class ComposeTest : public test::WorkspaceFixture {
protected:
    // A draft as the draft studio hands it over: stored, with a brief.
    WorkspaceRecord brief(QJsonObject fields)
    {
        // The default applies when no brief is given as text, so an explicit "" or " " is kept for
        // the tests that need an empty brief. The padding around the default shows that compose()
        // trims: it must come out as "Say hello".
        fields.insert("brief", fields.value("brief").toString("  Say hello  "));
        fields.insert("title", "Draft");
        return add("draft", fields);
    }
    // Builds a fresh studio for the call and waits for the task to finish, so the local studio
    // outlives the coroutine that uses it. With the default finishing no hook is set, and wording
    // is stored without added hashtags.
    ComposeResult run(const WorkspaceRecord& draft, bool fromAgent = false, DraftFinishing finishing = {},
                      bool withImage = false)
    {
        ContentStudio studio(*workspace, fromAgent, backEnd.model());
        return test::await(compose(studio, draft, withImage, {}, std::move(finishing)));
    }
    // Runs with run()'s defaults, so as the window and not as an agent, and gives back the error
    // text. A case that needs an agent has to call test::errorOf itself.
    QString failure(const WorkspaceRecord& draft)
    {
        return test::errorOf([&] { run(draft); });
    }
    test::RecordingWritingModel backEnd;
};

} // namespace

TEST_F(ComposeTest, StoresTheWordingAndSendsTheBrief)
{
    workspace->set("personalProfile", QJsonObject{{"voice", "Dry"}});
    QStringList sourceIDs;
    // Prepending puts the newest source first, so the ids run S7 to S0. Each text is 3'100
    // characters, 100 more than the evidence keeps.
    for (int i = 0; i < 8; ++i)
        sourceIDs.prepend(add("source", {{"title", QString("S%1").arg(i)}, {"text", QString(3'100, 'x')}}).id());
    // Created last, this source would lead a newest-first list if its project were ignored.
    // Evidence that starts with S7 shows that it was left out.
    const WorkspaceRecord foreign = put("source", {{"title", "Other"}}, "another-project");
    sourceIDs << foreign.id();
    // Stored order is newest first: S7 .. S0; the first six of those are used.
    const WorkspaceRecord draft = brief({{"platform", "linkedin"}, {"format", "post"}, {"tone", "Warm"},
                                         {"sourceIds", QJsonArray::fromStringList(sourceIDs)},
                                         {"mobileGenerationPending", true}});
    backEnd.answer({{"content", "  Hello, LinkedIn.  "}, {"title", "Greeting"}, {"imagePrompt", "A wave"}});
    const ComposeResult result = run(draft);

    ASSERT_EQ(backEnd.calls().size(), 1);
    const auto& call = backEnd.calls().first();
    EXPECT_EQ(call.format, "post");
    EXPECT_EQ(call.context.value("brief"), "Say hello");
    EXPECT_EQ(call.context.value("tone"), "Warm");
    // The workspace-wide profile reaches the model inside the project, under the name
    // personalStyle.
    EXPECT_EQ(call.context.value("project").toObject().value("personalStyle"), (QJsonObject{{"voice", "Dry"}}));
    const QJsonArray evidence = call.context.value("evidence").toArray();
    ASSERT_EQ(evidence.size(), 6);
    EXPECT_EQ(evidence.first().toObject().value("title"), "S7");
    EXPECT_EQ(evidence.first().toObject().value("text").toString().size(), 3'000);
    // The draft has no ideaId, so no links are gathered for the model.
    EXPECT_FALSE(call.context.contains("ideaLinks"));

    const WorkspaceRecord saved = stored(draft.id());
    EXPECT_EQ(saved, result.draft);
    // The answer's outer spaces are trimmed before storing.
    EXPECT_EQ(saved["content"], "Hello, LinkedIn.");
    EXPECT_EQ(saved["title"], "Greeting");
    EXPECT_EQ(saved["brief"], "Say hello");
    EXPECT_EQ(saved["provider"], "openai");
    EXPECT_EQ(saved["model"], "gpt-test");
    EXPECT_EQ(saved["imagePrompt"], "A wave");
    // The pending flag has to go once the wording is stored, or the draft would still read as
    // waiting for its text.
    EXPECT_FALSE(saved.fields.contains("mobileGenerationPending"));
    // The stored list shrinks from nine ids to the six that were used, S7 to S2, so it matches the
    // evidence the model saw.
    EXPECT_EQ(saved.fields.value("sourceIds").toArray(), QJsonArray::fromStringList(sourceIDs.mid(0, 6)));
}

// On a workspace whose records stay on disk, as the window keeps it, the draft and its references
// are read by their ids (still newest first), a draft in Trash is refused, and nothing reads every
// record.
TEST_F(ComposeTest, AWorkspaceLeftOnDiskComposesWithoutReadingEveryRecord)
{
    QStringList sourceIDs;
    for (int i = 0; i < 8; ++i)
        sourceIDs.prepend(add("source", {{"title", QString("S%1").arg(i)}, {"text", "Fact"}}).id());
    sourceIDs << put("source", {{"title", "Other"}}, "another-project").id();
    const WorkspaceRecord draft =
        brief({{"platform", "linkedin"}, {"format", "post"}, {"sourceIds", QJsonArray::fromStringList(sourceIDs)}});
    const WorkspaceRecord binned = brief({{"platform", "x"}, {"format", "post"}});
    workspace->trashLibraryItem(stored(binned.id()));
    for (int i = 0; i < 20; ++i)
        idea(QString("Idea %1").arg(i));
    // Reopens the folder after the records are written. The drafts held here are plain values and
    // stay usable, since compose() finds the stored ones by id.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    EXPECT_EQ(failure(binned), "Open the latest editable draft before generating new wording.");
    backEnd.answer({{"content", "Hello, LinkedIn."}, {"title", "Greeting"}});
    const ComposeResult result = run(draft);
    ASSERT_EQ(backEnd.calls().size(), 1);
    const QJsonArray evidence = backEnd.calls().first().context.value("evidence").toArray();
    ASSERT_EQ(evidence.size(), 6);
    EXPECT_EQ(evidence.first().toObject().value("title"), "S7");
    // Six places counted down from S7 end at S2; S1, S0 and the other project's source are not
    // sent.
    EXPECT_EQ(evidence.last().toObject().value("title"), "S2");
    EXPECT_EQ(result.draft["content"], "Hello, LinkedIn.");
    EXPECT_EQ(workspace->listedRecord(draft.id()).value_or(WorkspaceRecord())["content"], "Hello, LinkedIn.");
    // Comes last so that it covers the refusal, the composing and the lookup above.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(ComposeTest, RefusesUnsupportedOrStaleDraftsBeforeWriting)
{
    const QString unsupported = "Choose a supported platform and format and enter a writing brief.";
    const QString stale = "Open the latest editable draft before generating new wording.";
    const WorkspaceRecord older = brief({{"platform", "x"}, {"format", "post"}});
    // Saving the stored copy again moves the store on, which leaves `older` an outdated copy of
    // the same draft.
    workspace->withChanges([&] { workspace->save(stored(older.id())); });
    // The refusals cover a format the platform lacks, a blank brief, an overlong tone or brief, an
    // outdated copy, a draft already posted and an overlong reply target. The reply target of
    // 25'001 characters is one more than the longest accepted in the next test.
    const struct {
        WorkspaceRecord draft;
        QString error;
    } cases[] = {
        {brief({{"platform", "linkedin"}, {"format", "thread"}}), unsupported},
        {brief({{"platform", "x"}, {"format", "video"}}), unsupported},
        {brief({{"platform", "instagram"}, {"format", "image"}, {"brief", " "}}), unsupported},
        {brief({{"platform", "x"}, {"format", "post"}, {"tone", QString(101, 't')}}), unsupported},
        {brief({{"platform", "x"}, {"format", "post"}, {"brief", QString(10'001, 'b')}}), unsupported},
        {older, stale},
        {put("draft", {{"platform", "x"}, {"brief", "b"}, {"title", "Draft"}, {"schedule", QJsonObject{{"status", "posted"}}}}), stale},
        {brief({{"platform", "x"}, {"format", "reply"}, {"replyTo", QJsonObject{{"text", QString(25'001, 'r')}}}}),
         "The X post is too long."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.draft), c.error) << c.draft["format"].toStdString();
    // Every refusal above has to come before the model is asked, so no call may be recorded.
    EXPECT_TRUE(backEnd.calls().isEmpty());
}

TEST_F(ComposeTest, RepliesNeedOnlyTheTargetAndGetATitle)
{
    // 25'000 characters is the longest target accepted. The empty brief passes here because the
    // format is a reply; an image draft with a blank brief is refused.
    const QJsonObject target{{"text", QString(25'000, 'r')}, {"url", "https://x.com/a/status/1"}, {"author", "a"}};
    const WorkspaceRecord draft = brief({{"platform", "x"}, {"format", "reply"}, {"brief", ""}, {"replyTo", target}});
    // A title of spaces counts as missing, so the draft is named "Reply draft" instead.
    backEnd.answer({{"content", "Nice one."}, {"title", "  "}});
    run(draft);
    EXPECT_EQ(backEnd.calls().first().context.value("replyingTo"), target);
    EXPECT_EQ(stored(draft.id())["title"], "Reply draft");
    EXPECT_EQ(stored(draft.id()).fields.value("replyTo"), target);
}

TEST_F(ComposeTest, ChecksThreadsAndSinglePostsAgainstTheirLimits)
{
    const QString threadError = "The generated replies exceeded X\u2019s limits. Try again with a shorter brief.";
    const QString sep = XThreadText::separator;
    // The thread fails on its third part, 281 characters against 280. The follow-ups fail with a
    // single part and with three paragraphs that have no separator. An empty X post is refused
    // with the 40000 limit in its message, while an overlong one names 280.
    const struct {
        QJsonObject draft;
        QString content;
        QString error;
    } cases[] = {
        {{{"platform", "x"}, {"format", "thread"}}, "One" + sep + "Two" + sep + QString(281, 'c'), threadError},
        {{{"platform", "x"}, {"format", "followup"}}, "Only one", threadError},
        {{{"platform", "x"}, {"format", "followup"}}, "One\n\nTwo\n\nThree", threadError},
        // A single post over its platform's limit is refused rather than stored.
        {{{"platform", "x"}, {"format", "post"}}, QString(281, 'a'), "Post text must contain up to 280 characters."},
        {{{"platform", "instagram"}, {"format", "image"}}, QString(2'201, 'a'),
         "Post text must contain up to 2200 characters."},
        {{{"platform", "x"}, {"format", "post"}}, "", "Post text must contain up to 40000 characters."},
    };
    for (const auto& c : cases) {
        const WorkspaceRecord draft = brief(c.draft);
        backEnd.answer({{"content", c.content}});
        EXPECT_EQ(failure(draft), c.error);
        // Refused wording must leave the stored draft exactly as it was, title and brief included.
        EXPECT_EQ(stored(draft.id()), draft);
    }
    // With longPost set, the 281 characters refused above are accepted.
    const WorkspaceRecord longPost = brief({{"platform", "x"}, {"format", "post"}, {"longPost", true}});
    backEnd.answer({{"content", QString(281, 'a')}});
    run(longPost);
    EXPECT_EQ(stored(longPost.id())["content"], QString(281, 'a'));
}

TEST_F(ComposeTest, IdeaDraftsMoveTheirLinksIntoReplies)
{
    const QString sep = XThreadText::separator;
    // The ideaId makes compose() collect the links in the brief. The model's line for a link is
    // placed above its URL in a final reply, after the two paragraphs the model wrote.
    const WorkspaceRecord followup = brief({{"platform", "x"}, {"format", "followup"}, {"ideaId", "idea-1"},
                                            {"brief", "Our guide https://example.com/guide"}});
    backEnd.answer({{"content", "Guides help.\n\nSecond part"},
                    {"linkCallsToAction", QJsonArray{QJsonObject{{"url", "https://example.com/guide"},
                                                                 {"text", "Read the guide."}}}}});
    run(followup);
    EXPECT_EQ(backEnd.calls().last().context.value("ideaLinks"), (QJsonArray{"https://example.com/guide"}));
    EXPECT_EQ(stored(followup.id())["content"], "Guides help.\n\nSecond part" + sep
                                                     + "Read the guide.\nhttps://example.com/guide");
    EXPECT_EQ(stored(followup.id())["format"], "followup");

    // A thread whose separation gives two posts stays a thread.
    const WorkspaceRecord thread = brief({{"platform", "x"}, {"format", "thread"}, {"ideaId", "idea-1"},
                                          {"brief", "See example.com"}});
    backEnd.answer({{"content", "Only the opening"}});
    run(thread);
    EXPECT_EQ(stored(thread.id())["content"], "Only the opening" + sep + "Find more information here:\nhttps://example.com");
    EXPECT_EQ(stored(thread.id())["format"], "thread");
}

TEST_F(ComposeTest, CaptionsGainHashtagsThroughTheFinishingHook)
{
    const WorkspaceRecord draft = brief({{"platform", "instagram"}, {"format", "image"}});
    backEnd.answer({{"content", "Caption"}});
    DraftFinishing finishing;
    // What the hook returns is stored as the content, so the text in the tags proves which
    // platform and format it was given.
    finishing.withHashtags = [](const QString& text, const QString& platform, const QString& format) -> QString {
        return text + "\n\n#" + platform + " #" + format;
    };
    run(draft, false, finishing);
    EXPECT_EQ(stored(draft.id())["content"], "Caption\n\n#instagram #image");
}

TEST_F(ComposeTest, TheStandardFinishingAddsSuggestedHashtagsToCaptionsOnly)
{
    // The wording stored for a draft of this platform and format when the model answers `answer`.
    const auto composed = [&](const QString& platform, const QString& format, const QString& answer) {
        const WorkspaceRecord draft = brief({{"platform", platform}, {"format", format}});
        backEnd.answer({{"content", answer}});
        const ComposeResult result = run(draft, false, DraftFinishing::standard());
        EXPECT_EQ(result.draft, stored(draft.id()));
        return result.draft["content"];
    };
    // The Instagram caption gains tags, the LinkedIn post that already has one stays as it is, and
    // the X post gets none.
    EXPECT_EQ(composed("instagram", "image", "Robots and AI"), "Robots and AI\n\n#AI #Robotics");
    EXPECT_EQ(composed("linkedin", "post", "Robots and AI #Tech"), "Robots and AI #Tech");
    EXPECT_EQ(composed("x", "post", "Robots and AI"), "Robots and AI");
}

TEST_F(ComposeTest, ChangesWhileWritingAreNotOverwritten)
{
    // Saved elsewhere meanwhile: the store's stale-copy check wins.
    const WorkspaceRecord edited = brief({{"platform", "x"}, {"format", "post"}});
    // Runs while the model is answering, after the draft was accepted and before its wording is
    // saved. It stays set for later runs until it is replaced or cleared.
    backEnd.state->duringCall = [&] { workspace->withChanges([&] { workspace->save(stored(edited.id())); }); };
    backEnd.answer({{"content", "New"}});
    EXPECT_EQ(failure(edited),
              "This item changed in another window or agent. Reopen the latest version before saving.");

    // Moved to Trash meanwhile: removed, and not revived.
    const WorkspaceRecord trashed = brief({{"platform", "x"}, {"format", "post"}});
    backEnd.state->duringCall = [&] { workspace->trashLibraryItem(stored(trashed.id())); };
    backEnd.answer({{"content", "New"}});
    EXPECT_EQ(failure(trashed), "This draft was removed while the text was being generated.");
    EXPECT_TRUE(Workspace::isInTrash(stored(trashed.id())));
    // The empty content shows that the new wording did not reach the trashed record.
    EXPECT_EQ(stored(trashed.id())["content"], "");
    // Without this, the runs below would try to trash the same draft again.
    backEnd.state->duringCall = {};

    // A draft never stored before is stored, not refused as removed.
    WorkspaceRecord fresh = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    fresh.fields.insert("brief", "Fresh");
    backEnd.answer({{"content", "Fresh words"}});
    run(fresh);
    EXPECT_EQ(stored(fresh.id())["content"], "Fresh words");

    // An agent whose access was switched off loses the result.
    const WorkspaceRecord agentDraft = brief({{"platform", "x"}, {"format", "post"}});
    workspace->set("mcpEnabled", false);
    backEnd.answer({{"content", "Agent words"}});
    // Passes fromAgent as true, which failure() cannot do.
    EXPECT_EQ(test::errorOf([&] { run(agentDraft, true); }), "Turn on agent access in Quillmere Settings.");
    EXPECT_EQ(stored(agentDraft.id())["content"], "");
}

TEST_F(ComposeTest, ImageFailureKeepsTheText)
{
    const WorkspaceRecord draft = brief({{"platform", "x"}, {"format", "image"}});
    backEnd.answer({{"content", "With picture"}, {"imagePrompt", "A cat"}});
    QString promptSeen;
    DraftFinishing finishing;
    // The co_return is never reached but makes the lambda a coroutine, so the error appears when
    // the task is awaited and not when the hook is called.
    finishing.makeImage = [&](const ContentStudio&, WorkspaceRecord, QString prompt) -> QCoro::Task<WorkspaceRecord> {
        promptSeen = prompt;
        throw WorkspaceError("The image provider returned an unreadable image.");
        co_return WorkspaceRecord();
    };
    const ComposeResult result = run(draft, false, finishing, true);
    EXPECT_EQ(promptSeen, "A cat");
    // The image error is handed back beside the draft instead of being thrown, so the text saved
    // before it survives.
    EXPECT_EQ(result.imageError, "The image provider returned an unreadable image.");
    EXPECT_EQ(stored(draft.id())["content"], "With picture");
}
