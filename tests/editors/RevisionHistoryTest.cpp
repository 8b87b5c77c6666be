// The revision history page and the post inline editor offscreen over a real workspace.
#include "views/ContentRevisionHistoryPage.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioFilterMenu.h"
#include "views/ContentRevisionListModel.h"
#include "views/DraftArticlePicker.h"
#include "views/MediaFileChooser.h"
#include "views/DraftTitleField.h"
#include "views/PostInlineEditor.h"
#include "model/XThreadText.h"
#include "support/MenuClicks.h"
#include "support/WorkspaceFixture.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QApplication>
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
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &page, Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(page.selectedID(), revisions.first().id);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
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
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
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
    picker->openButton()->click();
    EXPECT_FALSE(editor.isDirty());
    EXPECT_EQ(stored(post.id())["xArticleID"], article.id());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.last().first.id(), article.id());
    EXPECT_EQ(opened.last().second.id(), post.id());

    // Unlinked, "Create linked article" makes one from the saved post and opens it.
    ASSERT_TRUE(test::clickMenuItem(picker->menu(), "None"));
    QTest::mouseClick(picker->createButton(), Qt::LeftButton);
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

TEST_F(RevisionHistoryTest, InlineEditorOffersTheVideoOnlyWherePostsCarryOneAndSavesFirst)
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

    // A chosen video saves the edits first; attaching itself is not built yet and says so.
    const WorkspaceRecord post = add("draft", {{"title", "Post"}, {"platform", "x"}, {"format", "post"}, {"content", "Words"}});
    PostInlineEditor editor(*workspace, post);
    QStringList offered;
    editors::MediaFileChooser::setPicker([&offered](const std::optional<QString>&, const QStringList& patterns) -> std::optional<QString> {
        offered = patterns;
        return QStringLiteral("/tmp/clip.mp4");
    });
    editor.setMarkdown("Edited words");
    editor.videoButton()->click();
    editors::MediaFileChooser::setPicker({});
    EXPECT_EQ(offered, QStringList{"*.mp4"});
    EXPECT_EQ(stored(post.id())["content"], "Edited words");
    EXPECT_EQ(editor.message(), notBuiltYetSentence);
    EXPECT_FALSE(stored(post.id()).fields.contains("video"));
}
