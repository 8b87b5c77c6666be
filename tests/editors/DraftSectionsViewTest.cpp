// The draft studio's section widgets driven offscreen against a real workspace and a lambda back
// end: drafting and rewriting from their buttons, attaching, previewing and removing media, image
// generation from its panel, the foot buttons of an uncertain draft, and pictures of each section
// in every theme under test-output/editors/.

#include "TestVideo.h"
#include "design/controls/ActionRow.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "editors/DraftStudioState.h"
#include "editors/ui/DraftGenerationControls.h"
#include "editors/ui/DraftImageActions.h"
#include "editors/ui/DraftImagePanel.h"
#include "editors/ui/DraftMediaRow.h"
#include "editors/ui/DraftMediaSection.h"
#include "editors/ui/DraftMediaSheet.h"
#include "editors/ui/DraftMediaThumbnail.h"
#include "editors/ui/DraftPublishingActions.h"
#include "editors/ui/DraftPublishingLinkedInRow.h"
#include "editors/ui/DraftRewriteControls.h"
#include "editors/ui/MediaFileChooser.h"
#include "views/MediaPlayerView.h"
#include "support/MenuClicks.h"
#include "support/WorkspaceFixture.h"
#include "support/RecordingWritingModel.h"

#include <QApplication>
#include <QClipboard>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QLocale>
#include <QFileInfo>
#include <QTest>
#include <QVBoxLayout>

using namespace quillmere;
using namespace quillmere::editors;

namespace {

// Light stands last, so it is the theme left on the window after picturesInEachTheme().
constexpr StudioTheme themes[] = {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light};

// Compares the whole text, ellipsis included, and looks only at the menu's own actions, not into
// submenus. Returns null when nothing matches, so a caller can check for presence and absence
// alike.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A test builds its own DraftStudioState on the fixture's workspace, passes it to show(), then
// drives the returned section and checks the state, the workspace and the widgets together.
class DraftSectionsView : public test::WorkspaceFixture {
protected:
    void TearDown() override
    {
        // The picker is shared by the whole process, and the lambdas the tests install capture
        // their locals by reference. Left in place, one would outlive its test and be called with
        // dangling references.
        MediaFileChooser::setPicker({});
        // The widgets go before the base fixture takes down its own parts, so no section is still
        // alive when that happens.
        host.reset();
        test::WorkspaceFixture::TearDown();
    }

    // Puts a section in a window of the size a studio column gives it.
    template <typename Section>
    Section* show(DraftStudioState& state, StudioTheme theme = StudioTheme::paper)
    {
        // A second call destroys the previous window and the section in it, so a pointer returned
        // by an earlier show() must not be used after this line.
        host = std::make_unique<QWidget>();
        host->resize(640, 520);
        auto* layout = new QVBoxLayout(host.get());
        // The host owns the section through Qt's parent link; the caller gets a plain pointer that
        // it must not delete.
        auto* section = new Section(state, host.get());
        layout->addWidget(section);
        // The stretch takes the spare height, so the section keeps its natural height at the top
        // and is not pulled out to fill the window.
        layout->addStretch();
        studioAppearance(host.get(), StudioPalette{theme});
        host->show();
        // Clicks, focus and visibility checks need a window that is really on screen. EXPECT is
        // used because a function that returns a value cannot use the ASSERT macros, which return
        // nothing.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return section;
    }
    void picture(const QString& name, const QString& area = "editors")
    {
        // Handles pending layout and paint events first, so that the picture shows the result of
        // the step just made.
        QApplication::processEvents();
        EXPECT_TRUE(host->grab().save(QDir(test::outputFolder(area)).filePath(name + ".png")));
    }
    void picturesInEachTheme(const QString& name, const QString& area = "editors")
    {
        // Writes one file per theme, so one call leaves three pictures, each with the theme's raw
        // value after the name. Only the palette is set again: the section keeps its content and
        // its state between pictures.
        for (StudioTheme theme : themes) {
            studioAppearance(host.get(), StudioPalette{theme});
            picture(name + "-" + rawValue(theme), area);
        }
    }
    // Returns false if the wait runs out. It is also true when no generation ever began, so the
    // tests check the outcome as well as calling this.
    bool idle(const DraftStudioState& state) { return test::waitUntil([&] { return !state.isGenerating(); }); }

    WritingModel model()
    {
        // Starts from the recording back end, so text requests get what a test gave to answer().
        // Only the prompt and image calls are replaced, and these succeed without any prepared
        // answer.
        WritingModel model = backEnd.model();
        model.prompt = [](QJsonObject, CancellationToken) -> QCoro::Task<QString> { co_return QStringLiteral("A quiet harbour"); };
        model.image = [](QString, CancellationToken) -> QCoro::Task<GeneratedImage> {
            // A real PNG encoded in memory, not placeholder bytes: the image panel test waits for
            // a thumbnail that can only appear if the bytes decode.
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(QColor(0x2E, 0x6F, 0x8E));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            // The buffer must be open for writing before the save. It writes straight into bytes,
            // which are therefore complete when the result is returned.
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            co_return GeneratedImage{bytes, QStringLiteral("png")};
        };
        return model;
    }
    // Writes one flat colour to the media folder. The suffix of the name picks the file format;
    // PNG loses nothing, which is why tests can compare a pixel with the exact colour passed in
    // here.
    QString writePng(const QString& name, const QColor& colour)
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = media.file(name);
        image.save(path);
        return path;
    }
    // A stored local video and its file in the workspace's videos folder.
    QJsonObject storedVideo()
    {
        // Creates the folder first, since writing a file does not make the directories above it.
        QDir(folder.path()).mkpath("videos");
        const QString path = QDir(folder.path()).filePath("videos/clip.mp4");
        EXPECT_TRUE(test::writeTestVideo(path));
        const auto stored = test::storeAsAttached(path, QDir(folder.path()).filePath("videos"));
        // Keeps the path that storing returned, not the one first written, so that a test which
        // deletes the file removes the one the record points to.
        storedVideoPath = stored.path;
        const WorkspaceRecord record = put("local-video", {{"name", "clip.mp4"}, {"path", stored.path}, {"hash", stored.hash}});
        // This is the value for a draft's "video" field. It finds the file only through the
        // record's id; its name and size are its own and differ from the record's "clip.mp4" and
        // from the real file.
        return {{"id", record.id()}, {"name", "Harbour walk.mp4"}, {"size", 1000}, {"duration", 2}, {"width", 480}, {"height", 360}};
    }

    QString storedVideoPath; // the file storedVideo() wrote
    std::unique_ptr<QWidget> host;
    test::RecordingWritingModel backEnd;
    // Stands for the writer's own folder: files to be picked are made here and saved copies are
    // written here, apart from the workspace's folder.
    test::TempFolder media;
};

} // namespace

TEST_F(DraftSectionsView, GenerationControlsDraftFromTheBrief)
{
    workspace->set("writingConnection", "api");
    workspace->set("provider", "openai");
    add("source", {{"title", "Harbour report"}, {"url", "https://example.com/report"}});
    DraftStudioState state(*workspace, add("draft", {{"title", "Draft"}, {"platform", "linkedin"}, {"format", "post"}, {"tone", "Brisk"}}));
    auto* controls = show<DraftGenerationControls>(state);
    controls->setModel([this] { return ModelChoice(model()); });
    EXPECT_EQ(controls->generateButton()->text(), "Generate with OpenAI");
    EXPECT_EQ(controls->briefCaption()->text(), "Writing brief");
    // isVisibleTo() asks whether the widget would show if the given ancestor did, so it tests the
    // section's own choices and not the state of the window.
    EXPECT_TRUE(controls->briefCaption()->isVisibleTo(controls));
    // A title, a tone and a source in the project are not enough: with an empty brief the button
    // stays off.
    EXPECT_FALSE(controls->generateButton()->isEnabled());
    EXPECT_EQ(controls->voicePicker()->options().size(), 9);
    // isHidden() reads only the menu's own flag. The options around it have not been opened yet,
    // so a check of real visibility would say something about them and not about the menu.
    EXPECT_FALSE(controls->referencesMenu()->isHidden());

    // The state and the button are checked straight after this with no wait, so an edit has to
    // reach both within the call itself.
    controls->briefField()->setPlainText("The harbour reopens");
    EXPECT_EQ(state.value("brief"), "The harbour reopens");
    EXPECT_TRUE(controls->generateButton()->isEnabled());
    ASSERT_TRUE(test::clickOn(controls->optionsToggle()));
    picturesInEachTheme("generation-controls");

    // The answer has to be in place before the click, because the click starts the request.
    backEnd.answer({{"content", "The harbour reopens on Monday."}});
    ASSERT_TRUE(test::clickOn(controls->generateButton()));
    ASSERT_TRUE(idle(state));
    // The text after << is evaluated only when the check fails, which is just when error() holds a
    // value to read.
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    EXPECT_EQ(state.value("content"), "The harbour reopens on Monday.");
    // Drafting fills the content and leaves the brief as typed, so the writer can generate again
    // from it.
    EXPECT_EQ(controls->briefField()->toPlainText(), "The harbour reopens");

    // A reply shows its direction field in place of the brief.
    WorkspaceRecord reply = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    // This record is never saved: the state works on a draft that so far exists only in memory.
    // The reply carries the text it answers, so it can be generated without a brief.
    reply.fields = {{"platform", "x"}, {"format", "reply"}, {"replyTo", QJsonObject{{"text", "Original"}}}};
    DraftStudioState replyState(*workspace, reply);
    // This replaces the window, so the earlier controls are gone from here on.
    auto* replyControls = show<DraftGenerationControls>(replyState);
    EXPECT_FALSE(replyControls->briefField()->isVisibleTo(replyControls));
    EXPECT_FALSE(replyControls->briefCaption()->isVisibleTo(replyControls));
    EXPECT_TRUE(replyControls->generateButton()->isEnabled());
}

TEST_F(DraftSectionsView, ReferencesMenuFollowsTheSourcesAlone)
{
    const WorkspaceRecord source = add("source", {{"title", "Harbour report"}, {"url", "https://example.com/report"}});
    DraftStudioState state(*workspace, add("draft", {{"title", "Draft"}, {"platform", "linkedin"}, {"format", "post"}}));
    auto* controls = show<DraftGenerationControls>(state);
    auto titles = [&] {
        QStringList shown;
        for (QAction* item : controls->referencesMenu()->choices()->actions())
            shown << item->text();
        return shown;
    };
    EXPECT_TRUE(titles().contains("Harbour report"));
    // Keeps the action pointers, not their titles. A menu rebuilt with the same titles would have
    // new actions and fail the comparison after the save.
    const QList<QAction*> before = controls->referencesMenu()->choices()->actions();

    // A save of the draft touches no source: the menu keeps its items.
    state.setValue("content", "Words");
    state.save(false);
    EXPECT_EQ(controls->referencesMenu()->choices()->actions(), before);

    // A renamed source and a new one show.
    WorkspaceRecord renamed = stored(source.id());
    // The change goes through the workspace and not through the draft's state, so the menu has to
    // follow the workspace itself.
    renamed.setText("title", "Harbour report, revised");
    workspace->save(renamed);
    add("source", {{"title", "Pier notes"}, {"url", "https://example.com/pier"}});
    // The rename swaps one title for another and the pier notes add one, hence one more item. Only
    // the size of the old list is read here, as its actions may have been replaced.
    EXPECT_EQ(titles().size(), before.size() + 1);
    EXPECT_FALSE(titles().contains("Harbour report"));
    EXPECT_TRUE(titles().contains("Harbour report, revised"));
    EXPECT_TRUE(titles().contains("Pier notes"));
}

// On a workspace whose records stay on disk, the menu offers the project's sources by title,
// newest first (none in the Trash, none of another project), from their summaries, and the one
// clicked is chosen; nothing reads every record.
TEST_F(DraftSectionsView, OnAWorkspaceLeftOnDiskTheReferencesOfferTheProjectsSourcesWithoutReadingEveryRecord)
{
    // The sources are added oldest first, so the expected list further down is in the reverse
    // order.
    const WorkspaceRecord survey = add("source", {{"title", "Old survey"}, {"url", "https://example.com/survey"}});
    // Stored without a title, this source is offered as "Untitled" and still keeps its place by
    // age.
    put("source", {{"text", "A source stored without a title"}}, projectID);
    WorkspaceRecord binned = add("source", {{"title", "Binned"}, {"url", "https://example.com/binned"}});
    workspace->trashLibraryItem(binned);
    const QString other = add("project", {{"name", "Other"}}).id();
    put("source", {{"title", "Elsewhere"}, {"url", "https://example.com/far"}}, other);
    add("source", {{"title", "Field notes"}, {"url", "https://example.com/notes"}});
    const WorkspaceRecord post = add("draft", {{"title", "Draft"}, {"platform", "linkedin"}, {"format", "post"}});
    // The sources were written through the first workspace; this one opens the same folder and
    // leaves the records on disk. The state has to be built after this line, since the assignment
    // destroys the workspace it would otherwise refer to.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    workspace->selectProject(projectID);

    // The draft is taken with listedRecord(), which keeps the check at the end meaningful: a
    // lookup that loaded every record would already have spoilt it.
    DraftStudioState state(*workspace, *workspace->listedRecord(post.id()));
    auto* controls = show<DraftGenerationControls>(state);
    QStringList offered;
    for (const QAction* item : controls->referencesMenu()->choices()->actions())
        offered << item->text();
    // The last is the one a new workspace starts with.
    EXPECT_EQ(offered, (QStringList{"Field notes", "Untitled", "Old survey", "Show the unfinished thing"}));
    // The menu stands among the generation options, shown once the writer opens them.
    ASSERT_TRUE(test::clickOn(controls->optionsToggle()));
    ASSERT_TRUE(test::clickMenuItem(controls->referencesMenu(), QStringLiteral("Old survey")));
    EXPECT_EQ(state.selectedSources, (QSet<QString>{survey.id()}));
    // Checked last, so that it covers building the menu, opening the options and choosing a
    // source.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(DraftSectionsView, RewriteControlsRewriteAndRestore)
{
    DraftStudioState state(*workspace, add("draft", {{"title", "Draft"}, {"platform", "x"}, {"format", "post"}, {"content", "Old words"}}));
    auto* controls = show<DraftRewriteControls>(state);
    controls->setModel([this] { return ModelChoice(model()); });
    // With no notes there is nothing to ask for, and with no rewrite made yet there is nothing to
    // restore.
    EXPECT_FALSE(controls->rewriteButton()->isEnabled());
    EXPECT_FALSE(controls->restoreButton()->isVisibleTo(controls));
    // 4001 characters are too many, so the button stays off although the field is not empty. The
    // short note that follows shows that length is the reason; the exact limit is not tested here.
    controls->notesField()->setPlainText(QString(4001, 'n'));
    EXPECT_FALSE(controls->rewriteButton()->isEnabled());
    controls->notesField()->setPlainText("Say it plainly");
    EXPECT_TRUE(controls->rewriteButton()->isEnabled());

    // The two parts of the answer go to different places: "text" replaces the draft's content and
    // "reply" appears beside the notes.
    backEnd.answer({{"text", "New words"}, {"reply", "Plainer now."}});
    ASSERT_TRUE(test::clickOn(controls->rewriteButton()));
    ASSERT_TRUE(idle(state));
    EXPECT_EQ(state.value("content"), "New words");
    // The notes are cleared once they have been acted on, so the next request starts empty.
    EXPECT_EQ(controls->notesField()->toPlainText(), "");
    EXPECT_EQ(controls->notesReply()->text(), "Plainer now.");
    ASSERT_TRUE(controls->restoreButton()->isVisibleTo(controls));
    picturesInEachTheme("rewrite-controls");

    // Restoring needs no answer from the model and no wait: the old words are back when the click
    // returns.
    ASSERT_TRUE(test::clickOn(controls->restoreButton()));
    EXPECT_EQ(state.value("content"), "Old words");
}

TEST_F(DraftSectionsView, MediaSectionAttachesPreviewsAndRemovesAnImage)
{
    DraftStudioState state(*workspace, add("draft", {{"title", "Draft"}, {"platform", "x"}, {"format", "post"}, {"content", "Harbour"}}));
    auto* section = show<DraftMediaSection>(state);
    EXPECT_EQ(section->kindPicker()->selection(), QString());
    EXPECT_FALSE(section->imageRow());

    // Choosing a kind only opens its slot and actions. Nothing is attached and the draft is
    // unchanged.
    section->chooseKind(DraftMediaKind::image);
    ASSERT_TRUE(section->imageActions()->isVisibleTo(section));
    const QString picked = writePng("harbour.png", QColor(0xD9, 0x8C, 0x3F));
    std::optional<QString> startedIn;
    // Takes the place of the system's file dialog, which a test could not answer, and checks that
    // WebP is among the patterns offered.
    MediaFileChooser::setPicker([&](const std::optional<QString>& start, const QStringList& patterns) -> std::optional<QString> {
        startedIn = start;
        EXPECT_TRUE(patterns.contains("*.webp"));
        return picked;
    });
    // An image is attached within the click, so the checks that follow need no wait. Attaching a
    // video takes time and has to be waited for.
    ASSERT_TRUE(test::clickOn(section->imageActions()->attachButton()));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    // The folder of the picked file is remembered in the workspace's settings.
    EXPECT_EQ(workspace->settings().value("lastMediaDirectory"), media.path());
    // The format began as "post". Attaching the image moves it to "image", and for that reason the
    // row carries no warning below.
    EXPECT_EQ(state.value("format"), "image");
    EXPECT_TRUE(state.isDirty());
    ASSERT_TRUE(section->imageRow());
    EXPECT_EQ(section->imageActions()->attachButton()->text(), "Replace image…");
    ASSERT_TRUE(section->imageRow()->thumbnail());
    // The thumbnail is loaded after the row appears, so it is empty at first. The pixel can be
    // read only once it is there.
    ASSERT_TRUE(test::waitUntil([&] { return !section->imageRow()->thumbnail()->thumbnail().isNull(); }));
    EXPECT_EQ(section->imageRow()->thumbnail()->thumbnail().pixelColor(4, 4), QColor(0xD9, 0x8C, 0x3F));
    EXPECT_FALSE(section->imageRow()->statusLabel()); // the image format publishes it
    picturesInEachTheme("media-image");

    // The thumbnail opens the preview sheet; Escape closes it and clears the preview.
    ASSERT_TRUE(test::clickOn(section->imageRow()->thumbnail()));
    ASSERT_TRUE(state.mediaPreview);
    EXPECT_EQ(state.mediaPreview->title, "Image");
    // The sheet is looked up from the window, so it must stay a descendant of the host to be
    // found.
    auto* sheet = host->findChild<DraftMediaSheet*>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->isVisible(); }));
    EXPECT_EQ(sheet->media()->shows(), library::MediaPlayerView::Shows::image);
    ASSERT_TRUE(test::pressKey(sheet, Qt::Key_Escape));
    EXPECT_TRUE(test::waitUntil([&] { return !state.mediaPreview; }));

    // Copy puts the picture on the clipboard; Save writes a copy under the draft's title.
    ASSERT_TRUE(test::clickMenuItem(section->imageRow()->moreButton(), "Copy image"));
    EXPECT_EQ(QGuiApplication::clipboard()->image().pixelColor(4, 4), QColor(0xD9, 0x8C, 0x3F));
    QString suggested;
    // Stands in for the save dialog and records the name it is offered: the draft's title "Draft"
    // with the picture's own suffix gives "Draft.png".
    section->setSaveLocation([&](const QString& name) -> std::optional<QString> {
        suggested = name;
        return media.file("saved.png");
    });
    ASSERT_TRUE(test::clickMenuItem(section->imageRow()->moreButton(), "Save image…"));
    EXPECT_EQ(suggested, "Draft.png");
    EXPECT_EQ(QImage(media.file("saved.png")).pixelColor(4, 4), QColor(0xD9, 0x8C, 0x3F));

    ASSERT_TRUE(test::clickMenuItem(section->imageRow()->moreButton(), "Remove image"));
    EXPECT_TRUE(state.attachedKinds().isEmpty());
    EXPECT_FALSE(section->imageRow());
    // Removing the image leaves the picker on its slot, so another can be attached at once.
    EXPECT_EQ(section->kindPicker()->selection(), "image");

    // The picker and the image actions sit side by side while they fit, stacked in a narrow column.
    auto* pickerRow = section->findChild<ActionRow*>("media.pickerRow");
    ASSERT_TRUE(pickerRow);
    EXPECT_TRUE(pickerRow->isRow());
    // The row changes its direction when the layout runs, not inside resize(), hence the wait.
    // Widening the window again shows that the change works both ways.
    host->resize(260, 520);
    EXPECT_TRUE(test::waitUntil([&] { return !pickerRow->isRow(); }));
    host->resize(640, 520);
    EXPECT_TRUE(test::waitUntil([&] { return pickerRow->isRow(); }));

    // A refused file leaves the draft alone and says why.
    const QString text = media.file("notes.txt");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(text).open(QIODevice::WriteOnly);
    // The lambda ignores the patterns, as a dialog would not, so the refusal has to come from the
    // attaching code and not from a file filter.
    MediaFileChooser::setPicker([&](const std::optional<QString>&, const QStringList&) -> std::optional<QString> { return text; });
    section->imageActions()->attachImage();
    EXPECT_TRUE(workspace->error());
    EXPECT_TRUE(state.attachedKinds().isEmpty());
}

// A file the post format will not publish says so on its row, where the writer reads it, not only
// in a tip that the keyboard never reaches.
TEST_F(DraftSectionsView, APreviewOnlyFileSaysWhyOnItsRow)
{
    // The row is built from its inputs alone, with no state or workspace. The path leads nowhere
    // on purpose: the message follows the previewOnly flag and needs no file to read.
    DraftMediaRow row({.title = QStringLiteral("harbour.jpg"), .kind = DraftMediaKind::image,
                       .path = QStringLiteral("/nonexistent/harbour.jpg"), .previewOnly = true});
    row.resize(420, row.sizeHint().height());
    row.show();
    // A row with nothing to report has no status label at all, so the pointer is checked before it
    // is used.
    ASSERT_NE(row.statusLabel(), nullptr);
    EXPECT_TRUE(row.statusLabel()->isVisible());
    EXPECT_EQ(row.statusLabel()->text(), QStringLiteral("Preview only. The selected post format won’t publish this image."));
}

TEST_F(DraftSectionsView, MediaSectionShowsAVideoWithItsFrameCoverAndTikTokField)
{
    WorkspaceRecord record = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    // storedVideo() writes the file and its record here, before the section is built and looks for
    // them.
    record.fields = {{"platform", "tiktok"}, {"format", "video"}, {"content", "Walk"}, {"video", storedVideo()}};
    DraftStudioState state(*workspace, record);
    auto* section = show<DraftMediaSection>(state);
    ASSERT_TRUE(section->videoRow());
    // No status line: the file is present and the format is one that publishes a video.
    EXPECT_FALSE(section->videoRow()->statusLabel());
    ASSERT_TRUE(section->videoRow()->thumbnail());
    ASSERT_TRUE(test::waitUntil([&] { return !section->videoRow()->thumbnail()->thumbnail().isNull(); }));
    // A threshold and not an exact colour, because video encoding does not keep pixel values
    // exactly.
    EXPECT_GT(section->videoRow()->thumbnail()->thumbnail().pixelColor(10, 10).blue(), 180); // the frame at 0.4 s
    EXPECT_TRUE(section->coverFrameRow()->isVisibleTo(section));
    EXPECT_TRUE(actionNamed(section->videoRow()->actions(), "Choose preview thumbnail…"));
    picturesInEachTheme("media-video");

    ASSERT_TRUE(test::typeInto(section->coverFrameField(), "1.5"));
    EXPECT_EQ(state.value("tiktokCoverTime"), "1.5");
    const QString cover = writePng("cover.png", QColor(0x40, 0xA0, 0x60));
    MediaFileChooser::setPicker([&](const std::optional<QString>&, const QStringList&) -> std::optional<QString> { return cover; });
    ASSERT_TRUE(test::clickMenuItem(section->videoRow()->moreButton(), "Choose preview thumbnail…"));
    EXPECT_TRUE(state.draft().fields.value("videoThumbnail").isObject());
    // Choosing a cover can rebuild the row, so each try fetches the row and its thumbnail afresh
    // and allows for the thumbnail being absent. A pointer kept from before the click could
    // dangle.
    ASSERT_TRUE(test::waitUntil([&] {
        return section->videoRow()->thumbnail() && section->videoRow()->thumbnail()->thumbnail().pixelColor(4, 4) == QColor(0x40, 0xA0, 0x60);
    }));
    ASSERT_TRUE(actionNamed(section->videoRow()->actions(), "Use video frame"));
    // Back to the frame from the row's own menu, which goes with the row it rebuilds; and the cover again.
    ASSERT_TRUE(test::clickMenuItem(section->videoRow()->moreButton(), "Use video frame"));
    EXPECT_FALSE(state.draft().fields.contains("videoThumbnail"));
    ASSERT_TRUE(actionNamed(section->videoRow()->actions(), "Choose preview thumbnail…"));
    // The picker set above is still installed, so the same cover is chosen again.
    ASSERT_TRUE(test::clickMenuItem(section->videoRow()->moreButton(), "Choose preview thumbnail…"));
    EXPECT_TRUE(state.draft().fields.value("videoThumbnail").isObject());

    // Picking the image slot shows the replacement notice; the video stays.
    section->chooseKind(DraftMediaKind::image);
    EXPECT_EQ(section->replacementNoticeLabel()->text(), "Adding an image replaces the attached video.");
    EXPECT_TRUE(section->videoRow());

    // The image slot was chosen just before, so the video slot is chosen again before its row is
    // used.
    section->chooseKind(DraftMediaKind::video);
    ASSERT_TRUE(test::clickMenuItem(section->videoRow()->moreButton(), "Remove video"));
    // The cover and the cover time belong to the video and leave with it; otherwise they would be
    // applied to the next one attached.
    EXPECT_FALSE(state.draft().fields.contains("videoThumbnail"));
    EXPECT_FALSE(state.draft().fields.contains("tiktokCoverTime"));
    EXPECT_EQ(section->videoButton()->text(), "Attach video…");
}

TEST_F(DraftSectionsView, AVideoIsCopiedInWithProgressCanBeCancelledAndShowsItsDetails)
{
    // The draft starts in the "image" format, so that attaching a video further down can be seen
    // to change it to "post".
    DraftStudioState state(*workspace, add("draft", {{"title", "Draft"}, {"platform", "x"}, {"format", "image"}, {"content", "Harbour"}}));
    auto* section = show<DraftMediaSection>(state);
    section->chooseKind(DraftMediaKind::video);
    const QString videos = QDir(folder.path()).filePath("videos");
    // Hidden files are listed too, so a half-written copy under a hidden name would also be
    // noticed.
    const auto storedFiles = [&] { return QDir(videos).entryList(QDir::Files | QDir::Hidden | QDir::System); };

    // A large file: a real video followed by zeros, so the copy is still running when Cancel is pressed.
    const QString large = media.file("Harbour walk.mp4");
    ASSERT_TRUE(test::writeTestVideo(large));
    // 400 << 20 is 419,430,400 bytes. The file keeps its real video at the start and is only
    // lengthened.
    ASSERT_TRUE(QFile(large).resize(qint64(400) << 20));
    QStringList offered;
    MediaFileChooser::setPicker([&](const std::optional<QString>&, const QStringList& patterns) -> std::optional<QString> {
        offered = patterns;
        return large;
    });
    ASSERT_TRUE(test::tabTo(section->videoButton()));
    ASSERT_TRUE(test::pressKey(section->videoButton(), Qt::Key_Space));
    EXPECT_EQ(offered, QStringList{"*.mp4"});
    // The key press returns while the copy is still running. Keep the steps from here to Cancel
    // few, since the copy could finish before the button is pressed.
    ASSERT_TRUE(section->isAttaching());
    EXPECT_TRUE(section->attachRow()->isVisibleTo(section));
    EXPECT_FALSE(section->videoButton()->isEnabled());
    // The attach button is now disabled and cannot keep the focus. It moves to Cancel, so that a
    // writer on the keyboard can stop the copy with the next key.
    EXPECT_TRUE(section->cancelAttachButton()->hasFocus());
    picture("video-attaching", "media");
    ASSERT_TRUE(test::pressKey(section->cancelAttachButton(), Qt::Key_Space));
    // Cancelling is a request: the copy ends a little later, and the wait has its own longer limit
    // for that.
    ASSERT_TRUE(test::waitUntil([&] { return !section->isAttaching(); }, 20000));
    // A cancelled copy is not a failure, so no error is set, and neither the draft nor the folder
    // keeps anything of it.
    EXPECT_FALSE(workspace->error());
    EXPECT_TRUE(state.attachedKinds().isEmpty());
    EXPECT_FALSE(section->attachRow()->isVisibleTo(section));
    EXPECT_TRUE(storedFiles().isEmpty()) << storedFiles().join(", ").toStdString();

    // A small one goes in: the row shows its name, size, length and frame size.
    const QString small = media.file("Quay.mp4");
    ASSERT_TRUE(test::writeTestVideo(small));
    MediaFileChooser::setPicker([&](const std::optional<QString>&, const QStringList&) -> std::optional<QString> { return small; });
    ASSERT_TRUE(test::pressKey(section->videoButton(), Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return !section->isAttaching(); }));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    EXPECT_EQ(section->attachProgress()->value(), 100);
    ASSERT_TRUE(section->videoRow());
    EXPECT_EQ(section->videoRow()->inputs().title, "Quay.mp4");
    ASSERT_TRUE(section->videoRow()->detailsLabel());
    // Worked out from the file itself, so the check holds whatever size the encoder produces. SI
    // units count 1,000 bytes to the kilobyte, with one decimal here, and the C locale keeps the
    // separator fixed.
    const QString size = QLocale::c().formattedDataSize(QFileInfo(small).size(), 1, QLocale::DataSizeSIFormat);
    EXPECT_EQ(section->videoRow()->detailsLabel()->text(), size + " · 0:02 · 480 × 360");
    EXPECT_EQ(state.value("format"), "post");
    EXPECT_TRUE(state.isDirty());
    EXPECT_EQ(section->videoButton()->text(), "Replace video…");
    // Exactly one file: the finished copy, with no partial file left beside it.
    EXPECT_EQ(storedFiles().size(), 1);
    picturesInEachTheme("video-attached", "media");

    // Removing takes it off the draft; the stored copy stays for its record.
    ASSERT_TRUE(test::clickMenuItem(section->videoRow()->moreButton(), "Remove video"));
    EXPECT_TRUE(state.attachedKinds().isEmpty());
    EXPECT_EQ(section->videoButton()->text(), "Attach video…");
    EXPECT_EQ(storedFiles().size(), 1);

    // A refused file says why and attaches nothing.
    const QString tiny = media.file("tiny.mp4");
    // Both sides are under the limit of 360 given in the message: 320 wide and 240 high.
    ASSERT_TRUE(test::writeTestVideo(tiny, {.width = 320, .height = 240}));
    MediaFileChooser::setPicker([&](const std::optional<QString>&, const QStringList&) -> std::optional<QString> { return tiny; });
    ASSERT_TRUE(test::tabTo(section->videoButton()));
    ASSERT_TRUE(test::pressKey(section->videoButton(), Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return !section->isAttaching(); }));
    EXPECT_EQ(workspace->error(), "Video width and height must each be between 360 and 4,096 pixels.");
    EXPECT_TRUE(state.attachedKinds().isEmpty());
}

TEST_F(DraftSectionsView, AVideoWhoseFileWentShowsAsUnavailable)
{
    QJsonObject video = storedVideo();
    // Only the file goes. The record and the draft's field still describe the video, and that is
    // the case under test.
    QFile::remove(storedVideoPath);
    WorkspaceRecord record = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    // The draft carries both a video and an image, so the section shows a notice and no video row
    // until a kind is chosen. Only then is there something for the keep button to name.
    record.fields = {{"platform", "x"}, {"format", "post"}, {"video", video}, {"image", QJsonObject{{"file", "gone.png"}}}};
    DraftStudioState state(*workspace, record);
    auto* section = show<DraftMediaSection>(state);
    EXPECT_TRUE(section->twoAttachmentsNotice()->isVisibleTo(section));
    EXPECT_FALSE(section->videoRow());
    EXPECT_FALSE(section->keepButton()->isVisibleTo(section));
    section->chooseKind(DraftMediaKind::video);
    ASSERT_TRUE(section->videoRow());
    EXPECT_FALSE(section->videoRow()->thumbnail());
    EXPECT_EQ(section->videoRow()->statusLabel()->text(), "File unavailable");
    EXPECT_EQ(section->videoRow()->actions()->actions().size(), 1); // X takes no cover: remove only
    EXPECT_EQ(section->keepButton()->text(), "Keep video");
    picturesInEachTheme("media-two-attachments");
    // Keeping one attachment removes the other, which settles the draft on a single kind.
    ASSERT_TRUE(test::clickOn(section->keepButton()));
    EXPECT_EQ(state.attachedKinds(), QList<DraftMediaKind>{DraftMediaKind::video});
}

TEST_F(DraftSectionsView, ImagePanelGeneratesAPictureIntoTheDraft)
{
    workspace->set("writingConnection", "api");
    DraftStudioState state(*workspace, add("draft", {{"title", "Draft"}, {"platform", "reddit"}, {"format", "post"}, {"content", "Harbour at night"}}));
    // Both are plain members of the state, set before the section is built to read them. The first
    // stands for a connected image provider, so no hint about a key appears; the second opens the
    // image slot without a click.
    state.imageProviderConnected = true;
    state.mediaChoice = DraftMediaKind::image;
    auto* section = show<DraftMediaSection>(state);
    // The model has to be set before the panel opens, because opening it already asks for a
    // prompt.
    section->setModel([this] { return ModelChoice(model()); });
    ASSERT_TRUE(test::clickOn(section->imageActions()->generateButton()));
    ASSERT_TRUE(section->imageBlock()->isVisibleTo(section));
    EXPECT_FALSE(section->keyHint()->isVisibleTo(section));
    // Showing the panel writes the missing prompt by itself.
    ASSERT_TRUE(idle(state));
    EXPECT_EQ(section->imagePanel()->promptField()->toPlainText(), "A quiet harbour");
    EXPECT_TRUE(section->imagePanel()->regenerateButton()->isVisibleTo(section));
    picturesInEachTheme("image-generation");

    // This sends the second request, now for the picture itself, which model() answers with its
    // small PNG.
    ASSERT_TRUE(test::clickOn(section->imagePanel()->generateButton()));
    ASSERT_TRUE(idle(state));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    // A generated picture changes the format from "post" to "image", just as an attached file
    // does.
    EXPECT_EQ(state.value("format"), "image");
    ASSERT_TRUE(section->imageRow());
    EXPECT_TRUE(test::waitUntil([&] { return !section->imageRow()->thumbnail()->thumbnail().isNull(); }));

    // Changing the media type closes the panel.
    section->chooseKind(DraftMediaKind::video);
    EXPECT_FALSE(state.showsImageGeneration);
    EXPECT_FALSE(section->imageBlock()->isVisibleTo(section));
}

TEST_F(DraftSectionsView, AnUncertainDraftOffersNoScheduleAndNoPostNow)
{
    WorkspaceRecord record = add("draft", {{"title", "Draft"}, {"platform", "x"}, {"format", "post"}, {"content", "Sent?"}});
    DraftStudioState state(*workspace, record);
    auto* actions = show<DraftPublishingActions>(state);
    EXPECT_TRUE(actions->scheduleButton()->isVisibleTo(actions));
    EXPECT_EQ(actions->scheduleButton()->text(), "Ready to schedule");
    EXPECT_TRUE(actions->postNowButton()->isEnabled());
    picturesInEachTheme("publishing-actions");

    // No review has been set up for these actions, so pressing the button ends in a line of
    // explanation and nothing is posted.
    ASSERT_TRUE(test::clickOn(actions->postNowButton()));
    EXPECT_EQ(actions->unavailableLine()->text(), reviewUnavailable);
    EXPECT_TRUE(actions->unavailableLine()->isVisibleTo(actions));

    // Works on a copy and hands it back through replaceDraft(). The same widgets must follow the
    // change, as no new section is built.
    WorkspaceRecord uncertain = state.draft();
    uncertain.fields.insert("schedule", QJsonObject{{"status", "uncertain"}});
    state.replaceDraft(uncertain);
    EXPECT_FALSE(actions->scheduleButton()->isVisibleTo(actions));
    // Post now stays in its place but disabled, while the schedule and quote buttons disappear.
    EXPECT_TRUE(actions->postNowButton()->isVisibleTo(actions));
    EXPECT_FALSE(actions->postNowButton()->isEnabled());
    EXPECT_FALSE(actions->quoteButton()->isVisibleTo(actions));
    picturesInEachTheme("publishing-uncertain");
}

TEST_F(DraftSectionsView, TheDraftActionsStackWhenTheRowDoesNotFit)
{
    WorkspaceRecord record = add("draft", {{"title", "Draft"}, {"platform", "x"}, {"format", "post"}, {"content", "Quote"}});
    DraftStudioState state(*workspace, record);
    auto* actions = show<DraftPublishingActions>(state);
    // This local name hides the fixture's member of the same name; both are the same window.
    QWidget* host = actions->window();
    host->resize(900, 300);
    QApplication::processEvents();
    // In Qt right() is x + width - 1, so a button at 0 that is 100 wide ends at 99 and its
    // neighbour starts at 100 or later. The test therefore allows for no gap between them. The
    // same holds for bottom() below.
    EXPECT_GE(actions->scheduleButton()->x(), actions->postNowButton()->geometry().right());

    host->resize(200, 300);
    QApplication::processEvents();
    EXPECT_GE(actions->scheduleButton()->y(), actions->postNowButton()->geometry().bottom());
    // Stacking must leave the button its full natural width, or its text would be cut off.
    EXPECT_GE(actions->scheduleButton()->width(), actions->scheduleButton()->sizeHint().width());

    // Goes back to the first width to show that the stacking is undone again.
    host->resize(900, 300);
    QApplication::processEvents();
    EXPECT_GE(actions->scheduleButton()->x(), actions->postNowButton()->geometry().right());
}

TEST_F(DraftSectionsView, LinkedInDestinationsKeepAStoredPageTheAccountNoLongerLists)
{
    // This page is on the draft but not in the loader's answer below; the other page is only in
    // the answer.
    const LinkedInDestination stored{"organization", "urn:li:organization:42", "m1", "Old Harbour Co"};
    const LinkedInDestination page{"organization", "urn:li:organization:7", "m1", "Harbour Trust"};
    WorkspaceRecord record = WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc());
    record.fields = {{"platform", "linkedin"}, {"format", "post"}, {"linkedinDestination", stored.fields()}};
    DraftStudioState state(*workspace, record);
    // The window is built by hand because show() would display the row at once, and its loader
    // must be set before it is first shown.
    host = std::make_unique<QWidget>();
    auto* row = new DraftPublishingLinkedInRow(state, host.get());
    row->setLoader([&]() -> QCoro::Task<QList<LinkedInDestination>> {
        co_return QList<LinkedInDestination>{{"personal", "urn:li:person:m1", "m1", "Ada"}, page};
    });
    host->show();
    // Two destinations come from the loader. The menu has four entries, as it adds the personal
    // profile first and then the stored page.
    ASSERT_TRUE(test::waitUntil([&] { return state.linkedInDestinations().size() == 2; }));
    QStringList names;
    for (QAction* action : row->menu()->choices()->actions())
        names << action->text();
    EXPECT_EQ(names, (QStringList{"Connected personal profile", "Old Harbour Co", "Ada", "Harbour Trust"}));
    EXPECT_EQ(row->menu()->value(), "Old Harbour Co");
    row->choose("urn:li:organization:42"); // picking the stored page again keeps it
    EXPECT_EQ(state.linkedInDestination(), "urn:li:organization:42");
    row->choose("urn:li:organization:7");
    EXPECT_EQ(state.draft().fields.value("linkedinDestination").toObject().value("name"), "Harbour Trust");
    // An empty id means the personal profile and removes the field altogether, rather than storing
    // an empty destination.
    row->choose("");
    EXPECT_FALSE(state.draft().fields.contains("linkedinDestination"));
    EXPECT_EQ(row->menu()->value(), "Connected personal profile");

    // Without an account the list stays empty and nothing is said.
    DraftStudioState other(*workspace, record);
    auto* failing = new DraftPublishingLinkedInRow(other, host.get());
    failing->setLoader([]() -> QCoro::Task<QList<LinkedInDestination>> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // error is then held in the task and raised where the task is awaited; without it, the
        // call itself would throw.
        throw WorkspaceError(QStringLiteral("Connect LinkedIn first."));
        co_return QList<LinkedInDestination>{};
    });
    // Hiding and showing again gives the row a fresh show event, which starts the loading in a
    // window that is already open.
    failing->hide();
    failing->show();
    QApplication::processEvents();
    EXPECT_TRUE(other.linkedInDestinations().isEmpty());
    // The record passed to this state still holds the stored page, so the menu offers the personal
    // profile and that page even though nothing was loaded.
    EXPECT_EQ(failing->menu()->choices()->actions().size(), 2);
    EXPECT_FALSE(workspace->error());
}
