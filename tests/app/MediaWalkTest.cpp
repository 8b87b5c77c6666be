// A writer attaching a video for the first time, in the window at 1280 by 720: the studio's media
// panel on X, Instagram and LinkedIn drafts (attach, replace, save, remove, and a MOV typed into the
// dialog on X) and the inline editor's video row, with Tab walked through each and pictures under
// test-output/media-use/.
#include "../editors/TestVideo.h"
#include "app/WorkspaceWindowFixture.h"
#include "design/controls/StudioChoicePicker.h"
#include "editors/ui/DraftMediaRow.h"
#include "editors/ui/DraftMediaSection.h"
#include "editors/ui/DraftStudioPage.h"
#include "media/WorkspaceMedia.h"
#include "views/MediaFileChooser.h"

#include <QMessageBox>
#include <QTextEdit>

namespace quillmere {
namespace {

using editors::DraftMediaSection;
using editors::MediaFileChooser;

// Drives the window as a writer would: video() makes the clips, choose() answers in place of the
// file dialog, and the helpers below click, wait and walk the focus. Several helpers use ASSERT,
// which leaves the helper alone and not the calling test, so a test goes on after a failed one.
class MediaWalk : public WindowTest {
protected:
    // A fixed size keeps the pictures comparable and gives the in-sight checks a definite window
    // to measure against.
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }
    void TearDown() override
    {
        // The picker is static and holds a lambda that captures this fixture, so it must be
        // cleared before the fixture goes away.
        MediaFileChooser::setPicker({});
        WindowTest::TearDown();
    }

    QString video(const QString& name, test::TestVideoSpec spec = {})
    {
        const QString path = files.file(name);
        EXPECT_TRUE(test::writeTestVideo(path, spec)) << name.toStdString();
        return path;
    }
    // The file dialog answers with `path` (none: cancelled), and remembers the patterns it offered.
    void choose(std::optional<QString> path)
    {
        // The path is captured by value, so the answer stays the same for later openings until
        // choose() is called again.
        MediaFileChooser::setPicker([this, path](const std::optional<QString>&, const QStringList& patterns) {
            offered = patterns;
            return path;
        });
    }
    // Hidden widgets can share the type, so the first visible one is taken; with no name given,
    // every T under the window is a candidate. Null when none is showing, which openStudio() uses
    // to keep waiting.
    template <typename T> T* shownChild(const QString& name = {}) const
    {
        for (T* widget : window->findChildren<T*>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    void picture(const QString& name)
    {
        // The wait and the settling let pending layout and painting finish, so the picture shows
        // the state the test has just reached.
        QTest::qWait(50);
        test::settleEvents();
        EXPECT_TRUE(window->grab().save(test::outputFolder(QStringLiteral("media-use")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    static QString describe(QWidget* widget)
    {
        QString text = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
        if (!widget->accessibleName().isEmpty())
            text += QStringLiteral(" [") + widget->accessibleName() + QLatin1Char(']');
        return text;
    }
    // Tab from the first control under `root` until the focus comes round again: every control there
    // is reached, shows the ring and lies inside the window.
    void walkTabs(QWidget* root, const QString& name)
    {
        QApplication::setActiveWindow(window.get());
        // The controls that ought to be reachable are gathered first; whatever is left of them
        // after the walk is reported by name at the end.
        const QSet<QWidget*> expected = test::tabStops(*root);
        QSet<QWidget*> reached;
        QWidget* first = nullptr;
        int shown = 0;
        // The limit ends the walk if the focus falls into a loop that never comes back to the
        // first control.
        for (int press = 0; press < 300; ++press) {
            QWidget* before = QApplication::focusWidget();
            const auto* plain = qobject_cast<QPlainTextEdit*>(before);
            const auto* rich = qobject_cast<QTextEdit*>(before);
            // A text field that does not pass Tab on takes it as input, so the focus stays where
            // it is.
            const bool keepsTab = (plain && !plain->tabChangesFocus()) || (rich && !rich->tabChangesFocus());
            QString textBefore = plain ? plain->toPlainText() : rich ? rich->toPlainText() : QString();
            ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Tab));
            QWidget* now = QApplication::focusWidget();
            if (keepsTab && now == before) {
                const QString textAfter = plain ? plain->toPlainText() : rich->toPlainText();
                ADD_FAILURE() << name.toStdString() << ": Tab kept by " << describe(before).toStdString()
                              << (textAfter != textBefore ? " (it typed into the text)" : "");
                // The failure is already noted. Undo takes back the typed tab so the draft's text
                // is as before, and Ctrl+Tab then leaves the field, so that the controls after it
                // are still checked.
                ASSERT_TRUE(test::pressKey(before, Qt::Key_Z, Qt::ControlModifier));
                ASSERT_TRUE(test::pressKey(before, Qt::Key_Tab, Qt::ControlModifier));
                now = QApplication::focusWidget();
                if (now == before) {
                    ADD_FAILURE() << "Ctrl+Tab too";
                    break;
                }
            }
            ASSERT_NE(now, nullptr) << name.toStdString();
            // `first` is the control the first Tab landed on, not the one focused at the start, so
            // coming back to it closes a full circle. Focus that did not move ends the walk as
            // well.
            if (now == first || now == before)
                break;
            if (!first)
                first = now;
            reached.insert(now);
            QApplication::processEvents();
            // The Tab chain runs through the whole window, so controls outside `root` are passed
            // through without being checked.
            if (!root->isAncestorOf(now))
                continue;
            // Item views are excused from the ring but still have to pass the checks on position
            // and visibility below.
            if (!qobject_cast<QAbstractItemView*>(now)) {
                auto* ring = window->findChild<QFocusFrame*>(QStringLiteral("studioFocusRing"));
                ASSERT_NE(ring, nullptr);
                // One focus frame serves the whole window and moves from control to control, so it
                // must be visible and also attached to the control that has the focus.
                EXPECT_TRUE(ring->isVisible() && ring->widget() == now) << name.toStdString() << ": no ring on " << describe(now).toStdString();
            }
            const QRect inWindow(now->mapTo(window.get(), QPoint(0, 0)), now->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << name.toStdString() << ": outside the window " << describe(now).toStdString();
            // A control clipped by a scroll area can still have a rectangle inside the window, so
            // the region really visible is checked too.
            EXPECT_FALSE(now->visibleRegion().isEmpty()) << name.toStdString() << ": scrolled out of sight " << describe(now).toStdString();
            // Takes a picture at every sixth control under `root`: 14 controls give the pictures
            // -tab-6 and -tab-12.
            if (++shown % 6 == 0)
                picture(name + QStringLiteral("-tab-") + QString::number(shown));
        }
        for (QWidget* missed : expected - reached)
            ADD_FAILURE() << name.toStdString() << ": Tab never reaches " << describe(missed).toStdString();
    }

    editors::DraftStudioPage* openStudio(const WorkspaceRecord& draft)
    {
        QApplication::setActiveWindow(window.get());
        window->open(draft);
        editors::DraftStudioPage* page = nullptr;
        // The page is assigned inside the condition, so it is still null if the wait runs out;
        // callers check it before use.
        EXPECT_TRUE(test::waitUntil([&] { return (page = shownChild<editors::DraftStudioPage>()) != nullptr; }));
        return page;
    }
    // Picks the media type from the panel's picker as the writer does.
    void pickKind(DraftMediaSection* section, const QString& label)
    {
        ASSERT_TRUE(test::clickMenuItem(section->kindPicker()->opener(), label)) << label.toStdString();
    }
    void attachThrough(DraftMediaSection* section, const QString& path)
    {
        choose(path);
        // The spy is set up before the click, so a quick finish is not missed. The signal is
        // awaited for refused files as well, which the MOV step below depends on.
        QSignalSpy finished(section, &DraftMediaSection::attachFinished);
        ASSERT_TRUE(test::clickOn(section->videoButton()));
        ASSERT_TRUE(test::waitUntil([&] { return finished.count() > 0; }, 20000));
        test::settleEvents();
    }

    // Reads the workspace's records and not the page's state, so it shows what was really stored.
    // An unknown id gives an empty record, and comparisons on it fail without a crash.
    WorkspaceRecord storedDraft(const QString& id) const
    {
        for (const WorkspaceRecord& record : ws->records())
            if (record.id() == id)
                return record;
        return {};
    }

    test::TempFolder files;
    QStringList offered;
};

TEST_F(MediaWalk, StudioVideoOnEachPlatform)
{
    // The second clip has its own name and size, so a replacement can be told from the first; the
    // third differs by its .mov ending.
    const QString first = video(QStringLiteral("harbour walk.mp4"), {.frames = 20});
    const QString second = video(QStringLiteral("second take.mp4"), {.width = 640, .height = 360, .frames = 20});
    const QString mov = video(QStringLiteral("phone clip.mov"), {.frames = 20});
    struct Case {
        const char* platform;
        const char* format;
        const char* formatAfter;
    };
    // Each case gives the format before and after attaching: X goes from image to post, Instagram
    // from image to video, and LinkedIn stays at post.
    for (const Case& c : {Case{"x", "image", "post"}, Case{"instagram", "image", "video"}, Case{"linkedin", "post", "post"}}) {
        const QString platform = QString::fromLatin1(c.platform);
        SCOPED_TRACE(c.platform);
        const WorkspaceRecord draft = add(QStringLiteral("draft"), {{QStringLiteral("title"), QString(QStringLiteral("Harbour ") + platform)},
                                                                    {QStringLiteral("platform"), platform},
                                                                    {QStringLiteral("format"), QString::fromLatin1(c.format)},
                                                                    {QStringLiteral("content"), QStringLiteral("The harbour at dawn.")}});
        editors::DraftStudioPage* page = openStudio(draft);
        ASSERT_NE(page, nullptr);
        auto* section = page->findChild<DraftMediaSection*>();
        ASSERT_NE(section, nullptr);
        picture(platform + QStringLiteral("-0-opened"));
        pickKind(section, QStringLiteral("Video"));
        ASSERT_TRUE(section->videoButton()->isVisible());
        EXPECT_EQ(section->videoButton()->text(), QStringLiteral("Attach video…"));
        // The action stands 8 points beside the picker.
        QWidget* picker = section->kindPicker();
        // Both edges are mapped to window coordinates, as the two widgets may have different
        // parents. A picker at 300 that is 120 wide puts the button at 428.
        EXPECT_EQ(section->videoButton()->mapTo(window.get(), QPoint(0, 0)).x(),
                  picker->mapTo(window.get(), QPoint(picker->width(), 0)).x() + 8);
        picture(platform + QStringLiteral("-1-video-chosen"));

        attachThrough(section, first);
        EXPECT_EQ(offered, QStringList{QStringLiteral("*.mp4")});
        // The streamed text is evaluated only when the expectation fails, so the empty optional is
        // never dereferenced on success.
        EXPECT_FALSE(ws->error()) << ws->error()->toStdString();
        // Taken from the page's working draft, as nothing has been saved yet; the object is kept
        // to compare ids after the replacement.
        QJsonObject attached = page->state().draft().fields.value(QStringLiteral("video")).toObject();
        EXPECT_EQ(attached.value(QStringLiteral("name")).toString(), QStringLiteral("harbour walk.mp4"));
        EXPECT_EQ(page->state().value(QStringLiteral("format")), QString::fromLatin1(c.formatAfter));
        ASSERT_NE(section->videoRow(), nullptr);
        EXPECT_EQ(section->videoButton()->text(), QStringLiteral("Replace video…"));
        // The focus comes back to the action, in sight with its ring (the window takes the focus
        // back from the file chooser when the desktop gets to it, so the test waits for it).
        test::waitUntil([&] { return QApplication::focusWidget() == section->videoButton(); });
        // The result of the wait is not checked there; if it runs out, this expectation reports
        // which widget has the focus instead.
        EXPECT_EQ(QApplication::focusWidget(), section->videoButton());
        // Equal rectangles mean that no part of the button is scrolled away or covered.
        EXPECT_EQ(section->videoButton()->visibleRegion().boundingRect(), section->videoButton()->rect());
        picture(platform + QStringLiteral("-2-attached"));

        attachThrough(section, second);
        const QJsonObject replaced = page->state().draft().fields.value(QStringLiteral("video")).toObject();
        EXPECT_EQ(replaced.value(QStringLiteral("name")).toString(), QStringLiteral("second take.mp4"));
        // A replacement gets an id of its own and does not take over the first video's.
        EXPECT_NE(replaced.value(QStringLiteral("id")), attached.value(QStringLiteral("id")));
        picture(platform + QStringLiteral("-3-replaced"));

        walkTabs(section, platform + QStringLiteral("-studio"));

        // Saving keeps the video.
        click(QStringLiteral("draft.save"));
        EXPECT_FALSE(ws->error()) << ws->error()->toStdString();
        // The whole object is compared, so the stored draft must hold the second video's id as
        // well as its name.
        EXPECT_EQ(storedDraft(draft.id()).fields.value(QStringLiteral("video")).toObject(), replaced);
        picture(platform + QStringLiteral("-4-saved"));

        ASSERT_TRUE(test::clickMenuItem(section->videoRow()->moreButton(), QStringLiteral("Remove video")));
        EXPECT_TRUE(page->state().attachedKinds().isEmpty());
        EXPECT_EQ(section->videoButton()->text(), QStringLiteral("Attach video…"));
        picture(platform + QStringLiteral("-5-removed"));

        if (platform == QLatin1String("x")) {
            // A QuickTime file typed into the dialog by name: refused, and nothing attached.
            const int videosBefore = int(QDir(media::videosFolder(*ws)).entryList(QDir::Files).size());
            attachThrough(section, mov);
            EXPECT_TRUE(page->state().attachedKinds().isEmpty());
            // Earlier clips may still lie in the folder, so the count is compared with the one
            // before and not with zero.
            EXPECT_EQ(int(QDir(media::videosFolder(*ws)).entryList(QDir::Files).size()), videosBefore);
            auto* alert = window->findChild<QMessageBox*>(QStringLiteral("errorAlert"));
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->text(), QStringLiteral("Attach an H.264 MP4."));
            picture(platform + QStringLiteral("-6-mov"));
            EXPECT_TRUE(alert->grab().save(test::outputFolder(QStringLiteral("media-use")) + QStringLiteral("/x-6-mov-alert.png")));
            ASSERT_TRUE(test::clickOn(alert->findChild<QPushButton*>(QStringLiteral("errorAlert.ok"))));
            EXPECT_TRUE(test::waitUntil([&] { return !ws->error(); }));
            // Clears the error even if the wait above ran out, so that the next platform does not
            // start with this one's message.
            ws->setError(std::nullopt);
        }
        // The page is closed before the next draft opens; otherwise shownChild() could find this
        // page again.
        window->closeRoute();
        test::settleEvents();
    }
}

// Unlike the studio, this editor stores the video as part of attaching, so the stored draft is
// read with no save in between. The Tab walk comes first, before a video is attached.
TEST_F(MediaWalk, InlineEditorVideoRow)
{
    const QString first = video(QStringLiteral("harbour walk.mp4"), {.frames = 20});
    const QString mov = video(QStringLiteral("phone clip.mov"), {.frames = 20});
    const WorkspaceRecord draft = add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("Harbour reel")},
                                                                {QStringLiteral("platform"), QStringLiteral("instagram")},
                                                                {QStringLiteral("format"), QStringLiteral("image")},
                                                                {QStringLiteral("content"), QStringLiteral("The harbour at dawn.")}});
    window->showRoute(library::EditPostRoute{draft});
    editors::PostInlineEditor* editor = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (editor = shownChild<editors::PostInlineEditor>()) != nullptr; }));
    picture(QStringLiteral("inline-0-opened"));
    walkTabs(editor, QStringLiteral("inline"));
    choose(first);
    ASSERT_TRUE(test::clickOn(editor->videoButton()));
    // No signal is watched here: the flag must already be set when the click returns, or this wait
    // would end at once with nothing attached.
    ASSERT_TRUE(test::waitUntil([&] { return !editor->attachingVideo(); }, 20000));
    test::settleEvents();
    EXPECT_FALSE(editor->message()) << editor->message()->toStdString();
    // Attaching moved the stored draft from image to video, the same change as for Instagram in
    // the studio.
    EXPECT_EQ(storedDraft(draft.id())[QStringLiteral("format")], QStringLiteral("video"));
    EXPECT_EQ(editor->videoName()->text(), QStringLiteral("harbour walk.mp4"));
    EXPECT_EQ(editor->videoButton()->text(), QStringLiteral("Replace video…"));
    picture(QStringLiteral("inline-1-attached"));
    choose(mov);
    ASSERT_TRUE(test::clickOn(editor->videoButton()));
    ASSERT_TRUE(test::waitUntil([&] { return !editor->attachingVideo(); }, 20000));
    test::settleEvents();
    picture(QStringLiteral("inline-2-mov"));
    // The refusal appears as the editor's own message, where the studio shows an alert.
    EXPECT_EQ(editor->message().value_or(QString()), QStringLiteral("Attach an H.264 MP4."));
    // The sentence stands under the text, scrolled into sight.
    auto* message = editor->findChild<QLabel*>(QStringLiteral("postEditor.message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Attach an H.264 MP4."));
    // The label has to be wholly in sight, not just present.
    EXPECT_EQ(message->visibleRegion().boundingRect(), message->rect());
    // A refused replacement leaves the earlier video on the stored draft.
    EXPECT_EQ(storedDraft(draft.id()).fields.value(QStringLiteral("video")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("harbour walk.mp4"));
}

} // namespace
} // namespace quillmere
