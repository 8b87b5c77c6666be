/*
 * Exercises making, attaching and removing pictures for drafts and ideas, with a recording back
 * end in place of a real provider. The fixture helpers save a record, wrap the workspace and the
 * back end in a ContentStudio, and run the writing function to its end. The tests then compare the
 * returned record, the requests the back end received and the files in the images folder. The
 * writing functions take the caller's copy of a record, so a test has to pass the newest version
 * unless it wants the refusal for an outdated one. Changes made while a picture is under way go
 * through the back end's `during` hook.
 */
#include "writing/StudioImages.h"

#include "support/WorkspaceFixture.h"
#include "providers/ContentStudio.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>

using namespace quillmere;

namespace {

// Encodes the picture in memory, so the back end's answer and the file used for attaching hold
// real PNG data without a fixture on disk.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// A back end that records the prompt contexts and image requests it gets, runs `during` while
// the picture is made, and answers with a small PNG.
struct ImageModel {
    // Grows only when the model is asked to write a prompt. A size that stays put shows that the
    // caller's own prompt skipped that step.
    QList<QJsonObject> promptContexts;
    QStringList requests;
    // Read when the prompt is asked for, not when model() is called, so a test may change it
    // between two generations.
    QString writtenPrompt = "A calm desk";
    std::function<void()> during;

    // Both lambdas capture `this`, so the ImageModel must stay in place and outlive each studio
    // built from it. In return, a change to `during` or `writtenPrompt` reaches a studio that
    // already exists.
    ContentStudio::Model model()
    {
        ContentStudio::Model model;
        // This name comes back as the "origin" of the stored image.
        model.imageProvider = "OpenAI";
        model.prompt = [this](QJsonObject context, CancellationToken) -> QCoro::Task<QString> {
            promptContexts << context;
            co_return QString(writtenPrompt); // a copy: GCC 12 would move a member named here
        };
        model.image = [this](QString request, CancellationToken) -> QCoro::Task<GeneratedImage> {
            requests << request;
            // An empty std::function throws when called, so tests that set no hook need this
            // check. The request is already recorded by now and the picture not yet returned,
            // which is the gap the tests use to change the workspace.
            if (during)
                during();
            co_return GeneratedImage{pngBytes(), "png"};
        };
        return model;
    }
};

} // namespace

class StudioImagesTest : public test::WorkspaceFixture {
protected:
    // Takes the fields by value and overwrites any "content" in them, so the text is the same for
    // each draft made here.
    WorkspaceRecord postDraft(QJsonObject fields)
    {
        fields.insert("content", "Post text");
        return put("draft", fields, projectID);
    }
    // A folder that does not exist yet lists as empty, so this also works before any image has
    // been stored.
    QStringList imageFiles() const
    {
        return QDir(folder.file("images")).entryList(QDir::Files);
    }
    // Builds a fresh studio for each call and keeps it alive until the task has finished. An empty
    // prompt leaves the wording to the model.
    WorkspaceRecord generate(ImageModel& backEnd, const WorkspaceRecord& draft, const QString& prompt = QString(),
                             bool fromAgent = false)
    {
        const ContentStudio studio(*workspace, fromAgent, backEnd.model());
        return test::await(writing::makeImage(studio, draft, prompt));
    }
    WorkspaceRecord generateForIdea(ImageModel& backEnd, const WorkspaceRecord& idea, const QString& prompt = QString(),
                                    std::optional<QString> request = std::nullopt)
    {
        const ContentStudio studio(*workspace, false, backEnd.model());
        return test::await(writing::makeIdeaImage(studio, idea, prompt, request));
    }
    // The file sits beside the images folder, not in it, so imageFiles() does not count it. The
    // QFile closes on return, which puts the bytes on disk before a caller reads the path.
    QString pictureFile()
    {
        const QString path = folder.file("picture.png");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes());
        return path;
    }
};

TEST_F(StudioImagesTest, GeneratedDraftImageUsesTheModelsPromptAndTheProfileStyle)
{
    workspace->set("personalProfile", QJsonObject{{"imageStyle", "Muted colours"}, {"avoid", "Faces"}});
    // The draft starts with an old prompt, a media error and a video, so the checks below can tell
    // values that were replaced or cleared from values that were never there.
    const WorkspaceRecord draft = postDraft({{"platform", "x"}, {"format", "post"}, {"brief", "Desk setups"},
                                             {"imagePrompt", "Old prompt"}, {"mediaError", "No direction"},
                                             {"video", QJsonObject{{"id", "v1"}}}});
    ImageModel backEnd;
    const WorkspaceRecord stored = generate(backEnd, draft);

    ASSERT_EQ(backEnd.promptContexts.size(), 1);
    const QJsonObject context = backEnd.promptContexts[0];
    EXPECT_EQ(context.value("post"), "Post text");
    EXPECT_EQ(context.value("brief"), "Desk setups");
    EXPECT_EQ(context.value("previousPrompt"), "Old prompt");
    EXPECT_EQ(context.value("project").toObject().value("personalStyle").toObject().value("avoid"), "Faces");
    // The style and the things to avoid follow the prompt after a blank line, one per line. They
    // go into the request only: the prompt stored on the draft stays "A calm desk".
    EXPECT_EQ(backEnd.requests, QStringList{"A calm desk\n\nMuted colours\nFaces"});

    EXPECT_EQ(stored["format"], "image");
    EXPECT_EQ(stored["imagePrompt"], "A calm desk");
    EXPECT_EQ(stored["mediaError"], "");
    EXPECT_FALSE(stored.fields.contains("video"));
    const QJsonObject image = stored.fields.value("image").toObject();
    EXPECT_EQ(image.value("origin"), "OpenAI");
    EXPECT_EQ(image.value("prompt"), "A calm desk");
    // Exactly one file exists, and it is the one the record names.
    EXPECT_EQ(imageFiles(), QStringList{image.value("file").toString()});

    // A reply keeps its format; a prompt of exactly 4,000 units is the writer's own.
    const WorkspaceRecord reply = postDraft({{"platform", "x"}, {"format", "reply"},
                                             {"replyTo", QJsonObject{{"text", "Hi"}, {"url", "https://x.com/a/status/1"}}}});
    const WorkspaceRecord answered = generate(backEnd, reply, QString(4000, 'p'));
    EXPECT_EQ(answered["format"], "reply");
    EXPECT_EQ(answered["imagePrompt"], QString(4000, 'p'));
    // Still the one context from the first generation, since the reply brought its own prompt.
    EXPECT_EQ(backEnd.promptContexts.size(), 1);
}

TEST_F(StudioImagesTest, DraftImagesRefuseWhatTheyMustNotTouch)
{
    ImageModel backEnd;
    const WorkspaceRecord linkedin = postDraft({{"platform", "linkedin"}, {"format", "post"}});
    const WorkspaceRecord xPost = postDraft({{"platform", "x"}, {"format", "post"}});
    // Only this copy gets the old timestamp. The saved draft keeps its own, and the mismatch
    // between the two is what causes the refusal.
    WorkspaceRecord stale = xPost;
    stale.setText("updatedAt", "2020-01-01T00:00:00.000Z");
    const WorkspaceRecord posted = postDraft({{"platform", "x"}, {"schedule", QJsonObject{{"status", "posted"}}}});
    const WorkspaceRecord video = postDraft({{"platform", "x"}, {"format", "video"}});

    const struct {
        WorkspaceRecord draft;
        QString prompt;
        QString error;
    } cases[] = {
        {linkedin, "", "Choose an editable image post or reply."},
        {video, "", "Choose an editable image post or reply."},
        {stale, "", "Open the latest draft before generating an image."},
        {posted, "", "Open the latest draft before generating an image."},
        {xPost, QString(4001, 'p'), "Use an image prompt up to 4,000 characters."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { generate(backEnd, c.draft, c.prompt); }), c.error);
    // The model's own wording has to pass the same check as the writer's. Three spaces count as no
    // prompt, so the refusal comes after the prompt was written but before a picture is requested.
    backEnd.writtenPrompt = "   ";
    EXPECT_EQ(test::errorOf([&] { generate(backEnd, xPost); }), "Use an image prompt up to 4,000 characters.");
    EXPECT_TRUE(backEnd.requests.isEmpty());
    EXPECT_TRUE(imageFiles().isEmpty());
}

TEST_F(StudioImagesTest, AGeneratedImageThatCannotBeStoredLeavesNoFile)
{
    // One back end serves four attempts, each with a different `during`. Each attempt gets as far
    // as asking for the picture and then has to fail without leaving a trace.
    ImageModel backEnd;
    const WorkspaceRecord draft = postDraft({{"platform", "x"}, {"format", "post"}});

    // The writer edits the draft while the picture is made.
    backEnd.during = [&] {
        // Starts from the stored version and saves through the workspace, which leaves the copy
        // that generate() is working with out of date.
        WorkspaceRecord edited = stored(draft.id());
        edited.setText("content", "Edited meanwhile");
        workspace->save(edited);
    };
    EXPECT_EQ(test::errorOf([&] { generate(backEnd, draft, "Prompt"); }), "The draft changed before the image was ready.");
    EXPECT_EQ(stored(draft.id()).body(), "Edited meanwhile");

    // The record's save refuses after the file was written.
    const WorkspaceRecord current = stored(draft.id());
    // Uses the reloaded `current`, because the first attempt left `draft` outdated and that would
    // be refused with a different message.
    backEnd.during = [&] { workspace->set("libraryDeletedIDs", QJsonArray{draft.id()}); };
    EXPECT_EQ(test::errorOf([&] { generate(backEnd, current, "Prompt"); }),
              "This item was permanently deleted. Create a new draft or idea instead.");

    // The writer cancels while the picture is made.
    CancellationToken token;
    backEnd.during = [&] { token.cancel(); };
    // Built by hand because generate() passes no token. The draft's id is still in
    // libraryDeletedIDs at this point, so the expected message also shows that cancelling is
    // noticed before the deletion.
    const ContentStudio cancelling(*workspace, false, backEnd.model(), token);
    EXPECT_EQ(test::errorOf([&] { test::await(writing::makeImage(cancelling, current, "Prompt")); }),
              "The writing request was cancelled.");

    // An agent whose access was switched off meanwhile.
    workspace->set("libraryDeletedIDs", QJsonArray());
    // The deleted list was emptied first, or its refusal could hide this one. The studio acts for
    // an agent here, which is what makes the setting count.
    backEnd.during = [&] { workspace->set("mcpEnabled", false); };
    EXPECT_EQ(test::errorOf([&] { generate(backEnd, current, "Prompt", true); }),
              "Turn on agent access in Quillmere Settings.");
    EXPECT_FALSE(stored(draft.id()).fields.contains("image"));
    // Covers all four attempts at once, including the one refused after its file had been written,
    // so that file must have been removed again.
    EXPECT_TRUE(imageFiles().isEmpty());
}

TEST_F(StudioImagesTest, IdeaImagesUseTheDefaultPromptAndRememberCompanionRequests)
{
    workspace->set("personalProfile", QJsonObject{{"imageStyle", "Ink"}});
    QJsonArray answered;
    // Fills the list with req-0 to req-31. Adding req-new would make 33, so the oldest entry goes
    // and the list runs from req-1 to req-new, still 32 long.
    for (int i = 0; i < 32; ++i)
        answered.append(QString("req-%1").arg(i));
    const WorkspaceRecord idea = put("idea", {{"topic", "Own your folder"}, {"text", "Files outlive apps."},
                                              {"mobileIdeaImageRequests", answered}}, projectID);
    ImageModel backEnd;
    const WorkspaceRecord stored = generateForIdea(backEnd, idea, "  ", QString("req-new"));
    // A prompt of two spaces counts as blank, so the request is put together from the fixed
    // instruction, the topic, the text and the profile's style.
    EXPECT_EQ(backEnd.requests, QStringList{"Create a square illustration for this post idea. Use no text or logos.\n\n"
                                            "Own your folder\nFiles outlive apps.\n\nInk"});
    const QJsonObject image = stored.fields.value("image").toObject();
    // The default wording is not saved as if the writer had typed it.
    EXPECT_EQ(image.value("prompt"), "");
    EXPECT_EQ(image.value("origin"), "OpenAI");
    const QJsonArray requests = stored.fields.value("mobileIdeaImageRequests").toArray();
    EXPECT_EQ(requests.size(), 32);
    EXPECT_EQ(requests.first(), "req-1");
    EXPECT_EQ(requests.last(), "req-new");

    const QString refused = "Save your idea and use an image prompt of up to 4,000 characters.";
    EXPECT_EQ(test::errorOf([&] { generateForIdea(backEnd, stored, QString(4001, 'p')); }), refused);
    // The explicit length keeps the null character inside the string. Without it the conversion
    // would stop there and yield a plain "a".
    EXPECT_EQ(test::errorOf([&] { generateForIdea(backEnd, stored, QString::fromUtf8("a\0b", 3)); }), refused);
    // With a topic but no text, there is too little to build the default request from.
    const WorkspaceRecord empty = put("idea", {{"topic", "Empty"}}, projectID);
    EXPECT_EQ(test::errorOf([&] { generateForIdea(backEnd, empty); }), refused);
    // `idea` is the copy from before its image was stored, so it is no longer the latest version.
    EXPECT_EQ(test::errorOf([&] { generateForIdea(backEnd, idea); }),
              "Open the latest version of the idea before changing its image.");

    // Edited while the picture was made: refused before any file is written.
    const qsizetype files = imageFiles().size();
    backEnd.during = [&] {
        // `this->` is needed because the local record `stored` hides the fixture's method of that
        // name.
        WorkspaceRecord edited = this->stored(idea.id());
        edited.setText("text", "Edited");
        workspace->save(edited);
    };
    // `stored` is current when the call starts and goes out of date only through the hook.
    EXPECT_EQ(test::errorOf([&] { generateForIdea(backEnd, stored, "Prompt"); }),
              "Open the latest version of the idea before changing its image.");
    EXPECT_EQ(imageFiles().size(), files);
}

TEST_F(StudioImagesTest, AttachedFilesAndRemovedImages)
{
    // A model with no functions set is enough, since attaching and removing ask nothing of a back
    // end.
    const ContentStudio studio(*workspace, false, ContentStudio::Model());
    const QString picture = pictureFile();
    // The LinkedIn post and the reply keep their formats, while the X post and the TikTok video
    // draft turn into image drafts.
    const struct {
        QJsonObject fields;
        QString format;
    } cases[] = {
        {{{"platform", "linkedin"}, {"format", "post"}}, "post"},
        {{{"platform", "x"}, {"format", "post"}}, "image"},
        {{{"platform", "tiktok"}, {"format", "video"}}, "image"},
        {{{"platform", "x"}, {"format", "reply"}, {"replyTo", QJsonObject{{"text", "Hi"}}}}, "reply"},
    };
    for (const auto& c : cases) {
        const WorkspaceRecord attached = writing::attachDraftImage(studio, picture, postDraft(c.fields));
        EXPECT_EQ(attached["format"], c.format);
        EXPECT_EQ(attached.fields.value("image").toObject().value("origin"), "Attached");
    }
    const qsizetype files = imageFiles().size();
    // The same picture attached to four drafts gives four files, so each draft has its own copy.
    EXPECT_EQ(files, 4);
    const QString refused = "Choose the latest editable photo or text draft.";
    // A draft that holds a video and one for YouTube are both refused. Together with the deleted
    // draft below, they must leave the file count as it was.
    EXPECT_EQ(test::errorOf([&] {
                  writing::attachDraftImage(studio, picture, postDraft({{"video", QJsonObject{{"id", "v"}}}}));
              }),
              refused);
    EXPECT_EQ(test::errorOf([&] { writing::attachDraftImage(studio, picture, postDraft({{"platform", "youtube"}})); }),
              refused);
    const WorkspaceRecord deleted = postDraft({{"platform", "x"}});
    workspace->set("libraryDeletedIDs", QJsonArray{deleted.id()});
    EXPECT_EQ(test::errorOf([&] { writing::attachDraftImage(studio, picture, deleted); }),
              "This item was permanently deleted. Create a new draft or idea instead.");
    EXPECT_EQ(imageFiles().size(), files);

    const WorkspaceRecord idea = put("idea", {{"topic", "Topic"}, {"text", "Text"}}, projectID);
    const WorkspaceRecord withImage = writing::attachIdeaImage(studio, picture, idea);
    EXPECT_EQ(withImage.fields.value("image").toObject().value("origin"), "Attached");
    // Attaching stored a newer version, so the copy from before it can no longer be used to remove
    // the image.
    EXPECT_EQ(test::errorOf([&] { writing::removeIdeaImage(studio, idea); }),
              "Open the latest version of the idea before changing its image.");
    const WorkspaceRecord removed = writing::removeIdeaImage(studio, withImage);
    EXPECT_FALSE(removed.fields.contains("image"));
    // Removing takes the image off the record but leaves its file in the folder: four from the
    // drafts and one from the idea.
    EXPECT_EQ(imageFiles().size(), files + 1);
}

// On a workspace whose records stay on disk, as the window keeps it: each operation reads its draft
// or idea by its id, refuses a version changed since or one on its way out as before, and nothing
// reads every record.
TEST_F(StudioImagesTest, AWorkspaceLeftOnDiskMakesAttachesAndRemovesImagesWithoutReadingEveryRecord)
{
    const WorkspaceRecord xPost = postDraft({{"platform", "x"}, {"format", "post"}});
    WorkspaceRecord stale = postDraft({{"platform", "x"}, {"format", "post"}});
    stale.setText("updatedAt", "2020-01-01T00:00:00.000Z");
    const WorkspaceRecord posted = postDraft({{"platform", "x"}, {"schedule", QJsonObject{{"status", "posted"}}}});
    const WorkspaceRecord photo = postDraft({{"platform", "x"}, {"format", "post"}});
    const WorkspaceRecord idea = put("idea", {{"topic", "Own your folder"}, {"text", "Files outlive apps."}}, projectID);
    const WorkspaceRecord picked = put("idea", {{"topic", "Drafted"}, {"text", "Already drafted."}, {"status", "picked"}}, projectID);
    for (int i = 0; i < 20; ++i)
        postDraft({{"platform", "linkedin"}});
    const QString picture = pictureFile();

    // Opened after the records above were saved, on the same folder. The operations and lookups
    // below go through this workspace, not the fixture's.
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    ImageModel backEnd;
    const ContentStudio studio(lazy, false, backEnd.model());
    const QString draftGone = "Open the latest draft before generating an image.";
    const QString ideaGone = "Open the latest version of the idea before changing its image.";
    const struct {
        const char* name;
        std::function<WorkspaceRecord()> run;
        // Empty when the operation should succeed, which matches what errorOf gives when nothing
        // is thrown.
        QString error;
    } cases[] = {
        {"an image for a post", [&] { return test::await(writing::makeImage(studio, xPost, "Prompt")); }, {}},
        {"an image for a stale post", [&] { return test::await(writing::makeImage(studio, stale, "Prompt")); }, draftGone},
        {"an image for a posted post", [&] { return test::await(writing::makeImage(studio, posted, "Prompt")); }, draftGone},
        {"a file for a post", [&] { return writing::attachDraftImage(studio, picture, photo); }, {}},
        {"an image for an idea", [&] { return test::await(writing::makeIdeaImage(studio, idea, "Prompt", std::nullopt)); }, {}},
        {"an image for a drafted idea", [&] { return test::await(writing::makeIdeaImage(studio, picked, "Prompt", std::nullopt)); },
         ideaGone},
        {"the image of the idea as it was", [&] { return writing::removeIdeaImage(studio, idea); }, ideaGone},
        {"the image of the idea as it is",
         [&] { return writing::removeIdeaImage(studio, lazy.listedRecord(idea.id()).value_or(WorkspaceRecord())); }, {}},
    };
    // The order of the table matters. Making the idea's image is what turns `idea` into an old
    // version for the later removal, and the last case looks up the current version only when it
    // runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<WorkspaceRecord> made;
        EXPECT_EQ(test::errorOf([&] { made = c.run(); }), c.error);
        // Stays empty when the operation was refused. Otherwise the returned record must equal the
        // one the workspace now lists, and a failed lookup compares as an empty record instead of
        // reading an empty optional.
        if (made) {
            EXPECT_EQ(lazy.listedRecord(made->id()).value_or(WorkspaceRecord()), *made);
        }
    }
    EXPECT_TRUE(lazy.listedRecord(xPost.id()).value_or(WorkspaceRecord()).fields.value("image").isObject());
    EXPECT_TRUE(lazy.listedRecord(photo.id()).value_or(WorkspaceRecord()).fields.value("image").isObject());
    EXPECT_FALSE(lazy.listedRecord(idea.id()).value_or(WorkspaceRecord()).fields.contains("image"));
    // Checked last, so it covers the operations above as well as the test's own lookups by id.
    EXPECT_FALSE(lazy.recordsRead());
}
