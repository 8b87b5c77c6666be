// The reader's views over a real temporary workspace, offscreen: the record card, the long-form
// preview, the media player, the post preview with its revision requests, and the reply button.
#include "app/ui/RegisterPages.h"
#include "audience/WorkspaceAudience.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioCopyReference.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioRevisionRequestRow.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "library/LinkedArticles.h"
#include "library/ui/PostPreview.h"
#include "publishing/WorkspaceXArticles.h"
#include "library/ui/BookmarkButton.h"
#include "library/ui/LongFormPreview.h"
#include "views/MediaPlayerView.h"
#include "editors/TestVideo.h"
#include "library/ui/PostPreviewOutline.h"
#include "design/controls/ActionRow.h"
#include "library/ui/RecordCard.h"
#include "library/ui/ReplyDraftButton.h"
#include "library/ui/RevisionRequestSection.h"
#include "media/WorkspaceMedia.h"
#include "platform/preferences/Preferences.h"
#include "support/MenuClicks.h"
#include "support/WorkspaceFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QStackedWidget>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace quillmere;
using namespace quillmere::library;

namespace {

// Qt Multimedia's ffmpeg back end needs no GStreamer plug-ins; it must be chosen before the
// application object exists.
const bool mediaBackend = [] {
    // A value already set in the environment wins, so a run can choose another back end from
    // outside. A variable that is set but empty counts as unset here and is replaced.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
}();

// The preview's X article panel comes from the editors, handed over as the program does.
const bool libraryEditors = [] {
    // Runs while the globals are initialised, once for the whole program instead of once per test,
    // so the editors are wired before the first preview is built. The constant exists to give that
    // call a place to run.
    wireLibraryEditors();
    return true;
}();

// Gathers the words a reader would see under a widget, in four passes by widget type: labels,
// buttons, icon labels, platform labels. The result is therefore grouped by type and not in screen
// order, which is why the tests ask whether a text is contained or compare two lists gathered the
// same way.
QStringList texts(const QWidget* root)
{
    QStringList found;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // Visibility is asked relative to the root, so a child counts when it would appear once
        // the root is shown. That lets tests read a widget that was never put on screen, where
        // plain isVisible() would be false throughout.
        if (label->isVisibleTo(root))
            found << label->text();
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(root))
            found << button->text();
    }
    for (const StudioIconLabel* label : root->findChildren<StudioIconLabel*>()) {
        if (label->isVisibleTo(root))
            found << label->text();
    }
    for (const StudioPlatformLabel* label : root->findChildren<StudioPlatformLabel*>()) {
        // The title is the wording on screen, such as "Substack", while name() gives the
        // identifier "substack".
        if (label->isVisibleTo(root))
            found << label->title();
    }
    return found;
}

// Reads the entries of the preview's "more" menu without opening it, in menu order. Disabled
// entries are included, so whether an action can be used has to be checked on the action itself.
QStringList menuTexts(const PostPreview& preview)
{
    QStringList found;
    for (const QAction* action : preview.moreActions()->choices()->actions()) {
        // Separators are actions too; left in, they would add entries to the exact lists the tests
        // compare with.
        if (!action->isSeparator())
            found << action->text();
    }
    return found;
}

// Adds link recording to the workspace fixture: whatever is opened through StudioLinks during a
// test lands in a list instead of leaving the program.
class ReaderViews : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // The opener is static state and this lambda holds the fixture's address, so it must not
        // outlive the test. TearDown replaces it with an empty function for that reason.
        StudioLinks::setOpenerForTesting([this](const QUrl& url) { opened.append(url); });
    }
    void TearDown() override { StudioLinks::setOpenerForTesting({}); }

    // The links asked for so far, in order, so a test can check both the address and that it was
    // opened once.
    QList<QUrl> opened;
};

} // namespace

// One card takes four records in turn, so each step also checks that what the record before it
// switched on is switched off again, such as the sample label after the newsletter.
TEST_F(ReaderViews, RecordCardsShowPlatformTitlePreviewAndSample)
{
    RecordCard card;
    card.setRecord(idea(QStringLiteral("Idea text")));
    EXPECT_FALSE(card.platformLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.titleLabel()->text(), "Topic");
    // Plain text format keeps a title with markup characters as typed, where QLabel's automatic
    // detection could render it as rich text.
    EXPECT_EQ(card.titleLabel()->textFormat(), Qt::PlainText);

    card.setRecord(WorkspaceRecord(QStringLiteral("newsletter"),
                                   {{"title", "Issue"}, {"body", "# Title\n\nRead the [guide](https://e.com)\n\n- one\n- two"}, {"sample", true}}));
    // This newsletter has no platform field, so the label has to be derived from the record's
    // kind.
    EXPECT_TRUE(card.platformLabel()->isVisibleTo(&card));
    EXPECT_EQ(card.platformLabel()->name(), "substack");
    EXPECT_EQ(card.platformLabel()->title(), "Substack");
    QTextDocument* preview = card.previewView()->document();
    // Markdown is rendered and flattened: the heading mark, the link target and the bullets are
    // gone, and each block takes one line without the blank lines between them. The four lines are
    // blocks 0 to 3, so block 1 is the sentence with the link.
    EXPECT_EQ(preview->toPlainText(), "Title\nRead the guide\none\ntwo");
    QTextCursor cursor(preview->findBlockByNumber(1));
    // "Read the " is nine characters, and a cursor reports the format of the character before it.
    // Position 10 therefore looks at the "g" of "guide", the first letter of the link; position 9
    // would still report the plain space.
    cursor.setPosition(preview->findBlockByNumber(1).position() + 10);
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
    // The link keeps its look but carries no anchor, so there is nothing in the card's preview to
    // follow.
    EXPECT_FALSE(cursor.charFormat().isAnchor());
    EXPECT_TRUE(card.sampleLabel()->isVisibleTo(&card));

    // The sample mark has to be a JSON true: here it is the string "true", and the label stays
    // hidden. The empty body hides the preview as well.
    card.setRecord(WorkspaceRecord(QStringLiteral("article"), {{"platform", "linkedin"}, {"writingOnly", true}, {"body", ""}, {"sample", "true"}}));
    EXPECT_EQ(card.platformLabel()->title(), "LinkedIn article");
    EXPECT_FALSE(card.previewView()->isVisibleTo(&card));
    EXPECT_FALSE(card.sampleLabel()->isVisibleTo(&card));
    // Three spaces are not an empty body, so the preview stays visible. The choice is made on the
    // text as stored, without trimming.
    card.setRecord(WorkspaceRecord(QStringLiteral("article"), {{"platform", "x"}, {"body", "   "}}));
    EXPECT_EQ(card.platformLabel()->title(), "X article");
    EXPECT_TRUE(card.previewView()->isVisibleTo(&card));
}

// Follows one newsletter through two states. The signals are counted rather than acted on, because
// the preview only asks for an edit or a toggle and leaves the doing to its owner.
TEST_F(ReaderViews, LongFormPreviewOffersTheRightEditAndCopiesTheSource)
{
    LongFormPreview preview(*workspace);
    int edits = 0;
    int toggles = 0;
    QObject::connect(&preview, &LongFormPreview::editRequested, [&] { ++edits; });
    QObject::connect(&preview, &LongFormPreview::togglePreviewRequested, [&] { ++toggles; });
    // The source holds an image and a link that point at local files, and a script element, so one
    // text covers loading, following and running. The same string is later expected on the
    // clipboard unchanged.
    const QString markdown = QStringLiteral("Intro with ![pic](file:///etc/hostname) and [a link](file:///etc/passwd)\n\n<script>x()</script>");
    WorkspaceRecord newsletter(QStringLiteral("newsletter"),
                               {{"id", "n1"}, {"title", "Issue <b>1</b>"}, {"subtitle", "Sub"}, {"body", markdown}, {"state", "syncing"},
                                {"referenceId", "PRO-001"}, {"updatedAt", "2026-03-01T10:00:00.000Z"}});
    preview.setRecord(newsletter);
    // The "syncing" state turns the edit button into "Open document"; further down, "synced" gives
    // "Edit draft" for the same record.
    EXPECT_EQ(preview.editButton()->text(), "Open document");
    // The label names the kind here, whereas a record card shows "Substack" for a newsletter
    // without a platform.
    EXPECT_EQ(preview.platformLabel()->title(), "Newsletter");
    EXPECT_EQ(preview.titleLabel()->text(), "Issue <b>1</b>");
    EXPECT_EQ(preview.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(preview.referenceButton()->isVisibleTo(&preview));
    EXPECT_TRUE(preview.lastUpdatedLabel()->text().startsWith("Last updated "));
    // The document shows the text, loads nothing and runs nothing.
    const QString shown = preview.documentView()->toPlainText();
    EXPECT_TRUE(shown.contains("a link"));
    EXPECT_FALSE(shown.contains("x()"));
    // With openLinks off, a QTextBrowser does not load the target of a clicked link in place of
    // the document.
    EXPECT_FALSE(preview.documentView()->openLinks());
    preview.show();
    // The clicks below are delivered to a real window, so it has to be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    ASSERT_TRUE(test::clickOn(preview.editButton()));
    ASSERT_TRUE(test::clickOn(preview.copyButton()));
    EXPECT_EQ(edits, 1);
    // Copying takes the Markdown source with its link targets and the script element, not the
    // rendered text, which has lost them.
    EXPECT_EQ(QApplication::clipboard()->text(), markdown);

    newsletter.fields.insert("state", "synced");
    // "yesterday" cannot be read as a date. The line is then hidden rather than shown with an
    // empty or wrong date, and removing the reference hides its button in the same way.
    newsletter.fields.insert("updatedAt", "yesterday");
    newsletter.fields.remove("referenceId");
    preview.setRecord(newsletter);
    EXPECT_EQ(preview.editButton()->text(), "Edit draft");
    EXPECT_FALSE(preview.lastUpdatedLabel()->isVisibleTo(&preview));
    EXPECT_FALSE(preview.referenceButton()->isVisibleTo(&preview));

    preview.show();
    preview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    EXPECT_EQ(preview.toggleButton()->accessibleName(), "Full-window preview");
    ASSERT_TRUE(test::pressKey(&preview, Qt::Key_Escape));
    // Escape must do nothing while the preview is not expanded. The wait is needed because a
    // shortcut's click lands late: checked at once, the count would still be 0 even if a toggle
    // were on its way.
    QTest::qWait(200);
    EXPECT_EQ(toggles, 0);
    // Expanding changes what the toggle button is called and what Escape does, so the same key
    // that was ignored above now asks to leave the full window.
    preview.setExpanded(true);
    EXPECT_EQ(preview.toggleButton()->accessibleName(), "Exit full-window preview");
    ASSERT_TRUE(test::pressKey(&preview, Qt::Key_Escape));
    // A shortcut presses the button visibly, so the click lands a moment later.
    EXPECT_TRUE(test::waitUntil([&] { return toggles == 1; }));
}

// Gives both previews the same fields and compares their lines: they share the date wording and
// differ in the seconds.
TEST_F(ReaderViews, LastUpdatedNamesTheMonthAndOnlyThePostPreviewShowsSeconds)
{
    // A default-constructed QLocale copies the current default. It is kept so that the
    // process-wide change below can be undone, since the expected month name depends on US
    // English.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Noon in UTC keeps the day in nearly every zone; the seconds are the same in all of them.
    const QJsonObject fields{{"id", "u1"}, {"title", "T"}, {"body", "B"}, {"state", "draft"}, {"updatedAt", "2026-03-01T12:07:09.000Z"}};
    LongFormPreview longForm(*workspace);
    longForm.setRecord(WorkspaceRecord(QStringLiteral("newsletter"), fields));
    PostPreview post(*workspace, nullptr);
    post.setRecord(WorkspaceRecord(QStringLiteral("draft"), fields));
    const QLabel* postLine = post.content()->findChild<QLabel*>("post.lastUpdated");
    // The default locale goes back before the first assertion, because a failed ASSERT leaves the
    // test at once and would carry the US locale into later tests. The label texts were already
    // made, so they are not affected.
    QLocale::setDefault(before);
    ASSERT_NE(postLine, nullptr);
    for (const QString& text : {longForm.lastUpdatedLabel()->text(), postLine->text()})
        EXPECT_TRUE(text.startsWith("Last updated Mar 1, 2026, ")) << text.toStdString();
    // The time is 12:07:09, and no time zone offset of whole, half or quarter hours turns minute
    // 07 into 09. A ":09" in the text can therefore only be the seconds.
    EXPECT_FALSE(longForm.lastUpdatedLabel()->text().contains(":09"));
    EXPECT_TRUE(postLine->text().contains(":09"));
}

// Walks one view through absent, missing, undecodable and present files, so each setPath must also
// clear what the previous path left on display.
TEST_F(ReaderViews, MediaPlayerChoosesByExtensionAndFileState)
{
    // The image is 2000 pixels tall and the view 800, so the 350 checked later is a limit of the
    // view's own and not simply the room it has.
    const QString tall = folder.file("tall.png");
    QImage(100, 2000, QImage::Format_RGB32).save(tall);
    // This file exists and is named as an image but holds plain text, so it gets past the name and
    // the existence check and fails when it is decoded.
    const QString junk = folder.file("junk.png");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    // The two videos are copies of the same text under upper-case and mixed-case extensions. They
    // still count as videos below, because the choice rests on the extension, whatever its case,
    // and on the file being there, not on its contents.
    const QString mp4 = folder.file("MOVIE.MP4");
    QFile::copy(junk, mp4);
    const QString webm = folder.file("clip.WebM");
    QFile::copy(junk, webm);

    MediaPlayerView view;
    view.resize(600, 800);
    // No path means nothing to show, which is a different state from a path whose file is missing.
    view.setPath(std::nullopt);
    EXPECT_EQ(view.shows(), MediaPlayerView::Shows::nothing);
    // The extension still decides the wording when the file is gone: a missing .mp4 is reported as
    // a video, not as some unknown attachment.
    view.setPath(folder.file("gone.mp4"));
    EXPECT_EQ(view.shows(), MediaPlayerView::Shows::unavailableVideo);
    EXPECT_EQ(view.unavailableLabel()->text(), "Video file is unavailable");
    // Shown in the secondary colour, with the warning symbol beside it.
    const StudioLabelColors secondary = studioIconLabelColors(studioPaletteOf(&view), false, true);
    EXPECT_EQ(view.unavailableLabel()->colors().title, secondary.title);
    // If the secondary and the ordinary title colour were equal, the comparison above would pass
    // whichever was used; this keeps it meaningful.
    EXPECT_NE(secondary.title, studioIconLabelColors(studioPaletteOf(&view), false, false).title);
    // There is no player until a video can be shown, so callers have to expect null here.
    EXPECT_EQ(view.player(), nullptr);
    view.setPath(junk);
    EXPECT_EQ(view.shows(), MediaPlayerView::Shows::unavailableImage);
    EXPECT_EQ(view.unavailableLabel()->text(), "Image file is unavailable");
    view.setPath(tall);
    EXPECT_EQ(view.shows(), MediaPlayerView::Shows::image);
    EXPECT_LE(view.imageLabel()->height(), 350);

    view.setPath(mp4);
    ASSERT_NE(view.player(), nullptr);
    EXPECT_EQ(view.shows(), MediaPlayerView::Shows::video);
    EXPECT_EQ(view.player()->source(), QUrl::fromLocalFile(mp4));
    QMediaPlayer* player = view.player();
    view.setPath(webm);
    // A second video reuses the player made for the first and replaces its source, so a pointer to
    // the player stays good across paths.
    EXPECT_EQ(view.player(), player);
    EXPECT_EQ(view.player()->source(), QUrl::fromLocalFile(webm));
    QFile::remove(webm);
    // The same path is set again after its file was removed. The view has to look at the disk
    // anew; skipping the work because the path is unchanged would leave a vanished video on
    // display.
    view.setPath(webm);
    EXPECT_EQ(view.shows(), MediaPlayerView::Shows::unavailableVideo);

    // Navigation is allowed when both sides are the same address or both are absent. One side
    // missing, or a web address against the local file, is refused.
    const QUrl a = QUrl::fromLocalFile(mp4);
    const QUrl b = QUrl(QStringLiteral("https://example.com/"));
    EXPECT_TRUE(MediaPlayerView::allowsNavigation(std::nullopt, std::nullopt));
    EXPECT_FALSE(MediaPlayerView::allowsNavigation(std::nullopt, a));
    EXPECT_FALSE(MediaPlayerView::allowsNavigation(a, std::nullopt));
    EXPECT_TRUE(MediaPlayerView::allowsNavigation(a, a));
    EXPECT_FALSE(MediaPlayerView::allowsNavigation(b, a));
}

TEST_F(ReaderViews, AnAttachedVideoPlaysFromItsControls)
{
    // This folder hides the fixture's folder of the same name. It is declared before the view, so
    // the view and its player are destroyed first and the clip's folder last.
    test::TempFolder folder;
    const QString clip = folder.file(QStringLiteral("clip.mp4"));
    // Twenty frames at ten per second make a clip of two seconds, long enough to catch it playing
    // and short enough that it may end between two looks. The checks below allow for both.
    ASSERT_TRUE(test::writeTestVideo(clip, {.width = 160, .height = 120, .frames = 20, .framesPerSecond = 10}));
    MediaPlayerView view;
    view.resize(480, 400);
    view.setPath(clip);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_NE(view.controls(), nullptr);
    EXPECT_TRUE(view.controls()->isVisible());
    // Sound goes to an audio output; nothing plays until asked.
    EXPECT_EQ(view.player()->audioOutput(), view.audio());
    EXPECT_NE(view.audio(), nullptr);
    // Setting a path loads the video without starting it; the click on the play button further
    // down is what starts it.
    EXPECT_NE(view.player()->playbackState(), QMediaPlayer::PlayingState);
    // Every control can take the keyboard focus and is named for assistive technology.
    for (QWidget* control : {static_cast<QWidget*>(view.playButton()), static_cast<QWidget*>(view.positionBar())}) {
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->objectName().toStdString();
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
    EXPECT_EQ(view.playButton()->accessibleName(), QStringLiteral("Play video"));
    view.grab().save(test::outputFolder(QStringLiteral("media")) + QStringLiteral("/video-controls.png"));

    // The skip comes after the wiring checks on purpose: those hold on a machine that cannot play
    // anything, and GTEST_SKIP leaves the test here.
    if (!view.player()->isAvailable())
        GTEST_SKIP() << "this machine has no multimedia back end; only the controls' wiring was checked";
    ASSERT_TRUE(test::clickOn(view.playButton()));
    const bool played = QTest::qWaitFor([&] {
        // Either a position past zero or the end of the media proves playback. Looking at the
        // position alone could miss a clip that finished between two polls.
        return view.player()->position() > 0 || view.player()->mediaStatus() == QMediaPlayer::EndOfMedia;
    }, 10000);
    // Only a reported player error excuses the failure. A timeout without an error falls through
    // to the check below and fails the test.
    if (!played && view.player()->error() != QMediaPlayer::NoError)
        GTEST_SKIP() << "the multimedia back end could not play here: " << view.player()->errorString().toStdString();
    EXPECT_TRUE(played);
    EXPECT_GT(view.positionBar()->maximum(), 0) << "the bar spans the video's length";
    // Space on the focused button pauses what plays.
    if (view.player()->playbackState() == QMediaPlayer::PlayingState) {
        // This part runs only while the clip is still going. If the two seconds are already over
        // there is nothing to pause, and the position bar is tested straight away.
        EXPECT_EQ(view.playButton()->accessibleName(), QStringLiteral("Pause video"));
        ASSERT_TRUE(test::tabTo(view.playButton()));
        ASSERT_TRUE(test::pressKey(view.playButton(), Qt::Key_Space));
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.player()->playbackState() != QMediaPlayer::PlayingState; }, 2000));
    }
    // The Home key on the position bar goes back to the start.
    ASSERT_TRUE(test::tabTo(view.positionBar()));
    ASSERT_TRUE(test::pressKey(view.positionBar(), Qt::Key_Home));
    // Seeking is asynchronous, so the position is polled. Playback has been paused or has ended by
    // now, so the position does not run on from zero before it is seen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.player()->position() == 0; }, 2000));
}

// One preview takes each record in turn, so a button left over from the state before would show up
// in the hidden list of the next.
TEST_F(ReaderViews, PostPreviewActionsFollowTheScheduleState)
{
    PostPreview preview(*workspace);
    struct Case {
        const char* status;
        QStringList shown;
        QStringList hidden;
        // Whether Move to Trash is enabled. The entry stays in the menu in each of these states,
        // so a missing entry and a disabled one are checked separately.
        bool trash;
    };
    // Each row gives a schedule status, the buttons expected, those that must be absent, and
    // whether trashing is allowed. A post being sent or already sent offers none of the three
    // actions. An uncertain one can be edited but neither posted nor trashed. A ready one also
    // leads to the schedule, and a post without a schedule offers the same except for that.
    const Case cases[] = {
        {"posting", {}, {"Post now…", "Edit post", "Open in studio"}, false},
        {"posted", {}, {"Post now…", "Edit post", "Open in studio"}, false},
        {"uncertain", {"Edit post", "Open in studio"}, {"Post now…"}, false},
        {"ready", {"Post now…", "Edit post", "Open in studio", "Open in Schedule"}, {}, true},
        {"", {"Post now…", "Edit post", "Open in studio"}, {"Open in Schedule"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        WorkspaceRecord post = draft(QStringLiteral("Hello there"));
        // An empty status means that no schedule is written at all, which is not the same as a
        // schedule with an empty status.
        if (*c.status)
            post.fields.insert("schedule", QJsonObject{{"status", c.status}});
        preview.setRecord(post);
        const QStringList shown = texts(preview.content());
        for (const QString& text : c.shown)
            EXPECT_TRUE(shown.contains(text)) << text.toStdString();
        for (const QString& text : c.hidden)
            EXPECT_FALSE(shown.contains(text)) << text.toStdString();
        // The menu is compared whole and in order, since its entries do not depend on the status;
        // what varies is only whether the last one is enabled.
        EXPECT_EQ(menuTexts(preview), (QStringList{"Copy text", "Add private outline", "Move to Trash"}));
        EXPECT_EQ(preview.trashAction()->isEnabled(), c.trash);
        EXPECT_EQ(shown.contains(QStringLiteral("Hello there")), true);
    }

    preview.setRecord(idea(QStringLiteral("An idea body")));
    const QStringList shown = texts(preview.content());
    EXPECT_TRUE(shown.contains("Post idea"));
    EXPECT_TRUE(shown.contains("Edit idea"));
    EXPECT_FALSE(shown.contains("Open in studio"));
    EXPECT_FALSE(shown.contains("Open in Schedule"));
    // An idea has no line for its last update, while the draft shown further down has one. The
    // name lookup gives null when the widget was never built.
    EXPECT_EQ(preview.content()->findChild<QLabel*>("post.lastUpdated"), nullptr);
    EXPECT_EQ(menuTexts(preview).last(), "Skip idea");

    // Moving to Trash writes at once; copying takes the body.
    const WorkspaceRecord post = draft(QStringLiteral("Trash me"));
    // This copy is kept as it was before trashing. Reusing it below is what makes the second
    // attempt a stale one.
    preview.setRecord(post);
    ASSERT_NE(preview.content()->findChild<QLabel*>("post.lastUpdated"), nullptr);
    preview.copyText();
    EXPECT_EQ(QApplication::clipboard()->text(), "Trash me");
    preview.resize(900, 900);
    preview.show();
    ASSERT_TRUE(test::clickMenuItem(preview.moreActions(), QStringLiteral("Move to Trash")));
    EXPECT_FALSE(stored(post.id())["trashedAt"].isEmpty());
    // A second attempt with the stale copy is refused with the store's sentence.
    preview.setRecord(post);
    preview.moveToTrash();
    EXPECT_TRUE(workspace->error().has_value());
}

// The preview follows its own record: new words go into the labels in place, any other change
// builds it again, and a change to another record leaves it as it is.
TEST_F(ReaderViews, PostPreviewFollowsOnlyItsOwnRecord)
{
    // The content widget's address serves as the measure throughout: the same pointer means the
    // labels were updated in place, a different one means the preview was built again.
    PostPreview preview(*workspace);
    // The fixed update time lies in the past, so the save further down has to produce a different
    // line.
    preview.setRecord(put(QStringLiteral("draft"), {{"title", "Shown"}, {"content", "First words"}, {"platform", "linkedin"},
                                                    {"updatedAt", "2026-01-02T03:04:05.000Z"}}, workspace->projectID()));
    const QString id = preview.record().id();
    QWidget* content = preview.content();
    // The label is looked up on each call, because a rebuild replaces the content widget and a
    // pointer kept from before would no longer be the label on display.
    const auto body = [&] { return preview.content()->findChild<QLabel*>("post.body")->text(); };
    const QString updatedBefore = preview.content()->findChild<QLabel*>("post.lastUpdated")->text();

    add(QStringLiteral("draft"), {{"title", "Another"}, {"content", "Elsewhere"}});
    EXPECT_EQ(preview.content(), content) << "another record's change leaves the preview alone";

    WorkspaceRecord edited = stored(id);
    edited.setText(QStringLiteral("content"), QStringLiteral("Second words"));
    workspace->save(edited);
    EXPECT_EQ(preview.content(), content) << "new words are taken in place";
    EXPECT_EQ(body(), QStringLiteral("Second words"));
    EXPECT_NE(preview.content()->findChild<QLabel*>("post.lastUpdated")->text(), updatedBefore);
    // The preview's own copy of the record moves along with its label; otherwise its actions would
    // go on working with the old words.
    EXPECT_EQ(preview.record().body(), QStringLiteral("Second words"));

    // Read again from the store, because the save before changed the stored record; the second
    // change must start from that version.
    edited = stored(id);
    edited.setText(QStringLiteral("title"), QStringLiteral("Renamed"));
    workspace->save(edited);
    EXPECT_NE(preview.content(), content) << "a new title builds the preview again";
    EXPECT_EQ(preview.content()->findChild<QLabel*>("post.title")->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(body(), QStringLiteral("Second words"));
}

// A preview on a page the shown window does not show takes a change in once its page is shown.
TEST_F(ReaderViews, APreviewOnAHiddenPageFollowsWhenShown)
{
    // The stack takes ownership of both pages, so the plain pointers need no delete. The first
    // page added becomes the current one, which leaves the preview hidden when the window is
    // shown.
    QStackedWidget window;
    auto* front = new QWidget;
    auto* preview = new PostPreview(*workspace);
    window.addWidget(front);
    window.addWidget(preview);
    preview->setRecord(put(QStringLiteral("draft"), {{"title", "Kept"}, {"content", "First words"}, {"platform", "linkedin"}},
                           workspace->projectID()));
    window.resize(900, 700);
    window.show();
    const auto body = [&] { return preview->content()->findChild<QLabel*>("post.body")->text(); };

    // Two saves are made while the page is hidden: new words, which a visible preview takes in
    // place, and a new title, which makes it build again. Neither may be lost when the page comes
    // forward.
    WorkspaceRecord edited = stored(preview->record().id());
    edited.setText(QStringLiteral("content"), QStringLiteral("Second words"));
    workspace->save(edited);
    edited = stored(edited.id());
    edited.setText(QStringLiteral("title"), QStringLiteral("Renamed"));
    workspace->save(edited);

    // The checks follow with no event processing in between, so the preview has to catch up as
    // part of being shown.
    window.setCurrentWidget(preview);
    EXPECT_EQ(body(), QStringLiteral("Second words"));
    EXPECT_EQ(preview->content()->findChild<QLabel*>("post.title")->text(), QStringLiteral("Renamed"));
    // Compares all the fields, so a preview that had corrected its labels but kept an old record
    // would fail here.
    EXPECT_EQ(preview->record().fields, stored(edited.id()).fields);

    // Trashed while its page is hidden: shown once more as it was, then closed as a gone item is.
    window.setCurrentWidget(front);
    workspace->trashLibraryItem(stored(edited.id()));
    window.setCurrentWidget(preview);
    EXPECT_EQ(body(), QStringLiteral("Second words"));
}

TEST_F(ReaderViews, PostPreviewSplitsThreadsAndResolvesArticleMarkers)
{
    // The two articles differ in what matters here only by the scheme of their address: https
    // makes a link that can be opened, http does not.
    add(QStringLiteral("article"), {{"title", "Published piece"}, {"platform", "x"}, {"referenceId", "ART-001"}, {"articleURL", "https://x.com/i/article/1"}});
    add(QStringLiteral("article"), {{"title", "Plain http piece"}, {"platform", "x"}, {"referenceId", "ART-002"}, {"articleURL", "http://x.com/i/article/2"}});
    const QString sep = QStringLiteral("\n\n<!-- quillmere:x-reply -->\n\n");
    // Three separators give four parts. The three replies each carry one marker: a published
    // article, one whose address is refused, and a reference that matches no article.
    const QString body = QStringLiteral("Opening") + sep + QStringLiteral("Reply one\n[[X article: ART-001]]") + sep
        + QStringLiteral("Reply two\n[[X article: ART-002]]") + sep + QStringLiteral("Reply three\n[[X article: ZZZ-009]]");
    PostPreview preview(*workspace);
    preview.setRecord(add(QStringLiteral("draft"), {{"content", body}, {"format", "thread"}, {"platform", "x"}}));
    QStringList headers;
    for (const QLabel* label : preview.content()->findChildren<QLabel*>("post.threadHeader"))
        headers << label->text();
    // The first part is the opening post and the numbering starts after it, so four parts end at
    // reply 3.
    EXPECT_EQ(headers, (QStringList{"Opening post", "Follow-up reply 1", "Follow-up reply 2", "Follow-up reply 3"}));
    const QStringList shown = texts(preview.content());
    EXPECT_TRUE(shown.contains("Open X article · Published piece"));
    // Not a plain https link: no link, only the article to edit.
    EXPECT_TRUE(shown.contains("X article · Plain http piece"));
    EXPECT_TRUE(shown.contains("Publish the article first to include its X link."));
    EXPECT_TRUE(shown.contains("Linked X article unavailable · ZZZ-009"));
    // Markers are replaced in each outcome, including the one that cannot be resolved, so the raw
    // notation does not reach the reader.
    EXPECT_FALSE(shown.join('\n').contains("[[X article"));

    auto* link = preview.content()->findChild<QAbstractButton*>("post.articleLink");
    ASSERT_NE(link, nullptr);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    ASSERT_TRUE(test::clickOn(link));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://x.com/i/article/1"))});

    // A post format keeps the body whole, markers included.
    preview.setRecord(add(QStringLiteral("draft"), {{"content", QStringLiteral("One\n[[X article: ART-001]]")}, {"format", "post"}, {"platform", "x"}}));
    EXPECT_TRUE(preview.content()->findChildren<QLabel*>("post.threadHeader").isEmpty());
    EXPECT_EQ(preview.content()->findChild<QLabel*>("post.body")->text(), "One\n[[X article: ART-001]]");
}

TEST_F(ReaderViews, LinkedArticleControlsPickCreateAndLockTheLink)
{
    PostPreview preview(*workspace);
    QList<QPair<WorkspaceRecord, WorkspaceRecord>> openedArticles;
    QObject::connect(&preview, &PostPreview::openArticleRequested,
                     [&](const WorkspaceRecord& article, const WorkspaceRecord& post) { openedArticles.append({article, post}); });
    // Looked up afresh on each call, since setRecord builds new content. A null result means that
    // the record has no article controls at all.
    auto controls = [&] { return preview.content()->findChild<QWidget*>("postArticle.controls"); };

    // Two posts that cannot carry an article: a manual quote on X, and a post for another
    // platform.
    preview.setRecord(add(QStringLiteral("draft"), {{"content", "Quote"}, {"platform", "x"}, {"manualQuote", true}}));
    EXPECT_EQ(controls(), nullptr);
    preview.setRecord(add(QStringLiteral("draft"), {{"content", "Post"}, {"platform", "linkedin"}}));
    EXPECT_EQ(controls(), nullptr);

    // No article in the project yet: the post's text can become one.
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{"title", "Small tools"}, {"content", "Small tools win."}, {"platform", "x"}});
    preview.setRecord(post);
    ASSERT_NE(controls(), nullptr);
    // With no article to choose from there is no picker; creating one from the post is the only
    // offer.
    EXPECT_EQ(preview.content()->findChild<QWidget*>("xArticle.picker"), nullptr);
    auto* create = preview.content()->findChild<QAbstractButton*>("xArticle.createLinked");
    ASSERT_NE(create, nullptr);
    preview.resize(900, 900);
    preview.show();
    ASSERT_TRUE(test::clickOn(create));
    test::settleEvents();
    ASSERT_EQ(openedArticles.size(), 1);
    // The article is read back from the workspace by the id the signal carried, which shows that
    // it was stored and not merely handed over.
    const WorkspaceRecord article = stored(openedArticles.first().first.id());
    EXPECT_EQ(article.kind, "article");
    EXPECT_EQ(article["body"], "Small tools win.");
    EXPECT_EQ(article["sourceContentID"], stored(post.id()).referenceID().value_or(post.id())) << "the post by its content reference";
    EXPECT_EQ(article.projectID(), projectID);
    // The link runs both ways: the article records the post as its source, and the post records
    // the article. Asking for a linked article again returns this one instead of making a second.
    EXPECT_EQ(stored(post.id())["xArticleID"], article.id());
    EXPECT_EQ(publishing::linkedArticleDraft(*workspace, stored(post.id())).id(), article.id());
    // A copy older than the stored post is refused.
    EXPECT_EQ(test::errorOf([&] { publishing::linkedArticleDraft(*workspace, post); }), "Save the current X post text before creating an article.");

    // Now linked: the picker names it; "None" stores an empty link.
    auto* picker = preview.content()->findChild<StudioChoicePicker*>("xArticle.picker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selection(), article.id());
    EXPECT_TRUE(texts(controls()).contains("Attached to this X post"));
    ASSERT_TRUE(test::clickMenuItem(picker->menuButton(), QStringLiteral("None")));
    EXPECT_TRUE(stored(post.id()).fields.contains("xArticleID"));
    EXPECT_EQ(stored(post.id())["xArticleID"], "");

    // An article of another project is refused by the save and the link stays as stored.
    const WorkspaceRecord elsewhere = put(QStringLiteral("article"), {{"title", "Elsewhere"}, {"platform", "x"}}, QStringLiteral("other-project"));
    preview.setLinkedArticle(elsewhere.id());
    EXPECT_EQ(workspace->error(), QStringLiteral("Choose an X article from this project."));
    EXPECT_EQ(stored(post.id())["xArticleID"], "");

    // A reply may change its link but offers neither create nor review.
    preview.setRecord(add(QStringLiteral("draft"), {{"content", "Reply"}, {"platform", "x"}, {"format", "reply"},
                                                    {"replyTo", QJsonObject{{"text", "t"}, {"url", "https://x.com/a/status/1"}, {"author", "a"}}}}));
    EXPECT_NE(preview.content()->findChild<QWidget*>("xArticle.picker"), nullptr);
    EXPECT_EQ(preview.content()->findChild<QWidget*>("postArticle.reviewPair"), nullptr);

    // Queued: no controls without a link; with one, shown without the picker.
    preview.setRecord(put(QStringLiteral("draft"), {{"content", "Queued"}, {"platform", "x"}, {"schedule", QJsonObject{{"status", "queued"}}}}, projectID));
    EXPECT_EQ(controls(), nullptr);
    preview.setRecord(put(QStringLiteral("draft"), {{"content", "Queued"}, {"platform", "x"}, {"xArticleID", article.id()},
                                                    {"schedule", QJsonObject{{"status", "queued"}}}},
                          projectID));
    ASSERT_NE(controls(), nullptr);
    EXPECT_EQ(preview.content()->findChild<QWidget*>("xArticle.picker"), nullptr);
    EXPECT_NE(preview.content()->findChild<QWidget*>("postArticle.open"), nullptr);
}

// Opened on demand, the preview, its article controls, its revision requests and its bookmark
// show what they show over the lists, each reading its record by id and the project's X articles
// by their summaries, and follow a change by reading them again; the lists stay unread.
TEST_F(ReaderViews, PreviewsOfAWorkspaceOpenedOnDemandReadTheirRecordsWithoutTheLists)
{
    // Four articles test the filter. "Piece" is for X and "Unlinked" names no platform, and both
    // count as X articles of this project. The LinkedIn one and the one in another project are
    // left out, which gives the two expected below.
    const WorkspaceRecord piece = add(QStringLiteral("article"), {{"title", "Piece"}, {"platform", "x"}});
    add(QStringLiteral("article"), {{"title", "Unlinked"}});
    add(QStringLiteral("article"), {{"title", "On LinkedIn"}, {"platform", "linkedin"}, {"writingOnly", true}});
    put(QStringLiteral("article"), {{"title", "Elsewhere"}, {"platform", "x"}}, QStringLiteral("other-project"));
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{"title", "Small tools"}, {"content", "Small tools win."}, {"platform", "x"},
                                                               {"xArticleID", piece.id()},
                                                               {"reviewComments", QJsonArray{QJsonObject{{"text", "old note"}}}}});
    add(QStringLiteral("draft"), {{"content", "Another"}});

    // A second workspace over the same folder as the fixture's. The fixture's reads through its
    // lists and serves as the reference; this one must give the same answers without loading them.
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    ASSERT_FALSE(lazy.startupError());
    const auto ids = [](const QList<WorkspaceRecord>& records) {
        QStringList found;
        for (const WorkspaceRecord& record : records)
            found << record.id();
        return found;
    };
    EXPECT_EQ(ids(projectXArticles(lazy, projectID)), ids(projectXArticles(*workspace, projectID)));
    EXPECT_EQ(ids(projectXArticles(lazy, projectID)).size(), 2);
    EXPECT_TRUE(projectXArticles(lazy, QStringLiteral("no-such-project")).isEmpty());

    // The same pair of views can be built over either workspace, so what they show is compared
    // directly instead of being spelled out twice.
    struct Views {
        explicit Views(Workspace& workspace, const WorkspaceRecord& record)
            : preview(workspace)
            , bookmark(record, workspace)
        {
            preview.setRecord(record);
        }
        PostPreview preview;
        BookmarkButton bookmark;
        QStringList shown() const { return texts(preview.content()); }
        QVariantList options() const
        {
            auto* picker = preview.content()->findChild<StudioChoicePicker*>("xArticle.picker");
            // A preview without a picker yields an empty list, so a missing picker shows up as a
            // wrong count rather than a crash.
            return picker ? picker->options() : QVariantList();
        }
    };
    // Fetches the one record by its id, which leaves the lists unread; the check on recordsRead()
    // further down depends on that.
    const std::optional<WorkspaceRecord> read = lazy.storedRecord(post.id());
    ASSERT_TRUE(read);
    Views listed(*workspace, stored(post.id()));
    Views onDemand(lazy, *read);
    EXPECT_EQ(onDemand.shown(), listed.shown());
    EXPECT_TRUE(onDemand.shown().contains("Piece"));
    EXPECT_EQ(onDemand.options(), listed.options());
    // The picker's "None" and the two X articles of the project.
    EXPECT_EQ(onDemand.options().size(), 3);
    EXPECT_EQ(onDemand.preview.revisionRequests()->current().fields, listed.preview.revisionRequests()->current().fields);
    EXPECT_EQ(onDemand.preview.revisionRequests()->rows().size(), 1);
    EXPECT_FALSE(lazy.recordsRead());

    // Each change reaches the views of the records it names, and those of the articles.
    const auto announce = [&] {
        lazy.refreshAfterExternalWrite();
        Q_EMIT lazy.recordsChanged();
        test::settleEvents();
    };
    QWidget* content = onDemand.preview.content();
    idea(QStringLiteral("Unrelated"));
    announce();
    EXPECT_EQ(onDemand.preview.content(), content) << "another record's change leaves the preview alone";
    // Two changes to the post, a rename and a bookmark, are announced together. The post is read
    // again before the second, because the first save changed it.
    WorkspaceRecord renamed = stored(post.id());
    renamed.setText(QStringLiteral("title"), QStringLiteral("Renamed"));
    workspace->save(renamed);
    workspace->setBookmarked(stored(post.id()), true);
    announce();
    EXPECT_EQ(onDemand.preview.content()->findChild<QLabel*>("post.title")->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(onDemand.preview.revisionRequests()->current().title(), QStringLiteral("Renamed"));
    EXPECT_EQ(onDemand.bookmark.accessibleName(), QStringLiteral("Remove bookmark"));
    // A change the on-demand workspace makes itself reaches them as well.
    lazy.setBookmarked(*lazy.storedRecord(post.id()), false);
    test::settleEvents();
    EXPECT_EQ(onDemand.bookmark.accessibleName(), QStringLiteral("Bookmark"));
    EXPECT_FALSE(onDemand.preview.revisionRequests()->current().isBookmarked());
    // The fixture's workspace now catches up with the bookmark the other one wrote, before it is
    // used for further writes.
    workspace->reload();
    // A new article of the project is offered at once.
    add(QStringLiteral("article"), {{"title", "Fresh"}, {"platform", "x"}});
    announce();
    // Both views move from three choices to four, though neither was given its record again.
    EXPECT_TRUE(onDemand.options().size() == 4 && listed.options().size() == 4);
    // The post moved to the trash: the revision requests show it no more.
    workspace->trashLibraryItem(stored(post.id()));
    announce();
    EXPECT_EQ(onDemand.preview.revisionRequests()->rows().size(), listed.preview.revisionRequests()->rows().size());
    // Asked once more at the end, because following a change could have loaded the lists even
    // where the first display did not.
    EXPECT_FALSE(lazy.recordsRead());
}

// A newsletter's preview on a workspace whose records stay on disk, as the window keeps it: a
// change elsewhere leaves it as it is, a rename of its newsletter shows at once, and nothing reads
// every record.
TEST_F(ReaderViews, ALongFormPreviewOnAWorkspaceLeftOnDiskFollowsItsRecordWithoutReadingEveryRecord)
{
    const WorkspaceRecord issue = add(QStringLiteral("newsletter"), {{"title", "Issue one"}, {"body", "Hello, readers."}});
    // The twenty drafts give the store records that have nothing to do with the newsletter, so
    // reading every record would be distinct from reading the one.
    for (int i = 0; i < 20; ++i)
        add(QStringLiteral("draft"), {{"content", QStringLiteral("Filler %1").arg(i)}});
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    LongFormPreview preview(lazy);
    // If the read failed, the empty record would show up in the title check below instead of an
    // empty optional being dereferenced.
    preview.setRecord(lazy.storedRecord(issue.id()).value_or(WorkspaceRecord()));
    EXPECT_EQ(preview.titleLabel()->text(), "Issue one");

    const auto announce = [&] {
        lazy.refreshAfterExternalWrite();
        Q_EMIT lazy.recordsChanged();
        test::settleEvents();
    };
    idea(QStringLiteral("Unrelated"));
    announce();
    EXPECT_EQ(preview.titleLabel()->text(), "Issue one");
    WorkspaceRecord renamed = stored(issue.id());
    renamed.setText(QStringLiteral("title"), QStringLiteral("Issue one, revised"));
    workspace->save(renamed);
    announce();
    EXPECT_EQ(preview.titleLabel()->text(), "Issue one, revised");
    EXPECT_FALSE(lazy.recordsRead());
}

TEST_F(ReaderViews, ThePrivateOutlineReplacesThePreviewWhileItsItemExists)
{
    PostPreview preview(*workspace);
    // The post has a previous plan but no current one. The action therefore says "Add": only the
    // current plan decides between adding and viewing.
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{"content", "Body"}, {"previousPlanMarkdown", "- older"}});
    preview.setRecord(post);
    EXPECT_EQ(preview.outlineAction()->text(), "Add private outline");
    preview.resize(900, 900);
    preview.show();
    ASSERT_TRUE(test::clickMenuItem(preview.moreActions(), QStringLiteral("Add private outline")));
    auto* outline = qobject_cast<PostPreviewOutline*>(preview.outline());
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(outline->isVisibleTo(&preview));
    EXPECT_FALSE(preview.content()->isVisibleTo(&preview));
    // Saving twice is what sets up the restore. The second save moves "- earlier" into the place
    // of the previous plan, so restoring brings that back and not the "- older" the post started
    // with.
    outline->editor()->setPlainText(QStringLiteral("- earlier"));
    ASSERT_TRUE(test::clickOn(outline->saveButton()));
    outline->editor()->setPlainText(QStringLiteral("- first\n- second"));
    ASSERT_TRUE(test::clickOn(outline->saveButton()));
    EXPECT_EQ(stored(post.id())["planMarkdown"], "- first\n- second");
    ASSERT_TRUE(outline->restoreButton()->isVisibleTo(outline));
    // Restoring writes to the store directly; no click on the save button follows.
    outline->restorePrevious();
    EXPECT_EQ(stored(post.id())["planMarkdown"], "- earlier");

    // A plan changed elsewhere meanwhile is not overwritten: the save says so and stores nothing.
    WorkspaceRecord elsewhere = stored(post.id());
    elsewhere.setText("planMarkdown", "- from the agent");
    workspace->save(elsewhere);
    outline->editor()->setPlainText(QStringLiteral("- mine"));
    ASSERT_TRUE(test::clickOn(outline->saveButton()));
    EXPECT_EQ(stored(post.id())["planMarkdown"], "- from the agent");
    EXPECT_TRUE(workspace->error().has_value());
    // The refusal is cleared so that the steps below start without an error.
    workspace->setError(std::nullopt);

    ASSERT_TRUE(test::clickOn(outline->backButton()));
    QApplication::processEvents();
    EXPECT_EQ(preview.outline(), nullptr);
    // A plan is stored by now, so the same action offers to view it.
    EXPECT_EQ(preview.outlineAction()->text(), "View private outline");

    // Trashed from elsewhere: the preview comes back.
    preview.showOutline();
    ASSERT_NE(preview.outline(), nullptr);
    // Trashing the post closes the outline before the call returns: the check follows without any
    // event processing, unlike the one after the back button.
    workspace->trashLibraryItem(stored(post.id()));
    EXPECT_EQ(preview.outline(), nullptr);
    EXPECT_TRUE(preview.content()->isVisibleTo(&preview));
}

TEST_F(ReaderViews, TheActionsFallBackToAColumnWhenNarrow)
{
    const WorkspaceRecord post = add(QStringLiteral("draft"),
        {{"title", "Ready"}, {"platform", "x"}, {"content", "Text"}, {"schedule", QJsonObject{{"status", "ready"}}}});
    PostPreview preview(*workspace);
    preview.setRecord(post);
    preview.resize(900, 700);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    ActionRow* actions = preview.actions();
    ASSERT_NE(actions, nullptr);
    // These pointers are used across both resizes, so the row has to rearrange the same buttons
    // and may not build new ones.
    const auto buttons = actions->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_TRUE(actions->isRow());

    // Too narrow for the row: a column, every button whole and inside the pane.
    preview.resize(260, 700);
    QApplication::processEvents();
    EXPECT_FALSE(actions->isRow());
    for (QAbstractButton* button : buttons) {
        // At least its preferred width means that a button's label is not cut. The next check maps
        // the button's right edge into the pane and requires it to lie within the pane's width.
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_LE(button->mapTo(&preview, QPoint(button->width(), 0)).x(), preview.width()) << button->text().toStdString();
    }
    // The column keeps the order of the row: the button that is leftmost when wide is on top when
    // narrow.
    EXPECT_LT(buttons.at(0)->y(), buttons.at(1)->y());

    preview.resize(900, 700);
    QApplication::processEvents();
    EXPECT_TRUE(actions->isRow());
    // The centres are compared with a tolerance of one pixel, since buttons on one line may differ
    // in height and round differently.
    EXPECT_NEAR(buttons.at(0)->geometry().center().y(), buttons.at(1)->geometry().center().y(), 1);
    EXPECT_LT(buttons.at(0)->x(), buttons.at(1)->x());
}

TEST_F(ReaderViews, AttachmentsShowVideoBeforeImageAndNoteMissingFiles)
{
    const QString source = folder.file("pic.png");
    QImage(40, 30, QImage::Format_RGB32).save(source);
    const QJsonObject image = media::attachImage(*workspace, source);
    PostPreview preview(*workspace);
    // Past the save rules, which keep one attachment: a record may still arrive with both.
    preview.setRecord(put(QStringLiteral("draft"), {{"content", "x"}, {"image", image}, {"video", QJsonObject{{"id", "missing"}}}}, projectID));
    // One pattern finds both kinds of block in child order, so the first entry being the video is
    // the check that it was placed before the image.
    const QList<QWidget*> blocks = preview.content()->findChildren<QWidget*>(QRegularExpression("^post\\.attachment\\."));
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0]->objectName(), "post.attachment.video");
    EXPECT_TRUE(texts(blocks[0]).contains("Attachment unavailable"));
    for (const StudioIconLabel* label : blocks[0]->findChildren<StudioIconLabel*>()) {
        if (label->text() == QLatin1String("Attachment unavailable")) {
            EXPECT_EQ(label->colors().title, studioIconLabelColors(studioPaletteOf(label), false, true).title);
        }
    }
    const MediaPlayerView* player = blocks[1]->findChild<MediaPlayerView*>();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->shows(), MediaPlayerView::Shows::image);

    // A video in the workspace's videos folder plays, and keeps its player through other changes.
    QDir().mkpath(media::videosFolder(*workspace));
    const QString clip = QDir(media::videosFolder(*workspace)).filePath("clip.mp4");
    // The picture's bytes under an .mp4 name are enough, because the view decides by extension and
    // presence. No playback is attempted here.
    QFile::copy(source, clip);
    // From here to the end of the test this name hides the fixture's stored() helper.
    const auto stored = test::storeAsAttached(clip, media::videosFolder(*workspace));
    const WorkspaceRecord video = put(QStringLiteral("local-video"), {{"path", stored.path}, {"hash", stored.hash}});
    // The post holds only the id. The file is found through the local-video record with that id,
    // which carries the path and the hash.
    preview.setRecord(put(QStringLiteral("draft"), {{"content", "x"}, {"format", "video"}, {"video", QJsonObject{{"id", video.id()}}}}, projectID));
    // Searches the current content each time, so a rebuilt preview would give a different player
    // view and fail the comparison below.
    auto playerOf = [&] {
        auto* block = preview.content()->findChild<QWidget*>("post.attachment.video");
        return block ? block->findChild<MediaPlayerView*>() : nullptr;
    };
    MediaPlayerView* playing = playerOf();
    ASSERT_NE(playing, nullptr);
    ASSERT_EQ(playing->shows(), MediaPlayerView::Shows::video);
    QMediaPlayer* backend = playing->player();
    // A change to another record must not interrupt a video: the view, its player and the source
    // all have to be the same afterwards.
    draft(QStringLiteral("Something else"));
    QApplication::processEvents();
    EXPECT_EQ(playerOf(), playing);
    EXPECT_EQ(playing->player(), backend);
    EXPECT_EQ(backend->source(), QUrl::fromLocalFile(stored.path));
}

TEST_F(ReaderViews, RevisionRequestsAreListedComposedAndStored)
{
    auto preferences = Preferences::temporary();
    // One below the value where the counter stops, so the first request raises it to 5 and the
    // second must leave it there.
    preferences->set(Preferences::Key::completedWriting, 4);
    RevisionRequestSection section(*workspace, preferences.get());
    bool agent = false;
    // The section asks this function whenever it needs to know, and the flag stays false
    // throughout. What enables the button below is therefore the workspace setting alone.
    section.setAgentConnected([&] { return agent; });
    int sent = 0;
    QObject::connect(&section, &RevisionRequestSection::requestSent, [&] { ++sent; });

    // A comment without a request id is an older note. It is given an id from its position,
    // "legacy-0", is labelled as a saved note and cannot be withdrawn.
    const WorkspaceRecord post = add(QStringLiteral("draft"), {{"content", "Some text"}, {"reviewComments", QJsonArray{QJsonObject{{"text", "old note"}}}}});
    section.setRecord(post);
    ASSERT_EQ(section.rows().size(), 1);
    auto* row = static_cast<StudioRevisionRequestRow*>(section.rows().first());
    EXPECT_EQ(row->request().id, "legacy-0");
    EXPECT_EQ(row->request().state, "Saved note");
    EXPECT_EQ(row->withdrawButton(), nullptr);

    // No writer: the button is there but disabled, with the hint; the cloud setting enables it at once.
    EXPECT_TRUE(section.addButton()->isVisibleTo(&section));
    EXPECT_FALSE(section.addButton()->isEnabled());
    EXPECT_TRUE(section.hintLabel()->isVisibleTo(&section));
    // The section is not given its record again; it has to notice the changed setting by itself.
    workspace->set("writingConnection", "api");
    EXPECT_TRUE(section.addButton()->isEnabled());
    EXPECT_FALSE(section.hintLabel()->isVisibleTo(&section));

    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    ASSERT_TRUE(test::clickOn(section.addButton()));
    EXPECT_TRUE(section.isComposing());
    EXPECT_EQ(section.field()->placeholderText(), "For example, tighten the opening and keep the source links.");
    // One character over the limit; 4000 characters are accepted further down. Text made of spaces
    // alone is refused as well.
    section.setComposedText(QString(4001, QLatin1Char('a')));
    EXPECT_FALSE(section.sendButton()->isEnabled());
    section.setComposedText(QStringLiteral("   "));
    EXPECT_FALSE(section.sendButton()->isEnabled());
    // Cancel keeps the text for the same item.
    section.setComposedText(QStringLiteral("  Tighten the opening \n"));
    ASSERT_TRUE(test::clickOn(section.cancelButton()));
    ASSERT_TRUE(test::clickOn(section.addButton()));
    EXPECT_EQ(section.composedText(), "  Tighten the opening \n");
    ASSERT_TRUE(section.sendButton()->isEnabled());
    ASSERT_TRUE(test::clickOn(section.sendButton()));

    const QJsonArray comments = stored(post.id()).fields.value("reviewComments").toArray();
    // The new request is appended after the old note, so it is entry 1 here and also row 1 of the
    // list.
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments[1].toObject().value("text"), "Tighten the opening");
    EXPECT_EQ(comments[1].toObject().value("revisionRequestID").toString().size(), 36);
    EXPECT_FALSE(section.isComposing());
    EXPECT_TRUE(section.composedText().isEmpty());
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(preferences->get(Preferences::Key::completedWriting).toInt(), 5);
    ASSERT_EQ(section.rows().size(), 2);
    EXPECT_EQ(static_cast<StudioRevisionRequestRow*>(section.rows()[1])->request().state, "Waiting for your computer to revise");

    // The counter stops at 5; a queued post takes no new request and shows it waiting.
    ASSERT_TRUE(test::clickOn(section.addButton()));
    section.setComposedText(QString(4000, QLatin1Char('b')));
    section.send();
    EXPECT_EQ(preferences->get(Preferences::Key::completedWriting).toInt(), 5);
    WorkspaceRecord queued = stored(post.id());
    queued.fields.insert("schedule", QJsonObject{{"status", "queued"}});
    // The post is queued in the store and the section picks that up on its own. The request
    // already made stays listed, but its state changes to waiting for an item that can be edited.
    putRecord(queued);
    EXPECT_FALSE(section.addButton()->isVisibleTo(&section));
    EXPECT_EQ(static_cast<StudioRevisionRequestRow*>(section.rows()[1])->request().state, "Waiting for an editable item");

    // A failing store leaves the composer open with its text.
    const WorkspaceRecord other = draft(QStringLiteral("Other"));
    section.setRecord(other);
    ASSERT_TRUE(test::clickOn(section.addButton()));
    section.setComposedText(QStringLiteral("Shorter"));
    // The stored post is trashed, and the section is then given a copy with the same id that does
    // not know it. The send button stays usable that way, and the refusal comes from the store
    // when the request is written.
    workspace->trashLibraryItem(other);
    section.setRecord(WorkspaceRecord(QStringLiteral("draft"), {{"id", other.id()}, {"content", "Other"}}));
    // The same item: its composer stays open with the words.
    ASSERT_TRUE(section.isComposing());
    ASSERT_TRUE(test::clickOn(section.sendButton()));
    EXPECT_EQ(workspace->error(), QStringLiteral("This item is no longer available."));
    EXPECT_TRUE(section.isComposing());
    EXPECT_EQ(section.composedText(), "Shorter");
}

TEST_F(ReaderViews, ReplyDraftsAreMadeOnceWithTheirFieldsCut)
{
    const QString longTitle(200, QLatin1Char('t'));
    const QString parent(6000, QLatin1Char('p'));
    // Counted beforehand, because the check below is about how many drafts are added and not how
    // many there are.
    const qsizetype draftsBefore = ofKind("draft").size();
    // The author has 120 characters and the parent text 6000, both over the limits a reply draft
    // keeps.
    const WorkspaceRecord mention = put(QStringLiteral("reply-inbox"),
                                        {{"id", "reply-1"}, {"author", QString(120, QLatin1Char('a'))}, {"text", "Nice"}, {"url", "https://x.com/a/status/1"},
                                         {"parent", QJsonObject{{"text", parent}}}});
    put(QStringLiteral("reply-inbox"), {{"id", "reply-2"}, {"author", "b"}, {"text", "Hm"}, {"parent", QJsonObject{{"text", ""}}}});
    ReplyDraftButton button(*workspace);
    button.setMention(mention);
    EXPECT_EQ(button.text(), "Draft a reply");
    QList<WorkspaceRecord> asked;
    QObject::connect(&button, &ReplyDraftButton::draftReplyRequested, [&](const WorkspaceRecord& r) { asked << r; });
    // The click only asks for a draft and passes the mention on; the draft itself is made by the
    // call below.
    button.click();
    ASSERT_EQ(asked.size(), 1);

    const WorkspaceRecord reply = audience::makeReplyDraft(*workspace, asked.first().id(), projectID);
    // The two uses of the author are cut at different lengths: the title keeps all 120 characters,
    // since they are fewer than 150, while the author field is cut to 100. The context keeps the
    // first 4500 of the parent's 6000.
    EXPECT_EQ(reply["title"], QStringLiteral("Reply to ") + QString(120, QLatin1Char('a')).left(150));
    EXPECT_EQ(reply.fields.value("replyTo").toObject().value("author").toString().size(), 100);
    EXPECT_EQ(reply.fields.value("replyTo").toObject().value("context").toString(), parent.left(4500));
    EXPECT_FALSE(reply.fields.contains("brief"));
    // The button changes its words once the draft exists, without being given the mention again.
    EXPECT_EQ(button.text(), "Open draft");
    // Asking again for the same mention returns the draft already made. The count is checked
    // before the second mention gets a draft of its own.
    EXPECT_EQ(audience::makeReplyDraft(*workspace, "reply-1", projectID).id(), reply.id());
    EXPECT_EQ(ofKind("draft").size(), draftsBefore + 1);
    EXPECT_EQ(audience::makeReplyDraft(*workspace, "reply-2", projectID).fields.value("replyTo").toObject().value("context"), "");
    // An id that matches no mention is an error and not an empty draft.
    EXPECT_THROW(audience::makeReplyDraft(*workspace, "reply-9", projectID), WorkspaceError);
}

// Writes one picture of each preview per theme for looking at. The test itself checks only that
// the files could be saved and compares them with nothing.
TEST_F(ReaderViews, PicturesOfThePreviewsInEachTheme)
{
    add(QStringLiteral("article"), {{"title", "Published piece"}, {"platform", "x"}, {"referenceId", "ART-001"}, {"articleURL", "https://x.com/i/article/1"}});
    const QString sep = QStringLiteral("\n\n<!-- quillmere:x-reply -->\n\n");
    const QString thread = QStringLiteral("Small tools win because they finish.") + sep + QStringLiteral("Read more below.\n[[X article: ART-001]]");
    const WorkspaceRecord post = add(QStringLiteral("draft"),
                                     {{"title", "Why small tools win"}, {"content", thread},
                                      {"format", "followup"}, {"platform", "x"}, {"referenceId", "PRO-001"},
                                      {"reviewComments", QJsonArray{QJsonObject{{"text", "Tighten the opening"}, {"revisionRequestID", "r1"}}}}});
    const WorkspaceRecord newsletter = add(QStringLiteral("newsletter"),
                                           {{"title", "Field notes 12"}, {"subtitle", "What changed this week"},
                                            {"body", "## Opening\n\nA *short* note with **weight** and a [link](https://example.com).\n\n- one\n- two"}});
    const QString out = test::outputFolder(QStringLiteral("library-reader"));
    for (StudioTheme theme : {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light}) {
        // Palette and views are made anew for each theme, so nothing carries over from the theme
        // before, and the palette outlives the views declared after it.
        const StudioPalette palette{theme};
        PostPreview preview(*workspace);
        preview.setRecord(post);
        LongFormPreview longForm(*workspace);
        longForm.setRecord(newsletter);
        for (QWidget* view : {static_cast<QWidget*>(&preview), static_cast<QWidget*>(&longForm)}) {
            // The appearance is applied before the view is sized and shown, so its first layout
            // already uses the theme.
            studioAppearance(view, palette);
            view->resize(760, 900);
            view->show();
        }
        // Lets the pending layout and show events run, so that the pictures are taken of finished
        // views.
        QApplication::processEvents();
        EXPECT_TRUE(preview.grab().save(out + QStringLiteral("/post-preview-%1.png").arg(rawValue(theme))));
        EXPECT_TRUE(longForm.grab().save(out + QStringLiteral("/long-form-%1.png").arg(rawValue(theme))));
    }
}
