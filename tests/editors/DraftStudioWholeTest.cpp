// The whole draft studio with every section in its slot, offscreen over a real workspace: the
// writing back end asked at each action, drafting, saving, rewriting and undoing, attaching and
// removing a picture, the reply fetch, the image-provider check, the foot actions of a post whose
// outcome is unknown, and pictures of the whole page in each theme and format.
#include "TestVideo.h"
#include "design/controls/StudioButton.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"
#include "editors/DraftPublishing.h"
#include "editors/ui/CaptionHashtagEditor.h"
#include "design/controls/StudioFilterMenu.h"
#include "editors/ui/DraftArticlePicker.h"
#include "editors/ui/DraftGenerationControls.h"
#include "editors/ui/DraftImageActions.h"
#include "editors/ui/DraftMediaRow.h"
#include "editors/ui/DraftMediaSection.h"
#include "editors/ui/DraftPostText.h"
#include "editors/ui/DraftPublishingActions.h"
#include "editors/ui/DraftRewriteControls.h"
#include "editors/ui/DraftStudioPage.h"
#include "editors/ui/DraftStudioSections.h"
#include "views/DraftBodyField.h"
#include "views/DraftTitleField.h"
#include "model/XThreadText.h"
#include "platform/preferences/Preferences.h"
#include "support/MenuClicks.h"
#include "support/WorkspaceFixture.h"
#include "support/RecordingWritingModel.h"
#include "views/MediaFileChooser.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

using namespace quillmere;
using namespace quillmere::editors;

namespace {

// Drives the whole draft page offscreen against a real workspace, with the app around it replaced
// by hooks that count and record their calls. A test stores or builds a record, adjusts the hooks
// if it needs to, opens the page with open(), and then works the real controls. Results are
// checked in the page's state, in the widgets and in the stored record, since a step can reach one
// and miss another. Writing runs asynchronously, so checks after such an action first wait on
// idle(). The model's reply has to be set before the click that asks for it.
class DraftStudioWhole : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the settings below are written into the workspace it
        // makes.
        WorkspaceFixture::SetUp();
        // Registered before a test opens its page: the controls the tests look up live in these
        // sections.
        installDraftStudioSections();
        // Neither setting decides what the tests write with. The model comes from current, through
        // the writingModel hook, and the image provider has a setting of its own.
        workspace->set("writingConnection", "api");
        workspace->set("provider", "openai");
    }
    void TearDown() override
    {
        removeDraftStudioSections();
        // The tests' pickers capture local variables by reference. Clearing the picker here keeps
        // one from being called after its test body has ended.
        MediaFileChooser::setPicker({});
        WorkspaceFixture::TearDown();
    }

    // Makes a new set on each call, so a test can add or replace a hook on the returned value
    // before passing it to open(). The lambdas capture the fixture and must not outlive it.
    DraftStudioHooks hooks()
    {
        DraftStudioHooks hooks;
        hooks.preferences = preferences.get();
        hooks.showSchedule = [this](const WorkspaceRecord& stored) { scheduled.append(stored); };
        // The model is looked up at the moment of the call, so a test can change current between
        // two clicks on the same page. The counter shows how often the page asked.
        hooks.writingModel = [this]() -> ModelChoice {
            ++modelAsked;
            return current;
        };
        // Every value but "gemini", a missing one included, gives openai.
        hooks.imageProvider = [this] {
            return workspace->settings().value("imageProvider").toString() == "gemini" ? ProviderKey::gemini : ProviderKey::openai;
        };
        // The openai key alone counts as saved, so switching to gemini is how a test reaches the
        // unconnected state. The key is recorded before the answer is given, which keeps asked in
        // the order of the checks.
        hooks.providerKeySaved = [this](ProviderKey key) -> QCoro::Task<bool> {
            asked.append(key);
            co_return key == ProviderKey::openai;
        };
        return hooks;
    }
    // The caller owns the page. Held as a local of the test body, it is destroyed before
    // TearDown() takes the sections and the workspace away.
    std::unique_ptr<DraftStudioPage> open(const WorkspaceRecord& record, DraftStudioHooks withHooks)
    {
        auto page = std::make_unique<DraftStudioPage>(*workspace, record, std::move(withHooks));
        page->resize(1280, 720);
        page->show();
        // An ASSERT can't be used here: it returns without a value, and this function has to
        // return the page.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
    // This also holds when nothing was started, so the checks after it must still prove that the
    // action ran.
    bool idle(const DraftStudioPage& page) { return test::waitUntil([&] { return !page.state().isGenerating(); }); }
    QString writePng(const QString& name, const QColor& colour)
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = media.file(name);
        image.save(path);
        return path;
    }

    // The hooks carry a bare pointer to it, so it has to live as long as a page made with them.
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    test::RecordingWritingModel backEnd;
    // Left as constructed it means that no back end is chosen, which the page reports as an error
    // when the writer asks for text.
    ModelChoice current;
    int modelAsked = 0;
    // Compared as a whole list, so an extra check or a wrong order fails as well as a missing one.
    QList<ProviderKey> asked;
    QList<WorkspaceRecord> scheduled;
    test::TempFolder media;
};

} // namespace

// One pass through a post's life on a single page. Each step starts from what the one before left
// behind, so moving or adding a step can change the expected wording and the modelAsked counts.
TEST_F(DraftStudioWhole, WritesWithTheBackEndChosenAtEachActionAndSaves)
{
    const WorkspaceRecord draft = add("draft", {{"title", "Harbour"}, {"platform", "linkedin"}, {"format", "post"}});
    auto page = open(draft, hooks());
    // isVisibleTo() asks whether the slot would show whenever the page does, so it tells a section
    // hidden for this format from one that is merely out of view.
    for (DraftStudioSlot slot : {DraftStudioSlot::generation, DraftStudioSlot::linkedInOptions, DraftStudioSlot::media,
                                 DraftStudioSlot::draftActions})
        EXPECT_TRUE(page->slot(slot)->isVisibleTo(page.get())) << int(slot);
    EXPECT_EQ(modelAsked, 0); // nothing asks for a back end until the writer acts

    auto* generation = page->findChild<DraftGenerationControls*>();
    ASSERT_NE(generation, nullptr);
    generation->briefField()->setPlainText("The harbour reopens");
    // No back end chosen: the action says so and changes nothing.
    ASSERT_TRUE(test::clickOn(generation->generateButton()));
    ASSERT_TRUE(idle(*page));
    EXPECT_EQ(workspace->error(), "Choose how Quillmere writes in Settings → AI agents.");
    EXPECT_EQ(page->state().value("content"), "");
    // The refused press counts as a question too. That is why the draft below brings the count to
    // 2 and the rewrite to 3.
    EXPECT_EQ(modelAsked, 1);

    // The settings now name one: the next press writes with it.
    workspace->setError(std::nullopt);
    // Changing the fixture's value is enough. The page isn't reopened, which shows that it keeps
    // no choice from the time it was built.
    current = backEnd.model();
    backEnd.answer({{"content", "The harbour reopens on Monday."}});
    ASSERT_TRUE(test::clickOn(generation->generateButton()));
    ASSERT_TRUE(idle(*page));
    // The message after << is built only when the check fails, and then the error has a value, so
    // dereferencing it here is sound.
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    EXPECT_EQ(modelAsked, 2);
    EXPECT_EQ(page->state().value("content"), "The harbour reopens on Monday.");
    // The state was checked above; this checks that the model's text also reached the field the
    // writer sees.
    EXPECT_EQ(page->findChild<DraftBodyField*>()->text(), "The harbour reopens on Monday.");

    // Typing, then saving.
    QPlainTextEdit* title = page->findChild<DraftTitleField*>()->field();
    ASSERT_TRUE(test::clickOn(title));
    // Selects the old title so that the typing replaces "Harbour" instead of adding to it.
    ASSERT_TRUE(test::pressKey(title, Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(test::typeText(title, "Reopening"));
    EXPECT_TRUE(page->state().isDirty());
    ASSERT_TRUE(test::clickOn(page->findChild<QPushButton*>("draft.save")));
    EXPECT_EQ(workspace->notice(), "Draft saved");
    EXPECT_FALSE(page->state().isDirty());
    // Read back from the workspace, because the page's own state would show the new title even if
    // nothing had been stored.
    EXPECT_EQ(stored(draft.id())["title"], "Reopening");

    // Rewriting with notes, then taking the earlier wording back.
    ASSERT_TRUE(test::clickOn(page->findChild<QPushButton*>("draft.rewriteToggle")));
    auto* rewrite = page->findChild<DraftRewriteControls*>();
    ASSERT_TRUE(rewrite->isVisibleTo(page.get()));
    rewrite->notesField()->setPlainText("Say it plainly");
    // A rewrite is answered with "text" and "reply", where drafting was answered with "content".
    backEnd.answer({{"text", "Monday: the harbour opens."}, {"reply", "Plainer now."}});
    ASSERT_TRUE(test::clickOn(rewrite->rewriteButton()));
    ASSERT_TRUE(idle(*page));
    EXPECT_EQ(page->state().value("content"), "Monday: the harbour opens.");
    EXPECT_EQ(modelAsked, 3);
    ASSERT_TRUE(rewrite->restoreButton()->isVisibleTo(page.get()));
    ASSERT_TRUE(test::clickOn(rewrite->restoreButton()));
    // The wording that returns is the one from before the rewrite, character for character.
    EXPECT_EQ(page->state().value("content"), "The harbour reopens on Monday.");

    // Attaching a picture and removing it again.
    auto* section = page->findChild<DraftMediaSection*>();
    section->chooseKind(DraftMediaKind::image);
    const QString picked = writePng("harbour.png", QColor(0xD9, 0x8C, 0x3F));
    // Takes the place of the file dialog, so the click on the attach button gets its path without
    // a person choosing one.
    MediaFileChooser::setPicker([&](const std::optional<QString>&, const QStringList&) -> std::optional<QString> { return picked; });
    ASSERT_TRUE(test::clickOn(section->imageActions()->attachButton()));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    EXPECT_EQ(page->state().attachedKinds(), QList<DraftMediaKind>{DraftMediaKind::image});
    // The row is fetched after attaching, and a null row stops the test here instead of crashing
    // on the next line.
    ASSERT_TRUE(section->imageRow());
    ASSERT_TRUE(test::clickMenuItem(section->imageRow()->moreButton(), "Remove image"));
    EXPECT_TRUE(page->state().attachedKinds().isEmpty());

    // The foot: the schedule takes the saved draft.
    auto* actions = page->findChild<DraftPublishingActions*>();
    ASSERT_TRUE(test::clickOn(actions->scheduleButton()));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    // One press hands over exactly one record. The ASSERT stops the test if the hook was missed or
    // called twice.
    ASSERT_EQ(scheduled.size(), 1);
    // The status comes from the stored copy, so the press has to save it and not just change the
    // page's copy.
    EXPECT_EQ(stored(draft.id()).scheduleStatus(), "ready");
    EXPECT_EQ(workspace->notice(), "Ready to schedule");
}

// The key check is a coroutine, so the test waits for the flag in the page's state and uses asked
// to show which keys were checked and when.
TEST_F(DraftStudioWhole, ChecksTheImageProvidersKeyOnShowAndWhenTheProviderChanges)
{
    auto page = open(add("draft", {{"title", "Pictures"}, {"platform", "x"}, {"format", "image"}, {"content", "Words"}}), hooks());
    ASSERT_TRUE(test::waitUntil([&] { return page->state().imageProviderConnected; }));
    auto* section = page->findChild<DraftMediaSection*>();
    // isHidden() reports the hint's own setting and doesn't depend on whether its parents are
    // showing.
    EXPECT_TRUE(section->keyHint()->isHidden());
    // Another setting changes nothing; another image provider is asked about at once.
    workspace->set("tone", "Warm");
    // Compared straight after the change, with no wait. A check that started later would still be
    // caught by the full list below.
    EXPECT_EQ(asked, QList<ProviderKey>{ProviderKey::openai});
    workspace->set("imageProvider", "gemini");
    // The hook answers false for gemini, so the flag has to fall without the page being reopened.
    ASSERT_TRUE(test::waitUntil([&] { return !page->state().imageProviderConnected; }));
    // The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(asked, (QList<ProviderKey>{ProviderKey::openai, ProviderKey::gemini}));
    EXPECT_FALSE(section->keyHint()->isHidden());
}

TEST_F(DraftStudioWhole, FetchesTheReplyTargetThroughTheAppsReader)
{
    // This record is never stored, so the page opens on a reply that the workspace doesn't hold
    // yet.
    WorkspaceRecord reply = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    reply.fields = {{"platform", "x"}, {"format", "reply"}, {"title", "Reply"}};
    DraftStudioHooks withFetch = hooks();
    // Declared before the page because the hook writes to it by reference; locals are destroyed in
    // reverse order, so the page goes first.
    QStringList links;
    withFetch.fetchReply = [&links](QString link, CancellationToken) -> QCoro::Task<social::XPost> {
        links << link;
        co_return social::XPost{QStringLiteral("The original post."), QStringLiteral("harbourmaster"), link};
    };
    auto page = open(reply, withFetch);
    ASSERT_TRUE(test::typeInto(page->findChild<QLineEdit*>("draft.replyURL"), "https://x.com/harbourmaster/status/1"));
    ASSERT_TRUE(test::clickOn(page->findChild<QPushButton*>("draft.fetchReply")));
    ASSERT_TRUE(idle(*page));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    // The whole list is compared: the link arrives as it was typed, and one click fetches once.
    EXPECT_EQ(links, QStringList{"https://x.com/harbourmaster/status/1"});
    EXPECT_EQ(page->state().replyValue("text"), "The original post.");
    EXPECT_EQ(page->findChild<QPlainTextEdit*>("draft.replyText")->toPlainText(), "The original post.");
}

TEST_F(DraftStudioWhole, AnUncertainPostIsNeverMadeReadyFromTheStudio)
{
    // Stored with its status already in place, since the test is about a post that reached this
    // state before the page opened.
    const WorkspaceRecord out = put("draft", {{"platform", "x"}, {"format", "post"}, {"content", "Maybe out"}, {"title", "Maybe"},
                                              {"schedule", QJsonObject{{"status", "uncertain"}}}}, projectID);
    auto page = open(out, hooks());
    auto* actions = page->findChild<DraftPublishingActions*>();
    EXPECT_FALSE(actions->scheduleButton()->isVisibleTo(page.get()));
    // Edits still save, and keep the status the post has.
    page->state().setValue("title", "Maybe later");
    EXPECT_TRUE(page->saveDraft());
    EXPECT_EQ(stored(out.id()).scheduleStatus(), "uncertain");
    // Called directly because the button is hidden. The refusal has to sit in the page itself, not
    // just in what the foot shows.
    EXPECT_FALSE(page->readyToSchedule());
    EXPECT_EQ(stored(out.id()).scheduleStatus(), "uncertain");
    EXPECT_TRUE(scheduled.isEmpty());
}

// The content is one text, made of the caption, a blank line and the hashtags, while the editor
// shows the two parts in separate fields.
TEST_F(DraftStudioWhole, CaptionsKeepTheirHashtagsApart)
{
    auto page = open(add("draft", {{"title", "Robots"}, {"platform", "instagram"}, {"format", "image"}, {"content", ""}}), hooks());
    auto* caption = page->findChild<DraftPostText*>()->captionEditor();
    ASSERT_NE(caption, nullptr);
    // With an empty caption there is nothing to suggest hashtags from.
    EXPECT_FALSE(caption->suggestButton()->isEnabled());
    ASSERT_TRUE(test::typeInto(caption->captionField()->view()->editor(), "Robots and open source tools for the future of work"));
    // Typing the caption is enough to fill this field; the suggest button isn't pressed. "future
    // of work" gives #FutureOfWork, "Robots" gives #Robotics and "open source" gives #OpenSource,
    // and their order isn't the caption's.
    EXPECT_EQ(caption->hashtagsField()->text(), "#FutureOfWork #Robotics #OpenSource");
    EXPECT_EQ(page->state().value("content"),
              "Robots and open source tools for the future of work\n\n#FutureOfWork #Robotics #OpenSource");
    ASSERT_TRUE(test::clickOn(caption->hashtagsField()));
    ASSERT_TRUE(test::pressKey(caption->hashtagsField(), Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(test::typeText(caption->hashtagsField(), "#robots, not-a-tag"));
    // The field keeps what was typed, while the content takes in just the real tag: "#robots"
    // stays, and the comma and "not-a-tag" are left out. Writing the content back into the field
    // would wipe out half-typed text.
    EXPECT_EQ(caption->hashtagsField()->text(), "#robots, not-a-tag");
    EXPECT_EQ(page->state().value("content"), "Robots and open source tools for the future of work\n\n#robots");
    EXPECT_TRUE(page->state().isDirty());
}

TEST_F(DraftStudioWhole, TheArticlePickerLinksOpensAndCreatesAfterSaving)
{
    const WorkspaceRecord article = put("article", {{"title", "The long read"}, {"platform", "x"}, {"state", "draft"}, {"body", "Body"}}, projectID);
    // An article for another platform, there to show that the picker leaves it out: the post is on
    // X, so the menu offers "None" and the X article.
    put("article", {{"title", "On LinkedIn"}, {"platform", "linkedin"}, {"body", "Elsewhere"}}, projectID);
    const WorkspaceRecord draft = add("draft", {{"title", "Post"}, {"platform", "x"}, {"format", "post"}, {"content", "Words"}});
    DraftStudioHooks withArticles = hooks();
    // Each entry pairs the article with the post it was opened from. The list is declared before
    // the page because the hook appends to it by reference.
    QList<QPair<WorkspaceRecord, WorkspaceRecord>> opened;
    withArticles.openArticle = [&opened](const WorkspaceRecord& a, const WorkspaceRecord& post) { opened.append({a, post}); };
    auto page = open(draft, withArticles);
    auto* picker = page->findChild<DraftArticlePicker*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisibleTo(page.get()));
    QStringList offered;
    for (QAction* action : picker->menu()->choices()->actions())
        offered << action->text();
    EXPECT_EQ(offered, (QStringList{"None", "The long read"}));
    EXPECT_FALSE(picker->openButton()->isVisibleTo(page.get()));
    EXPECT_TRUE(picker->createButton()->isVisibleTo(page.get()));

    // Linking is an edit like any other; opening stores it first.
    ASSERT_TRUE(test::clickMenuItem(picker->menu(), "The long read"));
    EXPECT_EQ(page->state().value("xArticleID"), article.id());
    EXPECT_TRUE(page->state().isDirty());
    EXPECT_EQ(picker->menu()->value(), "The long read");
    ASSERT_TRUE(picker->openButton()->isVisibleTo(page.get()));
    ASSERT_TRUE(test::clickOn(picker->openButton()));
    // No save button was pressed, so a clean state and the stored link below show that opening did
    // the saving.
    EXPECT_FALSE(page->state().isDirty());
    EXPECT_EQ(stored(draft.id())["xArticleID"], article.id());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first.id(), article.id());

    // Unlinked again, "Create linked article" makes one for this post and opens it.
    ASSERT_TRUE(test::clickMenuItem(picker->menu(), "None"));
    ASSERT_TRUE(test::clickOn(picker->createButton()));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(opened.last().first.id(), article.id());
    // Creating also stores the link on the post, so the new article is attached without a separate
    // save.
    EXPECT_EQ(stored(draft.id())["xArticleID"], opened.last().first.id());

    // Only white space, or a reply: nothing to create from.
    page->state().setValue("xArticleID", "");
    page->state().setValue("content", "  \n ");
    EXPECT_FALSE(picker->createButton()->isVisibleTo(page.get()));
}

// Makes fifteen pictures, five drafts in three themes each. They are saved for a person to look at
// and aren't compared; the test itself checks for errors, the title's colour and that each file
// was written.
TEST_F(DraftStudioWhole, PicturesOfTheWholePageInEachThemeAndFormat)
{
    const QString out = test::outputFolder("editors");
    // The clip has to exist in the workspace's own folder before the record that names its path
    // and hash is stored.
    QDir(folder.path()).mkpath("videos");
    const QString clip = QDir(folder.path()).filePath("videos/clip.mp4");
    ASSERT_TRUE(test::writeTestVideo(clip));
    // This local hides the fixture's stored() for the rest of the test.
    const auto stored = test::storeAsAttached(clip, QDir(folder.path()).filePath("videos"));
    const WorkspaceRecord video = put("local-video", {{"name", "clip.mp4"}, {"path", stored.path}, {"hash", stored.hash}});
    const QString picture = writePng("harbour.png", QColor(0x2E, 0x6F, 0x8E));
    MediaFileChooser::setPicker([&](const std::optional<QString>&, const QStringList&) -> std::optional<QString> { return picture; });
    current = backEnd.model();
    const struct {
        const char* name;
        QJsonObject fields;
    } drafts[] = {
        {"post", {{"platform", "linkedin"}, {"format", "post"}, {"title", "Notes"}, {"content", "Three things I learned this week."}}},
        {"thread", {{"platform", "x"}, {"format", "thread"}, {"title", "Launch week"},
                    {"content", QStringList{"We shipped the thing.", "Here is why it matters."}.join(XThreadText::separator)}}},
        {"reply", {{"platform", "x"}, {"format", "reply"}, {"title", "Reply"}, {"content", "Agreed."},
                   {"replyTo", QJsonObject{{"url", "https://x.com/a/status/1"}, {"text", "Hot take."}}}}},
        {"image", {{"platform", "instagram"}, {"format", "image"}, {"title", "Harbour"},
                   {"content", "Robots and open source tools for the future of work\n\n#FutureOfWork #Robotics"}}},
        {"video", {{"platform", "tiktok"}, {"format", "video"}, {"title", "Harbour walk"}, {"content", "A walk by the water."},
                   {"video", QJsonObject{{"id", video.id()}, {"name", "Harbour walk.mp4"}, {"size", 1000}, {"duration", 2},
                                         {"width", 480}, {"height", 360}}}}},
    };
    for (const auto& draft : drafts) {
        auto page = open(add("draft", draft.fields), hooks());
        // The image draft starts without a picture, so one is attached through the picker. The
        // video draft needs no such step, as its fields already name the stored clip.
        if (draft.fields["format"] == "image")
            page->findChild<DraftImageActions*>()->attachImage();
        EXPECT_FALSE(workspace->error()) << draft.name;
        for (StudioTheme theme : {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light}) {
            studioAppearance(page.get(), StudioPalette{theme});
            // Lets the events queued by the theme change run before the colour is read and the
            // page is grabbed.
            QCoreApplication::processEvents();
            // The title is written in the theme's ink, readable on the dark theme too.
            EXPECT_EQ(page->findChild<DraftTitleField*>()->field()->palette().color(QPalette::Text), StudioPalette{theme}.ink());
            EXPECT_TRUE(page->grab().save(out + QStringLiteral("/studio-whole-%1-%2.png").arg(QLatin1String(draft.name), rawValue(theme))));
        }
    }
}
