// The draft studio's sections apart from their widgets: drafting, rewriting and undo through a
// lambda back end, the reply fetch guard, image prompts and generated images, the media rules,
// the publishing rules, the media folder, and real video files read with libavformat.

#include "TestVideo.h"
#include "editors/DraftGeneration.h"
#include "editors/DraftImageGeneration.h"
#include "editors/DraftMediaRules.h"
#include "editors/DraftPublishing.h"
#include "editors/DraftStudioState.h"
#include "media/WorkspaceMedia.h"
#include "platform/video/VideoProbe.h"
#include "records/MediaFolder.h"
#include "support/WorkspaceFixture.h"
#include "support/RecordingWritingModel.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>

using namespace quillmere;
using namespace quillmere::editors;
using namespace quillmere::video;

namespace {

// Encodes a small solid picture to PNG in memory. SavingACopyOfTheImage compares a copied file
// with a second call to this function, so two calls must give the same bytes: keep the size, fill
// and format fixed.
QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Fixture for the tests that need a workspace. A test queues answers in backEnd, passes model() to
// an editor function, waits with idle(), then reads what reached the back end from
// backEnd.calls(), promptRequests and imagePrompts. The lambdas in model() capture this, so a
// model must not be used after its fixture is gone.
class DraftSections : public test::WorkspaceFixture {
protected:
    // The recording back end with an image prompt and a picture of its own.
    WritingModel model()
    {
        // Drafting and rewriting keep the recording behaviour; the prompt and image steps are
        // replaced below so that their results are fixed and their inputs are logged.
        WritingModel model = backEnd.model();
        // The context is taken by value, so it lives in the coroutine frame. The body has no
        // co_await, and a QCoro task starts at once, so the request is logged during the call
        // itself.
        model.prompt = [this](QJsonObject context, CancellationToken) -> QCoro::Task<QString> {
            promptRequests << context;
            co_return QStringLiteral("A lighthouse at dusk");
        };
        // Logs the prompt exactly as sent, after any style lines were added, which is how a test
        // can tell the sent text from the prompt stored on the draft.
        model.image = [this](QString prompt, CancellationToken) -> QCoro::Task<GeneratedImage> {
            imagePrompts << prompt;
            co_return GeneratedImage{pngBytes(), QStringLiteral("png")};
        };
        return model;
    }
    // Generation finishes asynchronously, so results may be read only after this. Callers wrap it
    // in ASSERT_TRUE so that a run that fails to end stops the test before stale values are
    // compared.
    bool idle(const DraftStudioState& state) { return test::waitUntil([&] { return !state.isGenerating(); }); }

    test::RecordingWritingModel backEnd;
    QList<QJsonObject> promptRequests;
    QStringList imagePrompts;
};

} // namespace

TEST(DraftGenerationRules, VoicesAndNotes)
{
    // An empty voice and "Wry" both leave the list at eight entries, while "Brisk" must come back
    // as the last entry.
    EXPECT_EQ(voiceOptions("").size(), 8);
    EXPECT_EQ(voiceOptions("Wry").size(), 8);
    EXPECT_EQ(voiceOptions("Brisk").last(), "Brisk");
    EXPECT_EQ(voiceLabel(""), "My saved voice");
    // The limit is inclusive: 4000 units pass and 4001 do not. Length is counted in UTF-16 units,
    // so the 3999 letters plus one emoji further down make 4001 and are refused.
    EXPECT_TRUE(canRewrite(QString(4000, 'n')));
    EXPECT_FALSE(canRewrite(QString(4001, 'n')));
    EXPECT_FALSE(canRewrite("   \n"));
    // A character outside the basic plane counts two units.
    EXPECT_FALSE(canRewrite(QString(3999, 'n') + QString::fromUcs4(U"😀", 1)));
    // The provider names the button when the connection is "api"; without that connection the
    // agent setting does, and council mode has a title of its own.
    EXPECT_EQ(generationButtonTitle({{"writingConnection", "api"}, {"provider", "gemini"}}), "Generate with Gemini");
    EXPECT_EQ(generationButtonTitle({{"writingMode", "council"}}), "Generate with agent council");
    EXPECT_EQ(generationButtonTitle({{"studioWritingAgent", "claude"}}), "Generate with Claude");
    // The agent's own mark stands beside its name, as the provider's does; the council has none.
    EXPECT_EQ(generationButtonMark({{"studioWritingAgent", "claude"}}), "claude");
    // With no settings at all the mark falls back to codex, whereas an API connection without a
    // provider falls back to anthropic.
    EXPECT_EQ(generationButtonMark({}), "codex");
    EXPECT_EQ(generationButtonMark({{"writingConnection", "api"}, {"provider", "gemini"}}), "gemini");
    EXPECT_EQ(generationButtonMark({{"writingConnection", "api"}}), "anthropic");
    EXPECT_EQ(generationButtonMark({{"writingMode", "council"}}), std::nullopt);
}

TEST_F(DraftSections, GenerationNeedsABriefOrReplyTextAndAnEditableStatus)
{
    // The can column is whether the draft's content and status permit generation, enabled is
    // whether the button may be pressed. They differ in the queued row alone, where generation is
    // possible but the button stays off.
    const struct {
        QString format, brief, replyText, status;
        bool api, can, enabled;
    } cases[] = {
        {"post", "  \n", "", "", false, false, false},
        {"post", "Launch", "", "", false, true, true},
        {"reply", "Launch", "", "", false, false, false},
        {"reply", "", "Original post", "", false, true, true},
        {"post", "Launch", "", "queued", false, true, false},
        {"post", "Launch", "", "due", true, true, true},
        {"post", "Launch", "", "posted", true, false, false},
        {"post", "Launch", "", "posting", false, false, false},
    };
    for (const auto& c : cases) {
        // The setting lives in the workspace and carries over from row to row, so both values are
        // written explicitly, and before the state is built.
        workspace->set("writingConnection", c.api ? "api" : "agent");
        WorkspaceRecord record = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
        // Every row has both a brief and a replyTo object, possibly with empty text. This shows
        // that a reply depends on the reply text: "Launch" as a brief does not enable it, and a
        // post is not helped by a filled target.
        record.fields = {{"platform", "x"}, {"format", c.format}, {"brief", c.brief}, {"replyTo", QJsonObject{{"text", c.replyText}}}};
        // An empty status means no schedule object at all, not a schedule with an empty status.
        if (!c.status.isEmpty())
            record.fields.insert("schedule", QJsonObject{{"status", c.status}});
        DraftStudioState state(*workspace, record);
        EXPECT_EQ(canGenerateDraft(state), c.can) << c.format.toStdString() << " " << c.status.toStdString();
        EXPECT_EQ(generationButtonEnabled(state), c.enabled) << c.format.toStdString() << " " << c.status.toStdString();
    }
}

TEST_F(DraftSections, ReferencesStopAtSix)
{
    DraftStudioState state(*workspace, draft());
    // The ids go in backwards, from s6 when i is 1 down to s1 when i is 6. The stored list is
    // expected as s1 to s6, so it is ordered by id and not by the time of selection.
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(toggleReference(state, QString("s%1").arg(7 - i), true));
    // A seventh reference is refused and leaves the selection as it was, which the next two checks
    // confirm.
    EXPECT_FALSE(toggleReference(state, "s9", true));
    EXPECT_EQ(referencesValue(state), "References (6 selected)");
    EXPECT_EQ(state.draft().fields.value("sourceIds"), (QJsonArray{"s1", "s2", "s3", "s4", "s5", "s6"}));
    EXPECT_TRUE(state.isDirty());
    // The result tells whether the reference is selected afterwards, not whether the call worked,
    // so a successful removal also returns false.
    EXPECT_FALSE(toggleReference(state, "s3", false));
    EXPECT_EQ(state.draft().fields.value("sourceIds").toArray().size(), 5);
}

TEST_F(DraftSections, GenerateStoresTheTextAndAnImagePromptForImageDrafts)
{
    WorkspaceRecord stored = add("draft", {{"title", "Draft"}, {"platform", "x"}, {"format", "image"}, {"brief", "Lighthouses"}});
    DraftStudioState state(*workspace, stored);
    // This edit is not saved before generating. The back end must still receive "Warm", which
    // shows that the context comes from the working copy and not from the stored record.
    state.setValue("tone", "Warm");
    QSignalSpy dirty(&state, &DraftStudioState::dirtyChanged);
    backEnd.answer({{"content", "Lighthouses guide ships."}, {"title", "Lights"}});
    generateDraft(state, model());
    // Checked before idle() lets the event loop run: the status has to be set by the call itself
    // so the user sees it straight away.
    EXPECT_EQ(state.generationStatus(), "Writing with gpt-test…");
    ASSERT_TRUE(idle(state));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    EXPECT_EQ(backEnd.calls().first().context.value("tone"), "Warm");
    EXPECT_EQ(state.value("content"), "Lighthouses guide ships.");
    EXPECT_EQ(state.value("imagePrompt"), "A lighthouse at dusk");
    // Generation writes its result to the workspace, so the working copy ends up clean although
    // the tone had been edited by hand.
    EXPECT_FALSE(state.isDirty());
    EXPECT_EQ(find(stored.id())->operator[]("imagePrompt"), "A lighthouse at dusk");
    EXPECT_EQ(workspace->notice(), "Draft saved");
    ASSERT_EQ(promptRequests.size(), 1);
    // The image prompt is asked for with the new post text, so the writing step has to finish
    // before the prompt step starts.
    EXPECT_EQ(promptRequests.first().value("post"), "Lighthouses guide ships.");
}

TEST_F(DraftSections, GeneratedCaptionsAreStoredWithTheirHashtags)
{
    // The scripted captions carry no hashtags, so any in the expected content were added while the
    // answer was being handled. The X row has the same caption as the Instagram one and must stay
    // unchanged, which makes the platform the deciding factor.
    const struct {
        QString platform;
        QString format;
        QString caption;
        QString content;
    } cases[] = {
        {"instagram", "image", "Robots and AI", "Robots and AI\n\n#AI #Robotics"},
        {"tiktok", "video", "Robots and AI", "Robots and AI\n\n#AI #Robotics"},
        {"linkedin", "post", "We talk about open source and coding today",
         "We talk about open source and coding today\n\n#OpenSource #SoftwareDevelopment"},
        {"x", "post", "Robots and AI", "Robots and AI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform.toStdString());
        const WorkspaceRecord draft =
            add("draft", {{"title", "Draft"}, {"platform", c.platform}, {"format", c.format}, {"brief", "Robots"}});
        DraftStudioState state(*workspace, draft);
        backEnd.answer({{"content", c.caption}, {"title", "Robots"}});
        generateDraft(state, model());
        ASSERT_TRUE(idle(state));
        EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
        // The stored draft and the open working copy are checked separately, because tags added to
        // just one of them would leave the two out of step.
        EXPECT_EQ(stored(draft.id())["content"], c.content);
        EXPECT_EQ(state.value("content"), c.content);
    }
}

TEST_F(DraftSections, AFailedOrCancelledGenerationReportsOnlyTheFailure)
{
    DraftStudioState state(*workspace, add("draft", {{"title", "Draft"}, {"platform", "x"}, {"format", "post"}, {"brief", "B"}}));
    backEnd.fail("The model is busy. Try again.");
    generateDraft(state, model());
    ASSERT_TRUE(idle(state));
    EXPECT_EQ(workspace->error(), "The model is busy. Try again.");

    // The workspace holds its last error until it is cleared. Without this line the check after
    // the cancellation would find the earlier failure.
    workspace->setError(std::nullopt);
    // This answer is bait: if the second generateDraft call below did start, it would use model()
    // and put "Late" into the content, and the last check would fail.
    backEnd.answer({{"content", "Late"}});
    WritingModel slow = model();
    // Stands for a request that stays open until it is cancelled and then ends with an exception.
    // The thrown text must not reach the workspace error, since the user asked for the stop.
    slow.draft = [](QJsonObject, QString, CancellationToken token) -> QCoro::Task<QJsonObject> {
        co_await qCoro(token.notifier(), &CancellationNotifier::cancelled);
        throw WorkspaceError(QStringLiteral("Writing was cancelled."));
    };
    // The order matters. The slow run has to be waiting on the cancelled signal before
    // cancelGeneration() fires it, because a signal sent earlier would be missed and the run would
    // not end.
    generateDraft(state, slow);
    generateDraft(state, model()); // a second action while one runs does nothing
    state.cancelGeneration();
    ASSERT_TRUE(idle(state));
    EXPECT_FALSE(workspace->error());
    EXPECT_EQ(state.value("content"), "");
}

TEST_F(DraftSections, ReplyFetchFillsTheTargetUnlessItChangedMeanwhile)
{
    WorkspaceRecord record = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    record.fields = {{"platform", "x"}, {"format", "reply"}, {"replyTo", QJsonObject{{"url", "https://x.com/a/status/1"}}}};
    DraftStudioState state(*workspace, record);
    // Runs in the middle of a fetch. It starts empty, and calling an empty std::function throws,
    // hence the test inside the fetcher. The fetcher captures it by reference, so assigning it
    // later changes the same fetcher.
    std::function<void()> during;
    ReplyFetcher fetch = [&](QString link, CancellationToken) -> QCoro::Task<social::XPost> {
        if (during)
            during();
        // Returns a link that differs from the one requested, so the test can see that the stored
        // address is the fetched one.
        co_return social::XPost{"Original", "someone", link + "?s=1"};
    };
    fetchReplyTarget(state, fetch);
    ASSERT_TRUE(idle(state));
    EXPECT_EQ(state.draft().fields.value("replyTo").toObject(),
              (QJsonObject{{"text", "Original"}, {"author", "someone"}, {"url", "https://x.com/a/status/1?s=1"}}));
    EXPECT_TRUE(state.isDirty());

    // The first fetch left "Original" as the text. Changing it while the second fetch runs makes
    // the target differ from the one the fetch began with, so the result is dropped, an error is
    // set and the typed text stays.
    during = [&] { state.setReplyValue("text", "Typed meanwhile"); };
    fetchReplyTarget(state, fetch);
    ASSERT_TRUE(idle(state));
    EXPECT_EQ(workspace->error(), "The reply target changed while fetching. Review it and try again.");
    EXPECT_EQ(state.replyValue("text"), "Typed meanwhile");
}

TEST_F(DraftSections, RewriteAndRestoreEarlierWording)
{
    DraftStudioState state(*workspace, add("draft", {{"title", "Draft"}, {"platform", "linkedin"}, {"format", "post"}, {"content", "First wording"}}));
    // Notes made of blanks start nothing, so no answer is queued yet. The later check that the
    // first recorded call carries "Shorter please" also proves that this attempt did not reach the
    // back end.
    state.rewriteNotes = "   ";
    rewriteDraft(state, model());
    EXPECT_FALSE(state.isGenerating());
    state.rewriteNotes = "Shorter please";
    backEnd.answer({{"text", "Second wording"}, {"reply", "Made it shorter."}});
    rewriteDraft(state, model());
    ASSERT_TRUE(idle(state));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    EXPECT_EQ(backEnd.calls().first().context.value("notes"), "Shorter please");
    EXPECT_EQ(state.value("content"), "Second wording");
    // The replaced wording is kept in the draft itself under previousContent, which is what
    // restoreEarlierWording goes back to.
    EXPECT_EQ(state.value("previousContent"), "First wording");
    // The notes are cleared after a successful rewrite so that they are not applied again by
    // accident.
    EXPECT_EQ(state.rewriteNotes, "");
    EXPECT_FALSE(state.isDirty());

    // No idle() follows, because restoring needs no reply from the writer: the old text must be in
    // place, and saved, when the call returns.
    restoreEarlierWording(state, model());
    EXPECT_EQ(state.value("content"), "First wording");
    EXPECT_EQ(find(state.draft().id())->operator[]("content"), "First wording");

    // This draft was not rewritten, so it has no earlier wording. Asking for it must report an
    // error instead of emptying the content.
    DraftStudioState fresh(*workspace, add("draft", {{"title", "Draft"}, {"platform", "x"}, {"format", "post"}, {"content", "Only"}}));
    restoreEarlierWording(fresh, model());
    ASSERT_TRUE(workspace->error());
}

TEST_F(DraftSections, ImagePromptsAndStyleLines)
{
    // The style block follows the prompt after a blank line. In the next case the empty style
    // still keeps its own line: "P", two newlines, an empty style, one newline, then "Faces",
    // which gives three newlines in a row. With no profile nothing is appended.
    EXPECT_EQ(styledImagePrompt({{"personalProfile", QJsonObject{{"imageStyle", "Muted colours"}}}}, "P"), "P\n\nMuted colours");
    EXPECT_EQ(styledImagePrompt({{"personalProfile", QJsonObject{{"imageStyle", ""}, {"avoid", "Faces"}}}}, "P"), "P\n\n\nFaces");
    EXPECT_EQ(styledImagePrompt({}, "P"), "P");
    WorkspaceRecord record;
    record.fields = {{"content", "a"}};
    EXPECT_TRUE(hasImageContext(record));
    // Fields holding just blanks count as empty, so they give the image writer nothing to work
    // from.
    record.fields = {{"content", " "}, {"brief", " "}};
    EXPECT_FALSE(hasImageContext(record));
    // A slash in the title would be read as a folder separator in a file name, so it becomes a
    // dash. The extension comes from the image path, not from the title.
    record.fields = {{"title", "Launch / plan-B"}};
    record.kind = "draft";
    EXPECT_EQ(suggestedImageName(record, "/w/images/x.png"), "Launch - plan-B.png");
    // The title is cut to 100 characters before the extension is added, so 140 letters become 100
    // plus ".webp" and the suffix survives.
    record.fields = {{"title", QString(140, 't')}};
    EXPECT_EQ(suggestedImageName(record, "/w/images/x.webp"), QString(100, 't') + ".webp");
}

TEST_F(DraftSections, RegeneratingSendsThePreviousPromptAndTheDirection)
{
    workspace->set("writingConnection", "api");
    DraftStudioState state(*workspace, draft("Post text"));
    state.setValue("imagePrompt", "Old prompt");
    state.promptDirection = "Warmer light";
    regenerateImagePrompt(state, model());
    ASSERT_TRUE(idle(state));
    ASSERT_EQ(promptRequests.size(), 1);
    EXPECT_EQ(promptRequests.first().value("previousPrompt"), "Old prompt");
    EXPECT_EQ(promptRequests.first().value("requestedChanges"), "Warmer light");
    EXPECT_EQ(promptRequests.first().value("project").toObject().value("name"), workspace->project()->operator[]("name"));
    EXPECT_EQ(state.value("imagePrompt"), "A lighthouse at dusk");
    // Unlike the rewrite notes, the direction stays after a successful run, so the user can refine
    // it and try again.
    EXPECT_EQ(state.promptDirection, "Warmer light");
}

TEST_F(DraftSections, GeneratedImageReplacesAVideoInTheWorkingCopyOnly)
{
    workspace->set("personalProfile", QJsonObject{{"imageStyle", "Muted colours"}});
    WorkspaceRecord stored = add("draft", {{"title", "Draft"}, {"platform", "instagram"}, {"format", "video"}, {"content", "Reel"},
                                           {"video", QJsonObject{{"id", "v1"}, {"name", "clip.mp4"}}}});
    DraftStudioState state(*workspace, stored);
    state.imageProviderConnected = true;
    // Set by hand, so the image step has its prompt already. That is why canGenerateImage is true
    // below even with false passed for the writer.
    state.setValue("imagePrompt", "Typed prompt");
    EXPECT_TRUE(canGenerateImage(state, false));
    generateImage(state, model());
    ASSERT_TRUE(idle(state));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    EXPECT_TRUE(promptRequests.isEmpty()); // a typed prompt never asks the writer
    // The sent prompt includes the style line from the profile, while the prompt stored with the
    // image further down is the typed text alone.
    EXPECT_EQ(imagePrompts, QStringList{"Typed prompt\n\nMuted colours"});
    const QJsonObject image = state.draft().fields.value("image").toObject();
    EXPECT_EQ(image.value("origin"), "OpenAI");
    EXPECT_EQ(image.value("prompt"), "Typed prompt");
    // A draft carries one attachment, so the new image removes the video and the format follows it
    // from "video" to "image".
    EXPECT_FALSE(state.draft().fields.contains("video"));
    EXPECT_EQ(state.value("format"), "image");
    // The picture file is written to the images folder at once, even though the draft that refers
    // to it is still unsaved.
    EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath("images/" + image.value("file").toString())));
    EXPECT_FALSE(find(stored.id())->fields.contains("image")); // the writer saves
    EXPECT_TRUE(state.isDirty());
}

TEST_F(DraftSections, ImageGenerationNeedsAKeyAndAPromptOrAWriter)
{
    // Neither a title nor content made of blanks counts as context. The second argument of
    // canGenerateImage says whether a writer is available to make up a missing prompt.
    DraftStudioState state(*workspace, add("draft", {{"title", "Blank"}, {"content", "  "}}));
    EXPECT_FALSE(canGenerateImage(state, true));
    state.imageProviderConnected = true;
    EXPECT_FALSE(canGenerateImage(state, true)); // no context, no prompt
    // A brief is enough when a writer can turn it into a prompt, but not without one. An explicit
    // prompt, set below with the brief emptied again, needs no writer.
    state.setValue("brief", "Ships");
    EXPECT_FALSE(canGenerateImage(state, false));
    EXPECT_TRUE(canGenerateImage(state, true));
    state.setValue("brief", "");
    state.setValue("imagePrompt", "A ship");
    EXPECT_TRUE(canGenerateImage(state, false));
}

TEST_F(DraftSections, SavingACopyOfTheImage)
{
    const QString source = folder.file("pic.png");
    QFile out(source);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pngBytes());
    out.close();
    // Copying by clearing the target first would destroy the source here. The copy made next is
    // compared byte for byte, so it also shows that the source survived.
    saveImageCopy(source, source); // onto itself: nothing
    saveImageCopy(source, folder.file("copy.png"));
    QFile copy(folder.file("copy.png"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), pngBytes());
    EXPECT_EQ(test::errorOf([&] { saveImageCopy(folder.file("missing.png"), folder.file("x.png")); }),
              "The attached image is unavailable.");
    QFile big(folder.file("big.png"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Sets the length without writing any content, which keeps the test quick. The 30,000,001 byte
    // file must be refused with the same message as a missing one.
    ASSERT_TRUE(big.resize(30000001));
    big.close();
    EXPECT_EQ(test::errorOf([&] { saveImageCopy(folder.file("big.png"), folder.file("y.png")); }),
              "The attached image is unavailable.");
}

TEST_F(DraftSections, MediaLayoutFollowsTheAttachmentsAndTheChoice)
{
    const QJsonObject image{{"file", "a.png"}, {"origin", "Attached"}};
    const QJsonObject video{{"id", "v1"}, {"name", "clip.mp4"}};
    WorkspaceRecord both = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    // Starts with both attachments, a cover image and a cover time, so that each later step can
    // show what it drops and what it leaves.
    both.fields = {{"platform", "tiktok"}, {"format", "video"}, {"image", image}, {"video", video},
                   {"videoThumbnail", image}, {"tiktokCoverTime", "2"}};
    DraftStudioState state(*workspace, both);
    // The layout is compared by position, so reordering or adding flags in DraftMediaLayout
    // changes the meaning of these lists. With two attachments and no choice made, the first flag
    // alone is set.
    EXPECT_EQ(mediaLayout(state), (DraftMediaLayout{true, false, false, false, false, false, false}));
    state.mediaChoice = DraftMediaKind::video;
    EXPECT_EQ(mediaLayout(state), (DraftMediaLayout{true, true, false, false, false, true, true}));
    keepAttachment(state, DraftMediaKind::video);
    EXPECT_FALSE(state.draft().fields.contains("image"));
    EXPECT_EQ(state.value("tiktokCoverTime"), "2"); // same video: its choices stay

    // The choice now differs from what is attached: the draft still holds the video. The first
    // flag is off, since there is no longer a pair of attachments to decide between.
    state.mediaChoice = DraftMediaKind::image;
    state.showsImageGeneration = true;
    EXPECT_EQ(mediaLayout(state), (DraftMediaLayout{false, false, true, true, false, true, true}));
    EXPECT_EQ(replacementNotice(DraftMediaKind::image, DraftMediaKind::video), "Adding an image replaces the attached video.");

    // The thumbnail and the cover time belong to the video, so they go with it; left behind, they
    // would apply to the next video attached. The user's choice of image stays.
    removeAttachment(state, DraftMediaKind::video);
    EXPECT_TRUE(state.attachedKinds().isEmpty());
    EXPECT_FALSE(state.draft().fields.contains("videoThumbnail"));
    EXPECT_FALSE(state.draft().fields.contains("tiktokCoverTime"));
    EXPECT_EQ(state.mediaChoice, DraftMediaKind::image);
}

TEST(DraftMediaRules, PreviewOnlyCoversAndFileTypesPerPlatform)
{
    const struct {
        QString platform, format;
        bool imagePreview, videoPreview;
        QString cover;
        int videoTypes;
    } cases[] = {
        {"x", "post", true, false, "", 1},
        {"x", "reply", false, false, "", 1},
        {"linkedin", "post", true, false, "video thumbnail", 1},
        {"instagram", "image", false, false, "Reel cover", 1},
        {"tiktok", "image", false, true, "preview thumbnail", 3},
        {"reddit", "post", true, true, "preview thumbnail", 3},
    };
    for (const auto& c : cases) {
        WorkspaceRecord draft = WorkspaceRecord::newRecord("draft", "p", QDateTime::currentDateTimeUtc());
        // The empty video object is present in every row, so the preview results vary with
        // platform and format and not with whether a video is attached.
        draft.fields = {{"platform", c.platform}, {"format", c.format}, {"video", QJsonObject{}}};
        EXPECT_EQ(previewOnly(draft, DraftMediaKind::image), c.imagePreview) << c.platform.toStdString();
        EXPECT_EQ(previewOnly(draft, DraftMediaKind::video), c.videoPreview) << c.platform.toStdString();
        // A platform without a cover returns no value. The table writes that as an empty string,
        // as in the two X rows.
        EXPECT_EQ(coverNoun(c.platform).value_or(""), c.cover);
        EXPECT_EQ(videoFilePatterns(c.platform).size(), c.videoTypes);
    }
}

TEST_F(DraftSections, TheScheduleIsNeverOfferedForADraftOnItsWayOut)
{
    // Three groups come out of the table: unscheduled drafts may be scheduled, queued and due ones
    // may view their schedule, and posting, posted and uncertain ones get neither the schedule nor
    // an enabled post button.
    const struct {
        QString status;
        bool schedule;
        QString title;
        bool postNowEnabled;
    } cases[] = {
        {"", true, "Ready to schedule", true},      {"ready", true, "Ready to schedule", true},
        {"queued", true, "View schedule", true},    {"due", true, "View schedule", true},
        {"posting", false, "", false},              {"posted", false, "", false},
        {"uncertain", false, "", false},
    };
    for (const auto& c : cases) {
        WorkspaceRecord record = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
        record.fields = {{"platform", "x"}, {"format", "post"}, {"content", "Text"}};
        if (!c.status.isEmpty())
            record.fields.insert("schedule", QJsonObject{{"status", c.status}});
        EXPECT_EQ(showsScheduleButton(record), c.schedule) << c.status.toStdString();
        if (c.schedule) {
            EXPECT_EQ(scheduleButtonTitle(record), c.title);
        }
        EXPECT_EQ(record.offersPostNow(), c.postNowEnabled) << c.status.toStdString();
        // Holds for every status in the table: the post button stays visible and is merely
        // disabled when offersPostNow() is false.
        EXPECT_TRUE(showsPostNow(record));
        // Even when asked directly, an uncertain draft is not handed to the schedule.
        DraftStudioState state(*workspace, record);
        bool shown = false;
        DraftPublishingHooks hooks;
        // Records whether readyToSchedule asked for a save that leads to the schedule. For
        // posting, posted and uncertain drafts the flag must remain false.
        hooks.save = [&](bool toSchedule) {
            shown = toSchedule; // the page's save hands the stored draft to the schedule
            return state.draft();
        };
        hooks.showSchedule = [](const WorkspaceRecord&) {};
        readyToSchedule(state, hooks);
        EXPECT_EQ(shown, c.schedule) << c.status.toStdString();
    }
    // A manual quote hides both buttons even though it has no schedule status that would block it.
    WorkspaceRecord quote = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    quote.fields = {{"platform", "x"}, {"manualQuote", true}, {"content", "Q"}};
    EXPECT_FALSE(showsPostNow(quote));
    EXPECT_FALSE(showsScheduleButton(quote));
}

TEST_F(DraftSections, PostNowSavesFirstAndChecksTheStoredVersion)
{
    DraftPublishingHooks hooks;
    std::optional<WorkspaceRecord> reviewed;
    // Copies the reviewed record instead of keeping a reference, and ignores the publish callback,
    // so nothing is posted by this test.
    hooks.reviewPublication = [&](const WorkspaceRecord& draft, std::function<void(const WorkspaceRecord&)>) { reviewed = draft; };

    DraftStudioState state(*workspace, add("draft", {{"title", "Draft"}, {"platform", "x"}, {"format", "post"}, {"content", "Text"}}));
    // The edit is unsaved when the review opens. Seeing "Edited text" in the reviewed record, with
    // a clean state afterwards, shows that the save came first.
    state.setValue("content", "Edited text");
    openPublishReview(state, hooks);
    ASSERT_TRUE(reviewed);
    EXPECT_EQ((*reviewed)["content"], "Edited text");
    EXPECT_FALSE(state.isDirty());

    // Another process changes the draft: no review.
    reviewed.reset();
    // Works on a separate copy taken from the store and saves it, so the open state now holds an
    // older version than the workspace does.
    WorkspaceRecord other = *find(state.draft().id());
    other.setText("content", "Changed elsewhere");
    workspace->save(other);
    openPublishReview(state, hooks);
    EXPECT_FALSE(reviewed);
    EXPECT_EQ(workspace->error(), "The draft changed. Reopen it before publishing.");

    // A failing save stops the action.
    workspace->setError(std::nullopt);
    // Brings the working copy level with the store again. Otherwise the next refusal could come
    // from the version check and not from the failing save.
    state.markSaved(*find(state.draft().id()));
    state.setValue("content", "Again");
    // The return type must be written out: a lambda that just throws would be deduced as void and
    // would not fit the hook.
    hooks.save = [](bool) -> WorkspaceRecord { throw WorkspaceError(QStringLiteral("Choose one attachment to keep before saving.")); };
    openPublishReview(state, hooks);
    EXPECT_FALSE(reviewed);
    EXPECT_EQ(workspace->error(), "Choose one attachment to keep before saving.");
}

TEST_F(DraftSections, TheMediaFolderIsRememberedPerWorkspace)
{
    // The images folder is the fallback start folder, and it has to exist to be offered.
    ASSERT_TRUE(QDir(folder.path()).mkpath("images"));
    EXPECT_EQ(mediaStartFolder(*workspace), QDir(folder.path()).filePath("images"));
    test::TempFolder elsewhere;
    // The folder of the chosen file is remembered, not the file, which is why clip.mp4 need not
    // exist here.
    rememberMediaFolder(*workspace, elsewhere.file("clip.mp4"));
    EXPECT_EQ(workspace->settings().value("lastMediaDirectory"), elsewhere.path());
    EXPECT_EQ(mediaStartFolder(*workspace), elsewhere.path());
    // A home shortcut, a relative path and a folder that is not there are each ignored in favour
    // of the images folder, so a stale setting cannot send the file dialog somewhere unusable.
    for (const QString bad : {"~/Movies", "relative/path", "/no/such/folder"}) {
        workspace->set("lastMediaDirectory", bad);
        EXPECT_EQ(mediaStartFolder(*workspace), QDir(folder.path()).filePath("images")) << bad.toStdString();
    }
    // The remembered folder is still the last bad value, so once the fallback is removed there is
    // nothing to offer and the result is empty.
    QDir(folder.path()).rmdir("images");
    EXPECT_FALSE(mediaStartFolder(*workspace));
}

TEST(VideoProbe, ReadsMetadataAndAFrameFromARealVideo)
{
    test::TempFolder folder;
    const QString path = folder.file("clip.mp4");
    ASSERT_TRUE(test::writeTestVideo(path));
    const VideoMetadata metadata = probeVideo(path);
    ASSERT_TRUE(metadata.duration);
    // The tolerance is wide because a container may round the length or count the last frame
    // differently.
    EXPECT_NEAR(*metadata.duration, 2.0, 0.25);
    EXPECT_EQ(metadata.width, 480);
    EXPECT_EQ(metadata.height, 360);
    EXPECT_EQ(metadata.rotation, 0);
    EXPECT_NEAR(metadata.frameRate, 5.0, 0.01);
    EXPECT_EQ(metadata.videoCodec, "mpeg4");
    EXPECT_FALSE(metadata.hasAudio);

    // The frame a fifth in (0.4 s) is past the red opening.
    const QImage frame = videoFrame(path);
    ASSERT_FALSE(frame.isNull());
    // The frame is scaled so that its longer side is 256: 360 × 256 / 480 gives 192, which keeps
    // the proportions.
    EXPECT_EQ(frame.size(), QSize(256, 192));
    // Lossy coding shifts colours a little, so the centre pixel is compared with loose bounds for
    // blue and red instead of an exact value.
    const QColor middle = frame.pixelColor(128, 96);
    EXPECT_GT(middle.blue(), 180);
    EXPECT_LT(middle.red(), 80);

    const QString turned = folder.file("turned.mp4");
    // A quarter turn is stored as metadata. The probe reports the size as displayed, so 480 by 360
    // becomes 360 by 480, and the extracted frame turns with it to 192 by 256.
    ASSERT_TRUE(test::writeTestVideo(turned, {.rotation = 90}));
    const VideoMetadata upright = probeVideo(turned);
    EXPECT_EQ(upright.rotation, 90);
    EXPECT_EQ(QSize(upright.width, upright.height), QSize(360, 480));
    EXPECT_EQ(videoFrame(turned).size(), QSize(192, 256));

    // The time is a fifth of the length with a ceiling of four seconds: 2.0 gives 0.4, while 60.0
    // would give 12 and is held at 4.0. An unknown or infinite length falls back to the first
    // frame.
    EXPECT_DOUBLE_EQ(thumbnailTime(2.0), 0.4);
    EXPECT_DOUBLE_EQ(thumbnailTime(60.0), 4.0);
    EXPECT_DOUBLE_EQ(thumbnailTime(std::nullopt), 0.0);
    EXPECT_DOUBLE_EQ(thumbnailTime(std::numeric_limits<double>::infinity()), 0.0);

    QFile junk(folder.file("junk.mp4"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a video at all");
    junk.close();
    // The two readers fail differently: probeVideo throws a message meant for the user, while
    // videoFrame returns a null image, so its callers must check for that.
    EXPECT_EQ(test::errorOf([&] { probeVideo(folder.file("junk.mp4")); }),
              "This video couldn’t be opened. Try an H.264 MP4 or MOV file.");
    EXPECT_TRUE(videoFrame(folder.file("junk.mp4")).isNull());
}

TEST_F(DraftSections, AChosenVideoIsCheckedThenAttachedToTheWorkingCopy)
{
    test::TempFolder media;
    // The order of the rows matters, because the AVI row copies the small.mp4 written by the first
    // one.
    const struct {
        QString file;
        test::TestVideoSpec spec;
        QString error;
    } cases[] = {
        {"small.mp4", {.width = 320, .height = 240}, "Video width and height must each be between 360 and 4,096 pixels."},
        {"clip.avi", {}, "Choose a local MP4, MOV, or WebM video up to 4 GB."},
        {"fine.mp4", {}, QString()},
    };
    for (const auto& c : cases) {
        // The AVI row is allowed to fail here, since the test writer may not support that
        // container; the other rows must produce a file.
        ASSERT_TRUE(test::writeTestVideo(media.file(c.file), c.spec) || c.file.endsWith(".avi"));
        // Puts some file under the AVI name. QFile::copy does not overwrite, so a file already
        // written there stays; either way the expected message is the one about the file type.
        if (c.file.endsWith(".avi"))
            QFile::copy(media.file("small.mp4"), media.file(c.file));
        DraftStudioState state(*workspace, draft());
        // An empty result means that nothing was thrown, so the accepted row can share this check
        // with the refused ones.
        EXPECT_EQ(test::errorOf([&] { test::await(attachVideoFile(state, media.file(c.file), {})); }), c.error)
            << c.file.toStdString();
        // A refused file must leave the working copy without an attachment, and an accepted one
        // must add it.
        EXPECT_EQ(state.attachedKinds().isEmpty(), !c.error.isEmpty());
        if (c.error.isEmpty()) {
            const QJsonObject video = state.draft().fields.value("video").toObject();
            EXPECT_EQ(video.value("name"), "fine.mp4");
            EXPECT_EQ(video.value("width"), 480);
            EXPECT_TRUE(state.isDirty());
        }
    }
}

// A platform that posts only MP4 refuses a MOV before anything is copied in; TikTok takes it.
TEST_F(DraftSections, AMovIsRefusedWhereOnlyMP4Posts)
{
    test::TempFolder media;
    // The upper-case suffix is deliberate input: the type check has to ignore case, or TikTok
    // would refuse this file as well.
    ASSERT_TRUE(test::writeTestVideo(media.file("clip.MOV"), {.frames = 20}));
    for (const char* platform : {"x", "linkedin", "instagram", "tiktok"}) {
        const bool mp4Only = QLatin1String(platform) != QLatin1String("tiktok");
        // Counted afresh for each platform, because all four share one workspace and an accepted
        // video leaves its copy behind. A folder that does not exist yet lists no files and counts
        // as zero.
        const int copiesBefore = int(QDir(media::videosFolder(*workspace)).entryList(QDir::Files).size());
        DraftStudioState state(*workspace, add("draft", {{"platform", platform}, {"content", "Words"}}));
        EXPECT_EQ(test::errorOf([&] { test::await(attachVideoFile(state, media.file("clip.MOV"), {})); }),
                  mp4Only ? QStringLiteral("Attach an H.264 MP4.") : QString())
            << platform;
        EXPECT_EQ(state.attachedKinds().isEmpty(), mp4Only) << platform;
        // Guards the order of the steps: a refused file adds nothing to the videos folder, and an
        // accepted one adds exactly one copy.
        EXPECT_EQ(int(QDir(media::videosFolder(*workspace)).entryList(QDir::Files).size()), copiesBefore + (mp4Only ? 0 : 1))
            << platform;
    }
}
