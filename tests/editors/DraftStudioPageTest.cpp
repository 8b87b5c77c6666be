// The draft studio offscreen over a real workspace: typing, saving, leaving with unsaved edits,
// a post whose outcome is unknown, proofreading's corrections, and pictures of each theme.
#include "support/QtWaits.h"
#include "app/ui/WorkspaceWindow.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/ReplyWritingField.h"
#include "design/writing/WritingTextView.h"
#include "design/writing/StudioXPostEditor.h"
#include "editors/ui/DraftPostText.h"
#include "editors/DraftPublishing.h"
#include "publishing/ui/PublicationReviewPage.h"
#include "editors/ui/DraftMediaSection.h"
#include "editors/ui/DraftPublishingActions.h"
#include "editors/ui/DraftRewriteControls.h"
#include "editors/ui/DraftStudioPage.h"
#include "editors/ui/DraftStudioSections.h"
#include "views/DraftBodyField.h"
#include "views/DraftTitleField.h"
#include "editors/ui/WritingStudioPage.h"
#include "workspace/RecoveryRecord.h"
#include "model/XThreadText.h"
#include "platform/preferences/Preferences.h"
#include "scheduling/ui/SchedulePage.h"
#include "scheduling/ui/SchedulePageState.h"
#include "support/MenuClicks.h"
#include "support/RecordingNavigator.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextEdit>

#include <functional>

using namespace quillmere;
using editors::DraftStudioPage;
using editors::DraftStudioSlot;

namespace {

// Lends each test a page over the fixture's workspace and logs what that page reports through its
// hooks. Google Test builds a new fixture per test, so both logs start empty, but two pages opened
// in one test write to the same logs.
class DraftStudioPageTest : public test::WorkspaceFixture {
protected:
    // These look at the bare page; the window's studio installs the sections.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // Sections are set through a static function, so one set elsewhere in the same process
        // would still be there for these pages. Clearing them before each test keeps the outcome
        // independent of test order.
        editors::removeDraftStudioSections();
    }
    // Returns a page that is already on screen, since the tests click and type into it at once.
    // The hooks capture the fixture, so a page must not outlive the test that opened it.
    std::unique_ptr<DraftStudioPage> open(const WorkspaceRecord& record)
    {
        editors::DraftStudioHooks hooks;
        hooks.onDirty = [this](bool dirty) { dirtyCalls.append(dirty); };
        hooks.showSchedule = [this](const WorkspaceRecord& stored) { scheduled.append(stored); };
        // A plain pointer: the fixture keeps ownership and outlives the page, which is a local of
        // the test body.
        hooks.preferences = preferences.get();
        auto page = std::make_unique<DraftStudioPage>(*workspace, record, hooks);
        page->resize(1000, 1200);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    // Keeps every call in order rather than the last value, so a test can tell one report of true
    // from a report per keystroke.
    QList<bool> dirtyCalls;
    QList<WorkspaceRecord> scheduled;
};

// The text of the label with that object name, which must exist on the page, since the result of
// the search is used directly.
QString label(const QWidget& page, const QString& name) { return page.findChild<QLabel*>(name)->text(); }

} // namespace

TEST_F(DraftStudioPageTest, TypingMarksDirtyOnceAndSavingStoresIt)
{
    const WorkspaceRecord stored = add("draft", {{"platform", "linkedin"}, {"format", "post"}, {"content", "Hello"}, {"title", "Hello"}});
    auto page = open(stored);
    EXPECT_EQ(label(*page, "draftStudio.heading"), "Find the words.");
    EXPECT_EQ(label(*page, "draft.characters"), "5 characters");
    QPlainTextEdit* title = page->findChild<editors::DraftTitleField*>()->field();
    ASSERT_TRUE(test::clickOn(title));
    // Selects the whole title first, so the typed word replaces "Hello" instead of being added to
    // it.
    ASSERT_TRUE(test::pressKey(title, Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(test::typeText(title, "Launch"));
    auto* body = page->findChild<editors::DraftBodyField*>();
    ASSERT_NE(body, nullptr);
    // Typing goes in at the cursor, so it is moved behind "Hello" first.
    body->view()->editor()->moveCursor(QTextCursor::End);
    ASSERT_TRUE(test::typeInto(body->view()->editor(), " "));
    // The waving hand with its skin tone is four UTF-16 units and has no key of its own, so it is
    // sent as the text of a single key press with key code 0.
    QKeyEvent wave(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("👋🏽"));
    QCoreApplication::sendEvent(body->view()->editor(), &wave);
    // The title and the body were both edited, several keystrokes in all, and still the hook heard
    // true just once.
    EXPECT_EQ(dirtyCalls, QList<bool>{true});
    // Five letters, the space and the hand make 7: the hand counts as one character although it
    // takes four UTF-16 units.
    EXPECT_EQ(label(*page, "draft.characters"), "7 characters");

    ASSERT_TRUE(test::clickOn(page->findChild<QPushButton*>("draft.save")));
    EXPECT_EQ(workspace->error(), std::nullopt);
    EXPECT_EQ(workspace->notice(), "Draft saved");
    // Saving reports false, which also readies the page to report the next edit as a new change.
    EXPECT_EQ(dirtyCalls, (QList<bool>{true, false}));
    // The qualifier is needed because the local record named stored hides the fixture's function
    // of the same name.
    EXPECT_EQ(this->stored(stored.id())["title"], "Launch");
    EXPECT_EQ(this->stored(stored.id())["content"], "Hello 👋🏽");
    // A second save carries the first one's updatedAt.
    EXPECT_TRUE(page->saveDraft());
}

TEST_F(DraftStudioPageTest, CopyTextGivesAThreadAsPostsWithoutReplyMarkers)
{
    const QString text = QStringLiteral("Opening post") + XThreadText::separator + QStringLiteral("First reply");
    const WorkspaceRecord stored = add("draft", {{"platform", "x"}, {"format", "thread"}, {"content", text}, {"title", "Thread"}});
    auto page = open(stored);
    // Emptied first, so text left on the clipboard by something else cannot satisfy the check
    // below.
    QGuiApplication::clipboard()->clear();
    auto* copy = page->findChild<QPushButton*>(QStringLiteral("draft.copy"));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(test::clickOn(copy));
    // The separator kept between stored posts comes out as one blank line, and nothing else of it
    // reaches the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Opening post\n\nFirst reply"));
}

TEST_F(DraftStudioPageTest, PlatformFormatAndReplyFollowTheDraft)
{
    auto page = open(add("draft", {{"platform", "x"}, {"format", "thread"}, {"content", QStringList{"One", "Two"}.join(XThreadText::separator)}}));
    auto* post = page->findChild<editors::DraftPostText*>();
    ASSERT_NE(post->xEditor(), nullptr);
    // The two parts joined by the separator become one writing field each.
    EXPECT_EQ(post->xEditor()->fields().size(), 2);
    auto* format = page->findChild<StudioFilterMenu*>("draft.format");
    EXPECT_EQ(format->value(), "Thread");
    // One entry for each format that DraftStudioState lists for X: post, followup, thread, image
    // and reply.
    EXPECT_EQ(format->choices()->actions().size(), 5);
    // LinkedIn has no thread, so the switch also resets the format to a single post, and the menu
    // shrinks to that one choice.
    page->state().setPlatform("linkedin");
    EXPECT_EQ(format->value(), "Single post");
    EXPECT_EQ(format->choices()->actions().size(), 1);
    // The X editor goes away with the platform, so a pointer to it taken earlier must not be used
    // after a switch.
    EXPECT_EQ(post->xEditor(), nullptr);

    page->state().setPlatform("x");
    // Reply is the last format in the list for X, so the last menu entry picks it, and the heading
    // changes to match.
    ASSERT_TRUE(test::clickMenuItem(format, format->choices()->actions().last()->text()));
    EXPECT_EQ(label(*page, "draftStudio.heading"), "Have the last word.");
    auto* fetch = page->findChild<QPushButton*>("draft.fetchReply");
    // Nothing can be fetched while the address is empty, so the button starts disabled.
    EXPECT_FALSE(fetch->isEnabled());
    ASSERT_TRUE(test::typeInto(page->findChild<QLineEdit*>("draft.replyURL"), " "));
    EXPECT_TRUE(fetch->isEnabled()); // white space counts
    // The address is kept exactly as typed, without trimming, which is why a lone space is enough
    // to enable the button above.
    EXPECT_EQ(page->state().replyValue("url"), " ");
}

TEST_F(DraftStudioPageTest, AKeystrokeLaysOutNothingUnlessACountOutgrowsItsRoom)
{
    const QString sep = XThreadText::separator;
    const QStringList posts{"First post.", "Second post.", "Third."};
    auto page = open(add("draft", {{"platform", "x"}, {"format", "thread"}, {"title", "T"}, {"content", posts.join(sep)}}));
    StudioXPostEditor* editor = page->findChild<editors::DraftPostText*>()->xEditor();
    ASSERT_NE(editor, nullptr);
    // The third post, "Third.", weighs 6, so the edits below can take its counter from one digit
    // to two and back.
    QTextEdit* typing = editor->fields()[2]->textView()->editor();
    ASSERT_TRUE(test::clickOn(typing->viewport()));
    typing->moveCursor(QTextCursor::End);
    // Lets the click and the cursor move finish their own work before counting starts.
    QCoreApplication::processEvents();

    // Every layout the page asks for, by the widgets that ask.
    struct Requests : QObject {
        // Set after construction, since a local struct with a base and default member values is
        // simplest to fill in by hand.
        QWidget* page = nullptr;
        int count = 0;
        // Sits on the application object and so sees the events of every object. It counts the
        // layout requests sent to the page or to a widget inside it, and returns false so that
        // each event still reaches its target.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // The widget check has to come before the cast, because an application-wide filter
            // also sees objects that are not widgets.
            if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()
                && (watched == page || page->isAncestorOf(static_cast<QWidget*>(watched))))
                ++count;
            return false;
        }
    } requests;
    requests.page = page.get();
    // Installed on the application rather than the page, because a filter on the page alone would
    // miss requests sent to the widgets inside it.
    qApp->installEventFilter(&requests);
    // A layout asks its parent's in the next pass: runs passes until one asks for none.
    auto settle = [&] {
        // The count before starts at -1, which no real count equals, so at least one pass runs.
        // The limit of 50 ends the loop even if layouts keep asking for one another.
        for (int pass = 0, before = -1; pass < 50 && before != requests.count; ++pass) {
            before = requests.count;
            QCoreApplication::processEvents();
        }
    };
    // Counts the requests caused by one action. It settles first so that requests left from
    // earlier work are not charged to the action, resets the count, acts, then settles again to
    // gather the follow-up requests of parent layouts.
    auto layoutsAfter = [&](const std::function<void()>& act) {
        settle();
        requests.count = 0;
        act();
        settle();
        return requests.count;
    };

    // "6/280" to "7/280", and the count of characters with as many digits as before: only the
    // line and the counts repaint.
    EXPECT_EQ(layoutsAfter([&] { EXPECT_TRUE(test::typeInto(typing, "!")); }), 0);
    // "Third." weighs 6 and the exclamation mark adds 1.
    EXPECT_EQ(editor->counter(2)->text(), "7/280");
    EXPECT_EQ(label(*page, "draft.characters"), QString("%1 characters").arg(page->state().characterCount()));
    // A count with one more digit needs room, once; back to fewer digits it keeps its room.
    EXPECT_GT(layoutsAfter([&] { EXPECT_TRUE(test::typeInto(typing, "abc")); }), 0);
    // Three more letters take 7 to 10, the first count with two digits before the slash, and that
    // is what asks for room.
    EXPECT_EQ(editor->counter(2)->text(), "10/280");
    // Going from 10 to 9 drops a digit. Giving the room back would cost another layout and another
    // one at the next keystroke, so none is expected.
    EXPECT_EQ(layoutsAfter([&] { EXPECT_TRUE(test::pressKey(typing, Qt::Key_Backspace)); }), 0);
    EXPECT_EQ(editor->counter(2)->text(), "9/280");
    // Avoiding layouts must not cut the text off: the label is still at least as wide as its text
    // asks for.
    EXPECT_GE(editor->counter(2)->width(), editor->counter(2)->sizeHint().width());
    // The counter is a local of this test, so it stops listening before the test ends and the page
    // is taken down.
    qApp->removeEventFilter(&requests);
}

TEST_F(DraftStudioPageTest, KeystrokeInOnePostLeavesTheOtherPostsAsTheyAre)
{
    const QString sep = XThreadText::separator;
    QStringList posts;
    for (int i = 0; i < 6; ++i)
        posts << QString("Post %1.").arg(i);
    // Opens the six posts as one thread, and the list of posts stays behind as the expected text
    // that each step below updates.
    auto page = open(add("draft", {{"platform", "x"}, {"format", "thread"}, {"title", "T"}, {"content", posts.join(sep)}}));
    StudioXPostEditor* editor = page->findChild<editors::DraftPostText*>()->xEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->fields().size(), 6);
    // A copy of the widget pointers, compared after each step to show that typing never rebuilds
    // the fields. A rebuild would lose the cursor and the focus.
    const QList<ReplyWritingField*> fields = editor->fields();
    // Marks on the rows that must stay as they are.
    for (int i : {0, 1, 3, 5})
        editor->counter(i)->setText("untouched");
    // Compares the page with the expected posts, which the test changes by hand after each edit
    // and the lambda reads by reference. A row that was written again would have lost its
    // "untouched" mark, even if the new text were correct.
    auto shownRight = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(page->state().value("content"), posts.join(sep));
        // The field shows the post's words without its article marker, while the draft's content
        // keeps the marker. The two differ only in the last step below.
        EXPECT_EQ(fields[2]->text(), XReplyArticle(posts[2]).copy);
        // The counter is checked against the weight of the full stored post, marker included, not
        // against what the field shows.
        EXPECT_EQ(editor->counter(2)->text(), QString("%1/280").arg(XThreadText::weight(posts[2])));
        EXPECT_EQ(label(*page, "draft.characters"), QString("%1 characters").arg(page->state().characterCount()));
        EXPECT_EQ(editor->fields(), fields);
        for (int i : {0, 1, 3, 5})
            EXPECT_EQ(editor->counter(i)->text(), "untouched") << i;
    };

    QTextEdit* typing = fields[2]->textView()->editor();
    ASSERT_TRUE(test::clickOn(typing->viewport()));
    typing->moveCursor(QTextCursor::End);
    ASSERT_TRUE(test::typeInto(typing, " more"));
    posts[2] += " more";
    shownRight("letters");
    // A whole run of letters reports the change once, as the draft was already dirty after the
    // first.
    EXPECT_EQ(dirtyCalls, QList<bool>{true});

    // A blank line stays inside its post once markers split the thread.
    ASSERT_TRUE(test::pressKey(typing, Qt::Key_Return));
    // The space makes this a line of white space between two line breaks, giving "\n \nafter" as
    // the expected addition.
    ASSERT_TRUE(test::typeInto(typing, " "));
    ASSERT_TRUE(test::pressKey(typing, Qt::Key_Return));
    ASSERT_TRUE(test::typeInto(typing, "after"));
    posts[2] += "\n \nafter";
    shownRight("blank line");

    // Over the limit the counter warns; back under it, it does not.
    const StudioPalette palette = studioPaletteOf(editor);
    // The post holds 20 characters by now, "Post 2. more" with 12 and the addition with 8, so 270
    // more bring it to 290, past the limit of 280.
    ASSERT_TRUE(test::typeInto(typing, QString(270, 'x')));
    posts[2] += QString(270, 'x');
    shownRight("over the limit");
    // Color is the warning here. The palette was taken from the editor itself, so the check holds
    // in whichever theme it is shown.
    EXPECT_EQ(editor->counter(2)->palette().color(QPalette::WindowText), palette.danger());
    for (int i = 0; i < 270; ++i)
        ASSERT_TRUE(test::pressKey(typing, Qt::Key_Backspace));
    // Mirrors the 270 backspaces, bringing the expected post back to 20 characters.
    posts[2].chop(270);
    shownRight("back under");
    EXPECT_EQ(editor->counter(2)->palette().color(QPalette::WindowText), palette.muted());

    // Typing an article marker links the post: the field keeps the words, the menu names the
    // article and no format without replies is offered.
    ASSERT_TRUE(test::pressKey(typing, Qt::Key_Return));
    // Once the marker is complete it leaves the field and stays in the content, so the field text
    // and the stored post part ways from here on.
    ASSERT_TRUE(test::typeInto(typing, "[[X article: PRA-001]]"));
    posts[2] += "\n[[X article: PRA-001]]";
    shownRight("article marker");
    EXPECT_EQ(editor->articleMenu(2)->text(), "PRA-001");
    // Starts as true, so the expectation after the menu fails if the menu never opened and its
    // entry was never looked at.
    bool singlePostOffered = true;
    // The first function opens the menu by a click, and the second inspects it while it is open.
    EXPECT_TRUE(test::withOpenMenu(
        [&] { EXPECT_TRUE(test::clickOn(page->findChild<StudioFilterMenu*>("draft.format"))); },
        [&](QMenu* menu) { singlePostOffered = test::visibleMenuItem(menu, "Single post")->isEnabled(); }));
    EXPECT_FALSE(singlePostOffered);

    // Saving stores every post as shown.
    ASSERT_TRUE(test::clickOn(page->findChild<QPushButton*>("draft.save")));
    EXPECT_EQ(workspace->error(), std::nullopt);
    EXPECT_EQ(dirtyCalls, (QList<bool>{true, false}));
    // Splitting the content gives back the same six posts, so the blank line and the marker did
    // not create or lose a post.
    EXPECT_EQ(XThreadText::parts(page->state().value("content")), posts);
}

TEST_F(DraftStudioPageTest, OneFormatMenuCutsAnXPostAsTheXEditorDoes)
{
    auto page = open(add("draft", {{"platform", "x"}, {"format", "post"}, {"content", "We shipped."}}));
    auto* format = page->findChild<StudioFilterMenu*>("draft.format");
    QList<StudioFilterMenu*> shown;
    // Looks at visibility relative to the page, so a menu that exists but is hidden does not count
    // as a second one.
    for (StudioFilterMenu* menu : page->findChildren<StudioFilterMenu*>())
        if (menu->isVisibleTo(page.get()))
            shown.append(menu);
    EXPECT_EQ(shown, QList<StudioFilterMenu*>{format});

    // A single post made a thread gains its two empty replies, as the X editor's own menu made it.
    ASSERT_TRUE(test::clickMenuItem(format, "Thread"));
    StudioXPostEditor* editor = page->findChild<editors::DraftPostText*>()->xEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->fields().size(), 3);
    // The first post keeps its words, and the two new replies are present in the content as empty
    // parts.
    EXPECT_EQ(XThreadText::parts(page->state().value("content")), QStringList({"We shipped.", "", ""}));
    EXPECT_EQ(format->value(), "Thread");
    ASSERT_TRUE(test::clickMenuItem(format, "Post with reply"));
    // Kept to compare with the content after the next change, which must not touch it.
    const QString withReply = page->state().value("content");
    // Posts 2 and 3 join into the one reply, a line apart.
    EXPECT_EQ(XThreadText::parts(withReply), QStringList({"We shipped.", "\n"}));

    // Leaving the text shapes writes the format alone and keeps the words.
    ASSERT_TRUE(test::clickMenuItem(format, "Image"));
    EXPECT_EQ(page->state().value("format"), "image");
    // An image draft has no replies of its own, yet the content still holds both parts, so nothing
    // is lost by picking this format.
    EXPECT_EQ(page->state().value("content"), withReply);
    // Three format changes in a row count as one change from the saved draft.
    EXPECT_EQ(dirtyCalls, QList<bool>{true});
}

TEST_F(DraftStudioPageTest, UncertainPostRefusesASchedule)
{
    // The stored status says the outcome of an earlier attempt is unknown, so the post may already
    // be out and another attempt could publish it twice.
    const WorkspaceRecord out = put("draft", {{"platform", "x"}, {"format", "post"}, {"content", "Maybe out"}, {"title", "Maybe"},
                                              {"schedule", QJsonObject{{"status", "uncertain"}}}}, projectID);
    auto page = open(out);
    EXPECT_FALSE(page->state().offersScheduling());
    // Refusal comes back as false with the reason set as the workspace error. The stored status,
    // the schedule hook and the dirty flag are all left alone.
    EXPECT_FALSE(page->readyToSchedule());
    EXPECT_EQ(workspace->error(), "This post may already be published. Check the platform before scheduling it again.");
    EXPECT_EQ(stored(out.id()).scheduleStatus(), "uncertain");
    EXPECT_TRUE(scheduled.isEmpty());
    EXPECT_TRUE(dirtyCalls.isEmpty());

    // A post that may go out is scheduled and handed to the schedule page.
    workspace->setError(std::nullopt);
    // The first page is still open and both share the same hooks, so the single entry expected
    // below also shows that the refused post was never handed over.
    auto fresh = open(add("draft", {{"platform", "x"}, {"format", "post"}, {"content", "Ready"}, {"title", "Ready"}}));
    EXPECT_TRUE(fresh->readyToSchedule());
    EXPECT_EQ(workspace->notice(), "Ready to schedule");
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_EQ(scheduled.first().scheduleStatus(), "ready");
}

TEST_F(DraftStudioPageTest, ProofreadingCorrectionsAskToBeKept)
{
    auto page = open(add("draft", {{"platform", "linkedin"}, {"content", "Teh words"}, {"title", "Teh"}}));
    // Takes the corrected title first and the corrected body second. Both go into the fields on
    // screen but are not saved, so the page reports an unsaved change.
    page->applyProofreading("The", "The words");
    EXPECT_EQ(dirtyCalls, QList<bool>{true});
    EXPECT_EQ(page->findChild<editors::DraftTitleField*>()->title(), "The");
    EXPECT_EQ(page->findChild<editors::DraftBodyField*>()->text(), "The words");
}

TEST_F(DraftStudioPageTest, SectionsPlugIntoTheirSlots)
{
    // A section is a function that the page calls to build the widget for a slot. It has to be set
    // before the page is opened.
    DraftStudioPage::setSection(DraftStudioSlot::draftActions, [](DraftStudioPage& page) {
        auto* ready = new QPushButton("Ready to schedule");
        ready->setObjectName("test.ready");
        // Reads the page's state while the section is being built, so the state must be ready
        // before sections are asked for.
        ready->setVisible(page.state().offersScheduling());
        return ready;
    });
    auto page = open(add("draft", {{"content", "Words"}, {"title", "T"}}));
    // An empty function clears the slot for pages opened later. The page already open keeps the
    // widget it was given.
    DraftStudioPage::setSection(DraftStudioSlot::draftActions, {});
    auto* ready = page->slot(DraftStudioSlot::draftActions)->findChild<QPushButton*>("test.ready");
    ASSERT_NE(ready, nullptr);
    EXPECT_TRUE(ready->isVisibleTo(page.get()));
    // Empty slots take no room; a filled one shows only where its section belongs.
    EXPECT_FALSE(page->slot(DraftStudioSlot::media)->isVisibleTo(page.get()));

    // This slot belongs to X drafts, so the same filled slot is shown on X and hidden after the
    // switch to LinkedIn.
    DraftStudioPage::setSection(DraftStudioSlot::articlePicker, [](DraftStudioPage&) { return new QLabel("Article picker"); });
    auto onX = open(add("draft", {{"platform", "x"}, {"format", "post"}, {"content", "Words"}, {"title", "T"}}));
    DraftStudioPage::setSection(DraftStudioSlot::articlePicker, {});
    EXPECT_TRUE(onX->slot(DraftStudioSlot::articlePicker)->isVisibleTo(onX.get()));
    onX->state().setPlatform("linkedin");
    EXPECT_FALSE(onX->slot(DraftStudioSlot::articlePicker)->isVisibleTo(onX.get()));
}

// On a workspace whose records stay on disk, as the window keeps it, an X post offers the X
// articles of its project that carry a reference, read by their summaries, and nothing reads
// every record.
TEST_F(DraftStudioPageTest, OnAWorkspaceLeftOnDiskAnXPostOffersItsProjectsArticlesWithoutReadingEveryRecord)
{
    const WorkspaceRecord essay = add("article", {{"title", "Essay"}, {"platform", "x"}, {"body", "Long"}});
    // No platform is set, and the article is offered all the same: only one that names another
    // platform is left out.
    const WorkspaceRecord untitled = add("article", {{"title", "Notes"}, {"body", "Long"}});
    // The next articles must not be offered: one is for another platform, one is in the trash and
    // one belongs to another project.
    add("article", {{"title", "On LinkedIn"}, {"platform", "linkedin"}, {"writingOnly", true}, {"body", "Long"}});
    WorkspaceRecord binned = add("article", {{"title", "Binned"}, {"platform", "x"}, {"body", "Long"}});
    workspace->trashLibraryItem(binned);
    const QString other = add("project", {{"name", "Other"}}).id();
    put("article", {{"title", "Elsewhere"}, {"platform", "x"}, {"body", "Long"}}, other);
    for (int i = 0; i < 20; ++i)
        add("draft", {{"content", QStringLiteral("Filler %1").arg(i)}});
    const QString sep = XThreadText::separator;
    const WorkspaceRecord thread = add("draft", {{"platform", "x"}, {"format", "thread"}, {"content", QString("One" + sep + "Two")}});
    // Expected labels, title then reference. Notes was added after Essay and comes first.
    const QStringList offered{QStringLiteral("Notes · ") + stored(untitled.id()).referenceID().value_or(QString()),
                              QStringLiteral("Essay · ") + stored(essay.id()).referenceID().value_or(QString())};
    // Opens the same folder again on demand, replacing the workspace that wrote the records, so
    // whatever was already in its memory cannot help the page.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    auto page = open(*workspace->listedRecord(thread.id()));
    auto* editor = page->findChild<StudioXPostEditor*>();
    ASSERT_NE(editor, nullptr);
    // Index 1 is the second post, the thread's first reply.
    ASSERT_NE(editor->articleMenu(1), nullptr);
    QStringList shown;
    // Entries without the dot between title and reference are other commands of the menu, not
    // articles, and are skipped.
    for (const QAction* action : editor->articleMenu(1)->menu()->actions())
        if (action->text().contains(QStringLiteral(" · ")))
            shown << action->text();
    EXPECT_EQ(shown, offered);
    // Building the page and its article menu must leave this false, or opening one draft would
    // cost a read of the whole workspace.
    EXPECT_FALSE(workspace->recordsRead());
}

// On a workspace whose records stay on disk, a kept copy of a stored draft opens that draft, read
// by its id, and one of a draft never stored or since moved to the trash opens as the copy kept;
// nothing reads every record.
TEST_F(DraftStudioPageTest, OnAWorkspaceLeftOnDiskAKeptCopyOpensItsDraftWithoutReadingEveryRecord)
{
    const WorkspaceRecord saved = add("draft", {{"content", "Stored words"}, {"title", "Stored"}});
    WorkspaceRecord binned = add("draft", {{"content", "Binned words"}, {"title", "Binned"}});
    workspace->trashLibraryItem(binned);
    // Made but never added, so the workspace has nothing to find under its id.
    WorkspaceRecord fresh = WorkspaceRecord::newRecord("draft", projectID, workspace->now());
    fresh.setText("content", "Never stored");
    for (int i = 0; i < 20; ++i)
        add("draft", {{"content", QStringLiteral("Filler %1").arg(i)}});
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    PageRegistry registry;
    editors::WritingStudioPage::registerIn(registry);
    test::RecordingNavigator window(*workspace, registry);
    // Builds a recovery copy as the studio would leave it: the editor's name, the draft's id, and
    // the draft with changed words. The record passed in is not altered.
    const auto kept = [](const WorkspaceRecord& record, const QString& words) {
        WorkspaceRecord edited = record;
        edited.setText("content", words);
        return RecoveryCopy{QString(editors::studioRecoveryEditor), record.id(),
                            QJsonObject{{QStringLiteral("record"), recoveryJson(edited)}}, {}};
    };
    ASSERT_TRUE(registry.restore(kept(saved, "Kept over stored"), window));
    ASSERT_TRUE(registry.restore(kept(binned, "Kept over binned"), window));
    ASSERT_TRUE(registry.restore(kept(fresh, "Kept new"), window));
    ASSERT_EQ(window.opened.size(), 3);
    // The stored draft itself is opened, so the words in the kept copy are not in the record
    // handed to the window.
    EXPECT_EQ(window.opened[0], *workspace->listedRecord(saved.id()));
    // The trashed draft is not taken from the workspace; the copy's own words open instead.
    EXPECT_EQ(window.opened[1]["content"], "Kept over binned");
    EXPECT_EQ(window.opened[2]["content"], "Kept new");
    EXPECT_FALSE(workspace->recordsRead());
    // Leaves the static section slots empty for the next test.
    editors::removeDraftStudioSections();
}

TEST_F(DraftStudioPageTest, PicturesOfEachThemeAndFormat)
{
    const QString out = test::outputFolder("editors");
    const struct {
        const char* name;
        QJsonObject fields;
    } drafts[] = {
        {"x-thread", {{"platform", "x"}, {"format", "thread"}, {"title", "Launch week"},
                      {"content", QStringList{"We shipped the thing.", "Here is why it matters."}.join(XThreadText::separator)}}},
        {"x-reply", {{"platform", "x"}, {"format", "reply"}, {"title", "Reply"}, {"content", "Agreed."},
                     {"replyTo", QJsonObject{{"url", "https://x.com/a/status/1"}, {"text", "Hot take."}}}}},
        {"linkedin-post", {{"platform", "linkedin"}, {"format", "post"}, {"title", "Notes"}, {"content", "Three things I learned."}}},
        {"instagram-image", {{"platform", "instagram"}, {"format", "image"}, {"title", "Caption"}, {"content", ""}}},
    };
    // One page per draft goes through all three themes, so switching the theme on a page already
    // shown is exercised too.
    for (const auto& draft : drafts) {
        auto page = open(add("draft", draft.fields));
        for (StudioTheme theme : {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light}) {
            studioAppearance(page.get(), StudioPalette{theme});
            // Lets the new appearance take effect before the page is drawn into the picture.
            QCoreApplication::processEvents();
            // Only saving the picture is checked. How it looks is left to whoever opens the files.
            EXPECT_TRUE(page->grab().save(out + QStringLiteral("/draft-studio-%1-%2.png").arg(QLatin1String(draft.name), rawValue(theme))));
        }
    }
}

TEST(DraftStudioWindow, StudioFollowsTheWindowsDraftAndLeavingAsksToKeepEdits)
{
    test::TempFolder folder;
    // Comes before the services and the window, because setPath has no effect on QSettings objects
    // that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file("preferences"));
    Workspace ws(folder.file("ws"));
    ASSERT_FALSE(ws.startupError().has_value());
    auto services = test::fakeServices();
    services->watch(ws);
    // The window holds on to the workspace and the services, so both are declared before it and
    // destroyed after it.
    WorkspaceWindow window(ws, *services);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    WorkspaceRecord first = WorkspaceRecord::newRecord("draft", ws.projectID(), ws.now());
    first.fields.insert("content", "First draft");
    window.open(first);
    auto* host = window.findChild<editors::WritingStudioPage*>();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->studio(), nullptr);
    EXPECT_EQ(host->studio()->state().draft().id(), first.id());
    EXPECT_EQ(host->studio()->state().value("title"), "First draft"); // the draft title stands in
    // The window's studio is complete: every section, and the app's back end, reader and keyring.
    const editors::DraftStudioHooks& hooks = host->studio()->hooks();
    // Each hook is a function that may be empty, so this checks that the window filled them in,
    // not what they return.
    EXPECT_TRUE(hooks.writingModel && hooks.fetchReply && hooks.linkedInDestinations && hooks.imageProvider && hooks.providerKeySaved);
    EXPECT_TRUE(hooks.writingModel().has_value());
    auto* actions = host->studio()->findChild<editors::DraftPublishingActions*>();
    ASSERT_NE(actions, nullptr);
    EXPECT_NE(host->studio()->findChild<editors::DraftMediaSection*>(), nullptr);
    EXPECT_NE(host->studio()->findChild<editors::DraftRewriteControls*>(), nullptr);
    // "Post now…" stores the draft and opens its review; the review's Close leaves it.
    ASSERT_TRUE(test::clickOn(actions->postNowButton()));
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.route().has_value());
    auto* review = window.findChild<publishing::PublicationReviewPage*>();
    ASSERT_NE(review, nullptr);
    // The review works in the background after it opens, so this waits up to five seconds for it
    // to finish.
    QTRY_VERIFY_WITH_TIMEOUT(!review->isReviewing(), 5000);
    ASSERT_TRUE(review->message().has_value()) << "no X account is connected here";
    ASSERT_TRUE(test::clickOn(review->findChild<QPushButton*>("route.close")));
    QTRY_VERIFY(!window.route().has_value());

    // Another draft opened while the studio shows gets a page of its own.
    WorkspaceRecord second = WorkspaceRecord::newRecord("draft", ws.projectID(), ws.now());
    window.open(second);
    // The studio is asked for again through its host each time, because opening a draft replaces
    // the page and an earlier pointer would be stale.
    EXPECT_EQ(host->studio()->state().draft().id(), second.id());

    host->studio()->state().setValue("content", "Unsaved words");
    EXPECT_TRUE(window.dirty());
    // With unsaved edits the press does not change the page. It opens a dialog, and the studio
    // stays current until that is answered.
    window.pressPage(WorkspacePage::library);
    ASSERT_NE(window.guardDialog(), nullptr);
    EXPECT_EQ(window.page(), WorkspacePage::studio);
    // Keeping the edits cancels the move, so the page and the unsaved words both remain.
    ASSERT_TRUE(test::clickOn(window.guardDialog()->findChild<QPushButton*>("unsavedChanges.keep")));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.page(), WorkspacePage::studio);
    EXPECT_EQ(host->studio()->state().value("content"), "Unsaved words");

    host->studio()->state().setValue("title", "Kept");
    // Stores the draft before moving on. That clears the unsaved state, so the window can go to
    // the schedule without asking.
    ASSERT_TRUE(host->studio()->readyToSchedule());
    EXPECT_FALSE(window.dirty());
    EXPECT_EQ(window.page(), WorkspacePage::schedule);
    // The schedule brings the draft into view on its tab, then lets go of the request.
    QCoreApplication::processEvents();
    auto* schedule = window.findChild<scheduling::SchedulePage*>();
    ASSERT_NE(schedule, nullptr);
    EXPECT_EQ(window.state<scheduling::SchedulePageState>().section(), scheduling::ScheduleSection::ready);
    ASSERT_TRUE(schedule->currentRecord().has_value());
    EXPECT_EQ(schedule->currentRecord()->id(), second.id());
    // A request left standing would pull the schedule back to this draft later on.
    EXPECT_FALSE(window.state<scheduling::SchedulePageState>().focusDraftID().has_value());
}
