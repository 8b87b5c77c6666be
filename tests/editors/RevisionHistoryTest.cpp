// The revision history page and the post inline editor offscreen over a real workspace.
#include "editors/ui/DraftArticlePicker.h"
#include "editors/ui/PostInlineEditor.h"
#include "support/QtWaits.h"
#include "TestVideo.h"
#include "views/ContentRevisionHistoryPage.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioFilterMenu.h"
#include "views/ContentRevisionListModel.h"
#include "views/DraftTitleField.h"
#include "media/WorkspaceMedia.h"
#include "model/XThreadText.h"
#include "support/MenuClicks.h"
#include "support/WorkspaceFixture.h"
#include "views/MediaFileChooser.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace quillmere;
using editors::ContentRevisionHistoryPage;
using editors::PostInlineEditor;

namespace {

QStringList texts(const QWidget* widget)
{
    QStringList shown;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        shown << label->text();
    return shown;
}

// Answers the media chooser in the writer's place with `path` while it lives, noting what it offered.
struct ChosenFile {
    QString path;
    QStringList offered;
    ChosenFile()
    {
        editors::MediaFileChooser::setPicker([this](const std::optional<QString>&, const QStringList& patterns) -> std::optional<QString> {
            offered = patterns;
            return path;
        });
    }
    ~ChosenFile() { editors::MediaFileChooser::setPicker({}); }
    Q_DISABLE_COPY_MOVE(ChosenFile)
};

} // namespace

using RevisionHistoryTest = test::WorkspaceFixture;

TEST_F(RevisionHistoryTest, ListsSelectsAndRestores)
{
    WorkspaceRecord post = add("draft", {{"platform", "x"}, {"format", "thread"}, {"title", "First"},
                                         {"content", QStringList{"A", "B", "C"}.join(XThreadText::separator)}});
    post.setText("content", "Rewritten");
    post.setText("format", "post");
    post = workspace->save(post);

    ContentRevisionHistoryPage page(post, *workspace);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const auto& revisions = page.model()->revisions();
    ASSERT_GE(revisions.size(), 2);
    EXPECT_EQ(page.selectedID(), revisions.first().id);
    EXPECT_TRUE(page.restoreButton()->isVisible());

    page.select(revisions.last().id);
    const QStringList shown = texts(page.preview());
    EXPECT_TRUE(shown.contains("Opening post"));
    EXPECT_TRUE(shown.contains("Follow-up reply 1"));
    EXPECT_TRUE(shown.contains("Follow-up reply 2"));

    QSignalSpy restored(&page, &ContentRevisionHistoryPage::restored);
    page.restore();
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(page.message(), std::nullopt);
    EXPECT_EQ(stored(post.id())["content"], (QStringList{"A", "B", "C"}.join(XThreadText::separator)));

    // The page still holds the old copy: a second restore is refused and said so.
    page.restore();
    EXPECT_EQ(restored.size(), 1);
    EXPECT_EQ(page.message(), "This item changed. Reopen the latest version before restoring.");
}

// A version is chosen from the keyboard as by a click: Tab to the list, an arrow, then Enter; or by
// a screen reader, through the row's action.
TEST_F(RevisionHistoryTest, AVersionIsChosenFromTheKeyboardOrAScreenReader)
{
    WorkspaceRecord post = add("draft", {{"platform", "x"}, {"title", "First"}, {"content", "One"}});
    post.setText("content", "Two");
    post = workspace->save(post);
    ContentRevisionHistoryPage page(post, *workspace);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QApplication::setActiveWindow(&page);
    const auto& revisions = page.model()->revisions();
    ASSERT_GE(revisions.size(), 2);
    auto* list = page.findChild<QListView*>(QStringLiteral("history.list"));
    ASSERT_NE(list, nullptr);
    // The row names where the version came from as the writer reads it; the stored word stays.
    EXPECT_EQ(revisions.first().source, QStringLiteral("Mac"));
    EXPECT_EQ(list->model()->index(0, 0).data().toString().split(u'\n').value(1), QStringLiteral("This computer"));
    for (int press = 0; press < 20 && !list->hasFocus(); ++press)
        ASSERT_TRUE(test::pressKey(&page, Qt::Key_Tab));
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(page.selectedID(), revisions.first().id);
    ASSERT_TRUE(test::pressKey(list, Qt::Key_Down));
    ASSERT_TRUE(test::pressKey(list, Qt::Key_Return));
    EXPECT_EQ(page.selectedID(), revisions.at(1).id);
    EXPECT_TRUE(list->hasFocus());

    // A screen reader shows a version through the row's own "Show" action.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->childCount(), revisions.size());
    QAccessibleInterface* newest = rows->child(0);
    ASSERT_NE(newest, nullptr);
    EXPECT_TRUE(newest->text(QAccessible::Name).endsWith(QStringLiteral(", First")));
    ASSERT_NE(newest->actionInterface(), nullptr);
    EXPECT_EQ(newest->actionInterface()->actionNames(), QStringList{QStringLiteral("Show")});
    newest->actionInterface()->doAction(QStringLiteral("Show"));
    QTRY_COMPARE(page.selectedID(), std::optional<QString>(revisions.first().id));
    EXPECT_TRUE(texts(page.preview()).contains("Two"));
}

TEST_F(RevisionHistoryTest, EmptyHistoryAndUnknownTimes)
{
    ContentRevisionHistoryPage page(WorkspaceRecord::newRecord("draft", projectID, QDateTime::currentDateTimeUtc()), *workspace);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_FALSE(page.restoreButton()->isVisible());
    EXPECT_TRUE(texts(page.preview()).contains("No saved revisions yet."));
    for (const std::optional<QString>& savedAt : {std::optional<QString>(), std::optional<QString>("yesterday")}) {
        ContentRevision revision;
        revision.savedAt = savedAt;
        EXPECT_EQ(editors::ContentRevisionListModel::timeText(revision), "Earlier version");
    }
}

TEST_F(RevisionHistoryTest, InlineEditorSavesTrimmedAndRefusesStaleEdits)
{
    const WorkspaceRecord post = add("draft", {{"platform", "linkedin"}, {"title", "Old"}, {"content", "Words"},
                                               {"schedule", QJsonObject{{"status", "queued"}, {"slotAt", "2030-01-01T10:00:00.000Z"}}}});
    PostInlineEditor editor(*workspace, post);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QSignalSpy dirty(&editor, &PostInlineEditor::dirtyChanged);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    EXPECT_TRUE(editor.findChild<QLabel*>("postEditor.readyNote")->isVisible());

    editor.setTitle("New title  ");
    EXPECT_TRUE(editor.isDirty());
    EXPECT_FALSE(editor.historyButton()->isEnabled());
    QSignalSpy saved(&editor, &PostInlineEditor::saved);
    ASSERT_TRUE(test::clickOn(editor.saveButton()));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_FALSE(editor.isDirty());
    EXPECT_EQ(editor.title(), "New title");
    EXPECT_EQ(stored(post.id())["title"], "New title");
    EXPECT_EQ(stored(post.id()).scheduleStatus(), "ready");
    ASSERT_GE(dirty.size(), 2);
    EXPECT_FALSE(dirty.last().first().toBool());

    // Another process changes it while the editor holds edits: they stay, and saving is refused.
    editor.setMarkdown("Mine");
    WorkspaceRecord theirs = stored(post.id());
    theirs.setText("content", "Theirs");
    theirs.markUpdated(QDateTime::currentDateTimeUtc());
    storeRaw(theirs);
    workspace->reload();
    EXPECT_EQ(editor.markdown(), "Mine");
    EXPECT_FALSE(editor.saveChanges());
    EXPECT_EQ(editor.message(), "This item changed. Reopen the latest version before editing.");
    EXPECT_EQ(stored(post.id())["content"], "Theirs");
}

TEST_F(RevisionHistoryTest, InlineEditorFollowsOutsideSavesWithoutEdits)
{
    const WorkspaceRecord post = add("draft", {{"platform", "x"}, {"title", "T"}, {"content", "Before"}});
    PostInlineEditor editor(*workspace, post);
    WorkspaceRecord theirs = post;
    theirs.setText("content", "After");
    theirs.markUpdated(QDateTime::currentDateTimeUtc());
    storeRaw(theirs);
    workspace->reload();
    EXPECT_EQ(editor.markdown(), "After");
    EXPECT_FALSE(editor.isDirty());

    editor.showHistory(true);
    ASSERT_TRUE(editor.showingHistory());
    QSignalSpy saved(&editor, &PostInlineEditor::saved);
    Q_EMIT editor.history()->restored(post);
    EXPECT_EQ(saved.size(), 1);
    Q_EMIT editor.history()->back();
    EXPECT_FALSE(editor.showingHistory());
}

TEST_F(RevisionHistoryTest, InlineEditorLinksOpensAndCreatesTheXArticleSavingFirst)
{
    const WorkspaceRecord article = put("article", {{"title", "The long read"}, {"platform", "x"}, {"body", "Body"}}, projectID);
    const WorkspaceRecord post = add("draft", {{"platform", "x"}, {"format", "post"}, {"title", "Post"}, {"content", "Words"}});
    PostInlineEditor editor(*workspace, post);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QList<QPair<WorkspaceRecord, WorkspaceRecord>> opened;
    QObject::connect(&editor, &PostInlineEditor::openArticle, &editor,
                     [&opened](const WorkspaceRecord& a, const WorkspaceRecord& p) { opened.append({a, p}); });
    editors::DraftArticlePicker* picker = editor.articlePicker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->createButton()->isVisible());

    // Linking is an unsaved edit; opening the linked article stores it first.
    ASSERT_TRUE(test::clickMenuItem(picker->menu(), "The long read"));
    EXPECT_TRUE(editor.isDirty());
    ASSERT_TRUE(picker->openButton()->isVisible());
    ASSERT_TRUE(test::clickOn(picker->openButton()));
    EXPECT_FALSE(editor.isDirty());
    EXPECT_EQ(stored(post.id())["xArticleID"], article.id());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.last().first.id(), article.id());
    EXPECT_EQ(opened.last().second.id(), post.id());

    // Unlinked, "Create linked article" makes one from the saved post and opens it.
    ASSERT_TRUE(test::clickMenuItem(picker->menu(), "None"));
    ASSERT_TRUE(test::clickOn(picker->createButton()));
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    ASSERT_EQ(opened.size(), 2);
    const QString created = opened.last().first.id();
    EXPECT_NE(created, article.id());
    EXPECT_EQ(stored(post.id())["xArticleID"], created);
    EXPECT_FALSE(editor.isDirty());

    // A reply offers no article to create; a post on another platform shows no picker.
    editor.setXArticleID("");
    editor.setFormat("reply");
    EXPECT_FALSE(picker->createButton()->isVisible());
    PostInlineEditor other(*workspace, add("draft", {{"platform", "linkedin"}, {"content", "Words"}}));
    EXPECT_FALSE(other.articlePicker()->isVisibleTo(&other));
}

TEST_F(RevisionHistoryTest, InlineEditorOffersTheVideoOnlyWherePostsCarryOne)
{
    struct Case {
        QJsonObject fields;
        bool shown;
        QString label;
    };
    const QList<Case> cases{
        {{{"title", "Post"}, {"platform", "x"}, {"format", "post"}}, true, "Attach video…"},
        {{{"title", "Post"}, {"platform", "instagram"}, {"format", "video"}}, true, "Replace video…"},
        {{{"title", "Post"}, {"platform", "linkedin"}, {"video", QJsonObject{{"name", "Harbour.mp4"}}}}, true, "Replace video…"},
        {{{"title", "Post"}, {"platform", "reddit"}, {"format", "post"}}, false, ""},
        {{{"title", "Post"}, {"platform", "x"}, {"schedule", QJsonObject{{"status", "uncertain"}}}}, false, ""},
    };
    for (const Case& c : cases) {
        PostInlineEditor editor(*workspace, add("draft", c.fields));
        EXPECT_EQ(editor.videoButton()->isVisibleTo(&editor), c.shown) << QJsonDocument(c.fields).toJson().toStdString();
        if (c.shown) {
            EXPECT_EQ(editor.videoButton()->text(), c.label);
        }
    }
    PostInlineEditor named(*workspace, add("draft", {{"title", "Post"}, {"platform", "linkedin"}, {"video", QJsonObject{{"name", "Harbour.mp4"}}}}));
    EXPECT_EQ(named.videoName()->text(), "Harbour.mp4");

}

// The inline editor's video, attached from the real button with the chooser answered in the
// writer's place and real MP4 files copied in.
TEST_F(RevisionHistoryTest, InlineEditorAttachesAVideoSavingFirstAndChecksItForThePlatform)
{
    test::TempFolder media;
    const QString quay = media.file("Quay.mp4");
    const QString longWalk = media.file("Long walk.mp4");
    // Four seconds: long enough for an Instagram Reel.
    ASSERT_TRUE(test::writeTestVideo(quay, {.frames = 20}));
    // 150 seconds: over what X takes.
    ASSERT_TRUE(test::writeTestVideo(longWalk, {.frames = 150, .framesPerSecond = 1}));
    ChosenFile chooser;
    const auto attach = [&](PostInlineEditor& editor, const QString& file) {
        chooser.path = file;
        // Shown as a window, so that the button can be clicked where it stands.
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        ASSERT_TRUE(test::clickOn(editor.videoButton()));
    };
    const auto videoOf = [&](const QString& id) { return stored(id).fields.value("video").toObject(); };

    // Instagram: the edits are stored first, the column waits with the copy's progress where the
    // name goes, and the post is stored with the video in the "video" format.
    const WorkspaceRecord reel = add("draft", {{"title", "Reel"}, {"platform", "instagram"}, {"format", "image"}, {"content", "Words"}});
    PostInlineEditor editor(*workspace, reel);
    editor.resize(900, 560);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.setMarkdown("Edited words");
    attach(editor, quay);
    EXPECT_EQ(chooser.offered, QStringList{"*.mp4"});
    EXPECT_EQ(stored(reel.id())["content"], "Edited words");
    ASSERT_TRUE(editor.attachingVideo());
    EXPECT_TRUE(editor.videoProgress()->isVisible());
    EXPECT_FALSE(editor.videoButton()->isEnabled());
    EXPECT_FALSE(editor.titleField()->field()->isEnabled());
    EXPECT_TRUE(editor.grab().save(QDir(test::outputFolder("editors")).filePath("post-editor-video-attaching.png")));
    ASSERT_TRUE(test::waitUntil([&] { return !editor.attachingVideo(); }));
    EXPECT_EQ(editor.message(), std::nullopt) << editor.message()->toStdString();
    EXPECT_EQ(stored(reel.id())["format"], "video");
    EXPECT_EQ(videoOf(reel.id()).value("name"), "Quay.mp4");
    EXPECT_EQ(editor.videoName()->text(), "Quay.mp4");
    EXPECT_TRUE(editor.videoName()->isVisible());
    EXPECT_FALSE(editor.videoProgress()->isVisible());
    EXPECT_EQ(editor.videoButton()->text(), "Replace video…");
    EXPECT_TRUE(editor.videoButton()->isEnabled());
    EXPECT_FALSE(editor.isDirty());
    EXPECT_EQ(editor.markdown(), "Edited words");
    EXPECT_TRUE(editor.grab().save(QDir(test::outputFolder("editors")).filePath("post-editor-video.png")));

    // X: an image post becomes a post; a video longer than X takes is refused with the check's
    // sentence, and the post keeps its video while the copy and its record stay.
    const WorkspaceRecord post = add("draft", {{"title", "Post"}, {"platform", "x"}, {"format", "image"}, {"content", "Words"}});
    PostInlineEditor xEditor(*workspace, post);
    xEditor.resize(900, 560);
    attach(xEditor, quay);
    ASSERT_TRUE(test::waitUntil([&] { return !xEditor.attachingVideo(); }));
    EXPECT_EQ(xEditor.message(), std::nullopt);
    EXPECT_EQ(stored(post.id())["format"], "post");
    const QJsonObject former = videoOf(post.id());
    const QString formerUpdate = stored(post.id())["updatedAt"];
    attach(xEditor, longWalk);
    ASSERT_TRUE(test::waitUntil([&] { return !xEditor.attachingVideo(); }));
    EXPECT_EQ(xEditor.message(), "Choose an X video up to 2 minutes 20 seconds and 512 MB.");
    EXPECT_EQ(videoOf(post.id()), former);
    EXPECT_EQ(stored(post.id())["updatedAt"], formerUpdate);
    std::optional<WorkspaceRecord> longRecord;
    for (const WorkspaceRecord& record : ofKind("local-video"))
        if (record["name"] == "Long walk.mp4")
            longRecord = record;
    ASSERT_TRUE(longRecord);
    EXPECT_TRUE(QFileInfo((*longRecord)["path"]).isFile());

    // Another write reaches the post while its video is copied in: the attach is refused and the
    // other write stands. The write lands as the copy first shows progress, so the copy is still
    // running however fast the disk; the file is one not copied in before (one already in the
    // videos folder is not copied again).
    const QString harbour = media.file("Harbour.mp4");
    ASSERT_TRUE(test::writeTestVideo(harbour, {.width = 1920, .height = 1080, .frames = 60, .framesPerSecond = 30}));
    WorkspaceRecord theirs;
    const QMetaObject::Connection during = QObject::connect(xEditor.videoProgress(), &QProgressBar::valueChanged, [&](int value) {
        if (value <= 0 || !theirs.id().isEmpty() || !xEditor.attachingVideo())
            return;
        theirs = stored(post.id());
        theirs.setText("content", "Theirs");
        theirs = workspace->save(theirs);
    });
    attach(xEditor, harbour);
    ASSERT_TRUE(test::waitUntil([&] { return !xEditor.attachingVideo(); }));
    QObject::disconnect(during);
    ASSERT_FALSE(theirs.id().isEmpty()) << "the copy showed no progress";
    EXPECT_EQ(xEditor.message(), "The post changed while attaching the video. Reopen the post and try again.");
    EXPECT_EQ(stored(post.id())["updatedAt"], theirs["updatedAt"]);
    EXPECT_EQ(videoOf(post.id()), former);
    EXPECT_EQ(xEditor.markdown(), "Theirs");
}

// A MOV typed into the chooser is refused on X with the MP4 sentence before anything is copied in,
// as in the studio; the post stays as it was.
TEST_F(RevisionHistoryTest, InlineEditorRefusesAMovBeforeCopyingItIn)
{
    test::TempFolder media;
    ASSERT_TRUE(test::writeTestVideo(media.file("clip.MOV"), {.frames = 20}));
    ChosenFile chooser;
    chooser.path = media.file("clip.MOV");
    const WorkspaceRecord post = add("draft", {{"title", "Post"}, {"platform", "x"}, {"format", "post"}, {"content", "Words"}});
    PostInlineEditor editor(*workspace, post);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(test::clickOn(editor.videoButton()));
    ASSERT_TRUE(test::waitUntil([&] { return !editor.attachingVideo(); }));
    EXPECT_EQ(editor.message(), "Attach an H.264 MP4.");
    EXPECT_TRUE(ofKind("local-video").isEmpty());
    EXPECT_TRUE(QDir(media::videosFolder(*workspace)).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(stored(post.id())["updatedAt"], post["updatedAt"]);
}

// Save checks the draft's video as it would be posted: a refusal keeps the typed words, and the
// video can still be replaced, which stores them first.
TEST_F(RevisionHistoryTest, InlineEditorSaveIsRefusedForAVideoThePlatformWouldNotTakeAndKeepsTheWords)
{
    test::TempFolder media;
    const QString longWalk = media.file("Long walk.mp4");
    ASSERT_TRUE(test::writeTestVideo(longWalk, {.frames = 150, .framesPerSecond = 1}));
    const qint64 size = QFileInfo(longWalk).size();
    const test::StoredTestVideo file = test::storeAsAttached(longWalk, QDir(folder.path()).filePath("videos"));
    ASSERT_FALSE(file.path.isEmpty());
    const WorkspaceRecord video = put("local-video", {{"name", "Long walk.mp4"}, {"path", file.path}, {"hash", file.hash},
                                                      {"type", "video/mp4"}, {"size", size}, {"duration", 150},
                                                      {"width", 480}, {"height", 360}});
    const QJsonObject attached{{"id", video.id()}, {"name", "Long walk.mp4"}, {"size", size}, {"duration", 150}};
    const WorkspaceRecord post = add("draft", {{"title", "Post"}, {"platform", "x"}, {"format", "post"},
                                               {"content", "Words"}, {"video", attached}});
    PostInlineEditor editor(*workspace, post);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QApplication::setActiveWindow(&editor);
    QPlainTextEdit* title = editor.titleField()->field();
    ASSERT_TRUE(test::typeInto(title, " draft"));
    ASSERT_TRUE(editor.isDirty());
    QSignalSpy saved(&editor, &PostInlineEditor::saved);
    ASSERT_TRUE(test::clickOn(editor.saveButton()));
    EXPECT_EQ(saved.size(), 0);
    EXPECT_EQ(editor.message(), "Choose an X video up to 2 minutes 20 seconds and 512 MB.");
    EXPECT_EQ(title->toPlainText(), "Post draft");
    EXPECT_EQ(editor.title(), "Post draft");
    EXPECT_TRUE(editor.isDirty());
    EXPECT_EQ(stored(post.id())["title"], "Post");
    EXPECT_EQ(stored(post.id())["updatedAt"], post["updatedAt"]);

    // Replacing the video stores the words first, then the new video passes the check.
    const QString quay = media.file("Quay.mp4");
    ASSERT_TRUE(test::writeTestVideo(quay));
    ChosenFile chooser;
    chooser.path = quay;
    ASSERT_EQ(editor.videoButton()->text(), "Replace video…");
    ASSERT_TRUE(test::clickOn(editor.videoButton()));
    ASSERT_TRUE(test::waitUntil([&] { return !editor.attachingVideo(); }));
    EXPECT_EQ(editor.message(), std::nullopt) << editor.message()->toStdString();
    EXPECT_EQ(stored(post.id())["title"], "Post draft");
    EXPECT_EQ(stored(post.id()).fields.value("video").toObject().value("name"), "Quay.mp4");
    EXPECT_FALSE(editor.isDirty());
}
