// The long-form document page offscreen over a real workspace, driven with clicks and keys: typing
// and the autosave status, an untitled document's words kept through every way out, a newsletter
// that turns read-only with edits pending, the writing assistant's button, the file actions, and
// pictures of each state under test-output/editors/.
#include "design/controls/StudioFilterMenu.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/writing/WritingFindBar.h"
#include "editors/ui/LongFormEditorPage.h"
#include "editors/ui/RecordRoute.h"
#include "pages/PageRegistry.h"
#include "support/PersonInput.h"
#include "support/RecordingNavigator.h"
#include "platform/preferences/Preferences.h"
#include "platform/preferences/RecoveryCopies.h"
#include "workspace/RecordKinds.h"

#include "base/Error.h"
#include "support/MenuClicks.h"
#include "support/TestImages.h"
#include "support/WorkspaceFiles.h"
#include "support/WorkspaceFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

using namespace quillmere;
using editors::LongFormEditorPage;

namespace {

// Drives a real page over the fixture's workspace. A test sets the hooks it needs, calls open(),
// then works the widgets it finds by object name and checks both what the page shows and what the
// workspace holds. The lists and the counter below gather the calls from all pages opened in one
// test, so their values carry over from one page to the next.
class LongFormPageTest : public test::WorkspaceFixture {
protected:
    // Shows a page and returns it once its window is active. The five hooks set here and the
    // preferences replace whatever the test put in them, while other hooks stay as the test left
    // them, so those must be set before the call. A window that fails to show is recorded as a
    // failure, but the page is still returned.
    std::unique_ptr<LongFormEditorPage> open(const WorkspaceRecord& record)
    {
        // The page gets plain pointers to objects the fixture owns. A page is a local of the test
        // body, so it is gone before they are.
        hooks.preferences = preferences.get();
        hooks.recoveryCopies = &copies;
        hooks.onDirty = [this](bool dirty) { dirtyCalls.append(dirty); };
        hooks.close = [this] { ++closes; };
        hooks.notice = [this](const QString& text) { notices.append(text); };
        auto page = std::make_unique<LongFormEditorPage>(*workspace, record, hooks);
        page->resize(1280, 720);
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Keyboard focus belongs to the active window: without this wait,
        // QApplication::focusWidget() and the key presses in the tests could miss the page.
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return page;
    }
    // The record exists only in memory until something saves it, which lets a test tell a new
    // document from a stored one.
    WorkspaceRecord newDocument(const QString& kind = "newsletter")
    {
        return WorkspaceRecord::newRecord(kind, projectID, workspace->now());
    }
    // Returns what save() gave back, so a test can later compare the store with the newsletter as
    // it first stood. The two paragraphs leave room for an edit to one of them or below both.
    WorkspaceRecord storedNewsletter()
    {
        WorkspaceRecord record = newDocument();
        record.setText("title", "Issue");
        record.setText("body", "First paragraph.\n\nSecond paragraph.\n");
        return workspace->save(record);
    }
    // The label must exist, since the result is used without a check. For a widget that may be
    // missing, child() reports the name instead.
    static QString text(const QWidget& page, const QString& name) { return page.findChild<QLabel*>(name)->text(); }
    // Finds by type as well as by name, so the right name with the wrong T also comes back null.
    // The failure is recorded with the name, but the test runs on with the null pointer. The
    // default T is enough for visibility and focus; name the real class to reach its own methods.
    template <typename T = QWidget> static T* child(const QWidget& page, const QString& name)
    {
        T* found = page.findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    // Saves what the page shows now as longform-<name>.png for a person to look at. The result of
    // save() is not checked, so a picture that cannot be written does not fail the test.
    static void picture(QWidget& page, const QString& name)
    {
        // The layout catches up first, as it would before the next paint.
        test::settleEvents();
        page.grab().save(QDir(test::outputFolder("editors")).filePath("longform-" + name + ".png"));
    }
    // The open question box, once it shows.
    static QMessageBox* question()
    {
        // The click that raises the question returns while the box is still open, so the test goes
        // on and polls for it here for up to two seconds. If none shows, the result is null, which
        // is why callers assert on it before they press a button.
        QMessageBox* box = nullptr;
        test::waitUntil([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr; }, 2000);
        return box;
    }

    // Must stay above copies: members are built in the order they are declared, and copies takes
    // its file path from this folder.
    test::TempFolder copiesFolder;
    // Tests also build a second RecoveryCopies on the same file name, to read what really reached
    // the disk and not what this object remembers.
    RecoveryCopies copies{copiesFolder.file("recovery.json")};
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    editors::LongFormHooks hooks;
    // The values in the order they arrived, so a test can check the changes from dirty to clean
    // and also that none was reported twice.
    QList<bool> dirtyCalls;
    QList<QString> notices;
    // Counts across pages: a test that leaves two pages in turn ends at 2.
    int closes = 0;
};

} // namespace

// Restores two copies through the registry and reads the routes the navigator recorded: one copy
// for a document the workspace holds, one for a document it has not seen.
TEST_F(LongFormPageTest, AKeptCopyOpensTheDocumentsEditorAgain)
{
    PageRegistry registry;
    LongFormEditorPage::registerIn(registry);
    ASSERT_TRUE(registry.restores("longform"));
    test::RecordingNavigator window(*workspace, registry);
    const WorkspaceRecord saved = storedNewsletter();
    WorkspaceRecord working = saved;
    working.setText("body", "Kept words");
    // A kept copy carries two versions of the document: the record with the writer's unsaved words
    // and the base those edits started from. Here they differ in the body alone.
    const QJsonObject kept{{"record", QJsonObject{{"kind", working.kind}, {"fields", working.fields.toObject()}}},
                           {"base", QJsonObject{{"kind", saved.kind}, {"fields", saved.fields.toObject()}}}};
    // A stored document opens as stored (the editor then takes the copy); a new one as it was.
    EXPECT_TRUE(registry.restore(RecoveryCopy{"longform", saved.id(), kept, {}}, window));
    // This record is not saved, so its id leads to nothing in the workspace and the route can only
    // be built from the copy's own content.
    WorkspaceRecord unsaved = newDocument("script");
    const QJsonObject fresh{{"record", QJsonObject{{"kind", "script"}, {"fields", unsaved.fields.toObject()}}},
                            {"base", QJsonObject{{"kind", "script"}, {"fields", unsaved.fields.toObject()}}}};
    EXPECT_TRUE(registry.restore(RecoveryCopy{"longform", unsaved.id(), fresh, {}}, window));
    ASSERT_EQ(window.routes.size(), 2);
    // Equal to the saved record, so the body in the route is still the two stored paragraphs and
    // not "Kept words".
    EXPECT_EQ(window.routes[0].as<editors::RecordRoute>()->record, saved);
    EXPECT_EQ(window.routes[1].as<editors::RecordRoute>()->record.id(), unsaved.id());
    EXPECT_EQ(window.routes[1].as<editors::RecordRoute>()->record.kind, "script");
}

// Follows one document from blank to stored: the first key marks it dirty, the pause lets the
// autosave run, and the store clears the status and the dirty mark. The second half does the same
// by moving the focus, then works the find bar over the stored text.
TEST_F(LongFormPageTest, TypingSavesAfterAPauseAndTheStatusFollows)
{
    auto page = open(newDocument());
    auto* more = child<QPushButton>(*page, "longform.more");
    // A blank new document has its More menu off; the first typed words switch it on, before
    // anything is stored.
    EXPECT_FALSE(more->isEnabled());
    EXPECT_EQ(text(*page, "newsletter.autosaveStatus"), "");
    ASSERT_TRUE(test::typeInto(child(*page, "longform.title"), "Hello"));
    EXPECT_EQ(text(*page, "newsletter.autosaveStatus"), "Saving…");
    EXPECT_TRUE(more->isEnabled());
    // Five letters were typed but the hook was called once: it reports the change of state and not
    // each key.
    EXPECT_EQ(dirtyCalls, QList<bool>{true});
    // A new document is absent from the workspace until the autosave runs, so finding it by id is
    // the sign that the save took place.
    ASSERT_TRUE(test::waitUntil([&] { return find(page->editor().record().id()).has_value(); }, 3000));
    EXPECT_EQ(stored(page->editor().record().id())["title"], "Hello");
    EXPECT_EQ(text(*page, "newsletter.autosaveStatus"), "");
    EXPECT_TRUE(text(*page, "newsletter.lastUpdated").startsWith("Last updated "));
    EXPECT_EQ(dirtyCalls, (QList<bool>{true, false}));

    auto* body = child<QPlainTextEdit>(*page, "longform.body");
    ASSERT_TRUE(test::typeInto(body, "Body text"));
    // Leaving the body stores it at once.
    child(*page, "longform.title")->setFocus();
    // Read without a wait: the body is already in the workspace when setFocus() returns, so the
    // autosave pause plays no part here.
    EXPECT_EQ(stored(page->editor().record().id())["body"], "Body text");
    EXPECT_EQ(text(*page, "newsletter.autosaveStatus"), "");
    picture(*page, "saved");

    // Find goes back to the source view and opens the find bar each time.
    page->setMode("Preview");
    // Pressed in Preview, where there is no source to search, so the page has to change mode as
    // well as show the bar.
    ASSERT_TRUE(test::pressKey(page.get(), Qt::Key_F, Qt::ControlModifier));
    EXPECT_EQ(page->mode(), "Source");
    EXPECT_TRUE(child(*page, "longform.findBar")->isVisible());
    ASSERT_TRUE(test::pressKey(page.get(), Qt::Key_F, Qt::ControlModifier));
    // The second press came with the bar already open and still counts as a request.
    EXPECT_EQ(page->findRequests(), 2);

    // The bar counts the matches and steps through them; Escape closes the bar, not the page.
    auto* bar = page->findChild<WritingFindBar*>(QStringLiteral("longform.findBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(test::typeInto(bar->field(), QStringLiteral("text")));
    // The body is "Body text", which holds the word once. The match is selected in the body itself
    // while the typing stays in the bar's field.
    EXPECT_EQ(bar->status(), QStringLiteral("1 of 1"));
    EXPECT_EQ(body->textCursor().selectedText(), QStringLiteral("text"));
    ASSERT_TRUE(test::pressKey(bar->field(), Qt::Key_Escape));
    EXPECT_FALSE(bar->isVisible());
    // Escape in the body means Back, as the next test shows, so the bar has to use up the key
    // before the page gets it.
    EXPECT_EQ(closes, 0) << "the page stays";
    EXPECT_TRUE(body->hasFocus());
}

// A document without a title cannot be stored, so its words live in the recovery copies. The test
// takes them through a forced write, Back with "stay", Escape with "leave", the end of the page
// and a reopening, and ends when a title lets them be stored and the copy goes.
TEST_F(LongFormPageTest, AnUntitledDocumentsWordsSurviveEveryWayOut)
{
    auto page = open(newDocument("article"));
    auto* body = child<QPlainTextEdit>(*page, "longform.body");
    ASSERT_TRUE(test::typeInto(body, "Words with no title yet"));
    // The autosave did run, but was refused for want of a title. The status therefore ends on this
    // text instead of going blank as it does after a save.
    ASSERT_TRUE(test::waitUntil([&] { return text(*page, "newsletter.autosaveStatus") == QString("Unsaved changes"); }, 3000));
    EXPECT_TRUE(child(*page, "newsletter.saveNotice")->isVisible());
    EXPECT_EQ(page->editor().saveError(), "Enter a title before saving.");
    picture(*page, "untitled");
    // The program's ways out see unsaved words (quit and close ask), and the end of a session or
    // SIGTERM writes the copy at once.
    EXPECT_TRUE(copies.holdsUnsaved());
    copies.keepAll();
    // A separate object reads the file from scratch, which proves that keepAll() wrote it and did
    // not just update memory.
    RecoveryCopies reread(copies.fileName());
    std::optional<RecoveryCopy> kept = reread.find("longform", page->editor().record().id());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->content["record"].toObject()["fields"].toObject()["body"], "Words with no title yet");
    // Only the owner may read or write the file, since it holds private text. The mask leaves the
    // permission bits alone for the comparison.
    EXPECT_EQ(test::modeOf(copies.fileName()) & 0777, 0600u);

    // Back asks first; "Keep editing" stays on the page.
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "longform.back")));
    QMessageBox* box = question();
    ASSERT_TRUE(box);
    // The question gives the same reason as the editor's save error, so the writer learns what
    // stands in the way of saving.
    EXPECT_TRUE(box->informativeText().startsWith("Enter a title before saving."));
    ASSERT_TRUE(test::clickOn(box->findChild<QPushButton*>("longform.leaveQuestion.stay")));
    test::settleEvents();
    EXPECT_EQ(closes, 0);
    // Escape is Back too; leaving keeps the copy and the window stops asking.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // Puts the keyboard focus back in the body after the question box took it, so that Escape
    // starts from where a writer would press it.
    ASSERT_TRUE(test::clickOn(body));
    ASSERT_TRUE(test::pressKey(body, Qt::Key_Escape));
    box = question();
    ASSERT_TRUE(box);
    ASSERT_TRUE(test::clickOn(box->findChild<QPushButton*>("longform.leaveQuestion.leave")));
    test::settleEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(dirtyCalls.isEmpty());
    // The last report is "clean" although nothing was stored: the words are safe in the copy, so
    // the window has no reason to ask a second time.
    EXPECT_FALSE(dirtyCalls.last());
    EXPECT_TRUE(RecoveryCopies(copies.fileName()).find("longform", page->editor().record().id()));
    // Copied out before the reset, because the record belongs to the page's editor and goes with
    // it.
    const QString id = page->editor().record().id();
    page.reset();
    // Destroying the page must not take the copy with it.
    EXPECT_TRUE(copies.find("longform", id));

    // The copy opens again in the editor of the same document, and stores once it has a title.
    copies.offerRestore(*copies.find("longform", id));
    WorkspaceRecord again = newDocument("article");
    // Copies are found by the document's id, so the new record takes over the old one. With an id
    // of its own the page would open blank.
    again.fields.insert("id", id);
    auto restored = open(again);
    EXPECT_EQ(child<QPlainTextEdit>(*restored, "longform.body")->toPlainText(), "Words with no title yet");
    ASSERT_TRUE(test::typeInto(child(*restored, "longform.title"), "Titled"));
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*restored, "longform.back")));
    // With a title the words can be stored, so Back saves and closes without a question. The count
    // is 2 because the first page already closed once.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(stored(id)["body"], "Words with no title yet");
    // The copy is dropped once the workspace holds the words; otherwise an outdated version could
    // be offered later.
    EXPECT_FALSE(copies.find("longform", id));
}

// Covers two ways to leave that do not go through the Back button: the question the window asks
// the page state, and the page simply being hidden. Both must store the text before they return,
// without waiting for the autosave.
TEST_F(LongFormPageTest, HidingThePageOrTheWindowsMoveStoresTheText)
{
    auto page = open(storedNewsletter());
    editors::LongFormPageState state;
    state.setPage(page.get());
    ASSERT_TRUE(test::typeInto(child(*page, "longform.subtitle"), "Sub"));
    // The answer is there at once and is yes, since a titled newsletter can be stored on the spot.
    // The next line checks that the store came before the answer.
    EXPECT_EQ(state.mayLeave(), std::optional<bool>(true));
    EXPECT_EQ(stored(page->editor().record().id())["subtitle"], "Sub");
    auto* body = child<QPlainTextEdit>(*page, "longform.body");
    // Without this the new text would go in at the start of the body, and the endsWith check below
    // would fail.
    body->moveCursor(QTextCursor::End);
    ASSERT_TRUE(test::typeInto(body, "More."));
    page->hide();
    EXPECT_TRUE(stored(page->editor().record().id())["body"].endsWith("More."));
}

// The newsletter changes state in the workspace while the page still holds an unsaved edit. The
// page has to refuse the save, lock itself, explain why, and offer a way to keep the edit in a new
// newsletter.
TEST_F(LongFormPageTest, ANewsletterThatTurnsReadOnlyExplainsAndOffersALocalCopy)
{
    const WorkspaceRecord newsletter = storedNewsletter();
    auto page = open(newsletter);
    auto* body = child<QPlainTextEdit>(*page, "longform.body");
    body->moveCursor(QTextCursor::End);
    ASSERT_TRUE(test::typeInto(body, "Pending edit."));
    // The newsletter service takes it over before the autosave runs.
    WorkspaceRecord scheduled = stored(newsletter.id());
    scheduled.setText("state", "scheduled");
    // Put in place while the edit is still pending, so the save on the next line is where the page
    // finds out.
    putRecord(scheduled);
    EXPECT_FALSE(page->editor().save());
    auto* locked = child(*page, "longform.lockedNotice");
    EXPECT_TRUE(locked->isVisible());
    // The locked notice stands in for the ordinary save notice: retrying would not help with a
    // newsletter that can no longer be edited.
    EXPECT_FALSE(child(*page, "newsletter.saveNotice")->isVisible());
    EXPECT_FALSE(body->isEnabled());
    EXPECT_EQ(text(*page, "newsletter.autosaveStatus"), "");
    // The text is looked for in all labels inside the notice, so the test does not depend on which
    // of them holds the sentence. One label must name both the state and the way out.
    const QList<QLabel*> labels = locked->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->text().contains("scheduled") && label->text().contains("Make a new local copy");
    }));
    picture(*page, "read-only");

    // Back says why and lets the writer leave once confirmed.
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "longform.back")));
    QMessageBox* box = question();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->informativeText().contains("scheduled"));
    // Staying keeps the page and its pending edit alive for the local copy below.
    ASSERT_TRUE(test::clickOn(box->findChild<QPushButton*>("longform.leaveQuestion.stay")));
    test::settleEvents();

    // The local copy carries the pending edit and stores as a new newsletter.
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "longform.lockedNotice.action")));
    // The same page now edits the copy; no second page opens. This is a reference into the editor,
    // so it is good only while the page lives.
    const WorkspaceRecord& copy = page->editor().record();
    EXPECT_NE(copy.id(), newsletter.id());
    EXPECT_EQ(copy["title"], "Issue (copy)");
    EXPECT_TRUE(copy["body"].endsWith("Pending edit."));
    EXPECT_TRUE(body->isEnabled());
    EXPECT_FALSE(locked->isVisible());
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "longform.back")));
    // The copy can be stored, so this Back saves and closes without a question. The first Back
    // ended in "stay" and did not count.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(stored(copy.id())["body"].endsWith("Pending edit."));
    // The pending edit went to the copy alone; the scheduled newsletter keeps the body it had.
    EXPECT_EQ(stored(newsletter.id())["body"], newsletter["body"]);
}

// Runs the writing assistant against a small service inside the test: first the conditions that
// switch the button on, then a full run by mouse, then a second run by keyboard to see where the
// focus goes.
TEST_F(LongFormPageTest, WriteWithAIWaitsForATitleAndTakesTheStoredResult)
{
    QList<WorkspaceRecord> asked;
    // Keeps a run open for as long as the test needs. The first run leaves it off and ends after
    // its short sleep; the second waits on it, so the focus can be checked while the work goes on.
    bool hold = false;
    hooks.writingAvailable = [] { return true; };
    // The record, brief and sources come in by value because a coroutine goes on after the call
    // that started it has returned, when references to the caller's arguments could be dead. The
    // lists captured by reference are declared before the page and so outlive it.
    hooks.writeNewsletter = [this, &asked, &hold](WorkspaceRecord record, QString brief, QSet<QString> sources,
                                                  CancellationToken) -> QCoro::Task<WorkspaceRecord> {
        asked << record;
        EXPECT_EQ(brief, "Write about tides");
        EXPECT_TRUE(sources.isEmpty());
        // Gives control back to the event loop, so the test can look at the busy page between the
        // click and the result.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // Starts from the stored newsletter and not from the record passed in, so this works only
        // because the page saved the document before it asked.
        WorkspaceRecord written = stored(record.id());
        written.setText("subtitle", "Written subtitle");
        written.setText("body", "Written body");
        co_return workspace->save(written);
    };
    auto page = open(newDocument());
    // Opened from a post idea: the settings show at once and the button asks for an idea.
    page->setIdeaOutline(true);
    auto* write = child<QPushButton>(*page, "newsletter.write");
    EXPECT_EQ(write->text(), "Generate newsletter idea");
    auto* brief = child<QPlainTextEdit>(*page, "newsletter.brief");
    ASSERT_TRUE(write->isVisible());
    ASSERT_TRUE(test::typeInto(brief, "Write about tides"));
    // Never stored and no title: the run could only fail, so it waits, and says why.
    EXPECT_FALSE(write->isEnabled());
    EXPECT_TRUE(text(*page, "newsletter.writeNote").startsWith("Enter a title first"));
    picture(*page, "assistant-waiting");
    ASSERT_TRUE(test::typeInto(child(*page, "longform.title"), "Tides"));
    EXPECT_TRUE(write->isEnabled());
    // The brief needs some text other than white space and may hold up to 10,000 characters:
    // 10,000 passes and 10,001 does not. The last row puts back the brief that the service above
    // expects.
    const struct {
        QString brief;
        bool enabled;
    } briefs[] = {{" \n ", false}, {QString(10'001, 'x'), false}, {QString(10'000, 'x'), true}, {"Write about tides", true}};
    for (const auto& c : briefs) {
        brief->setPlainText(c.brief);
        EXPECT_EQ(write->isEnabled(), c.enabled) << c.brief.size();
    }
    // The direction grows from three lines to six, then scrolls inside.
    brief->setPlainText("one line");
    const int three = brief->height();
    brief->setPlainText("1\n2\n3\n4\n5\n6\n7\n8");
    const int six = brief->height();
    // Eight lines of text must gain at least three line heights over one line, since the field
    // goes from three visible lines to six. Ten lines then give the same height as eight.
    EXPECT_GE(six - three, 3 * brief->fontMetrics().lineSpacing());
    brief->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    EXPECT_EQ(brief->height(), six);
    brief->setPlainText("Write about tides");
    // The field also shrinks again when the text does.
    EXPECT_EQ(brief->height(), three);
    ASSERT_TRUE(test::clickOn(write));
    // Stored first, so the service finds the newsletter it writes over.
    ASSERT_EQ(asked.size(), 1);
    // Checked without a wait: by the time the click returns, the document is stored and the
    // service has been called.
    EXPECT_EQ(asked.first()["title"], "Tides");
    EXPECT_TRUE(find(asked.first().id()).has_value());
    EXPECT_FALSE(write->isEnabled());
    EXPECT_TRUE(child(*page, "newsletter.stop")->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return child<QPlainTextEdit>(*page, "longform.body")->toPlainText() == QString("Written body"); }, 3000));
    EXPECT_EQ(child<QLineEdit>(*page, "longform.subtitle")->text(), "Written subtitle");
    // The service already saved the text it returned, so showing it in the fields must not count
    // as an edit by the writer.
    EXPECT_FALSE(page->editor().needsSave());
    EXPECT_EQ(notices, QList<QString>{"Newsletter draft saved for review."});
    EXPECT_FALSE(child(*page, "newsletter.stop")->isVisible());
    // The label no longer asks for an idea now that the newsletter has been written.
    EXPECT_EQ(write->text(), "Write with AI");
    picture(*page, "assistant-written");

    // From the keyboard: the keys go to Stop while the newsletter is written and back to the
    // button afterwards, never on along the panel.
    hold = true;
    ASSERT_TRUE(test::tabTo(write));
    ASSERT_TRUE(test::pressKey(page.get(), Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 2; }));
    // The write button is disabled during the run, and Qt would move the focus of a disabled
    // widget on to the next one. The page has to place it on Stop itself.
    EXPECT_EQ(QApplication::focusWidget(), child(*page, "newsletter.stop")) << test::person::describe(QApplication::focusWidget());
    hold = false;
    ASSERT_TRUE(test::waitUntil([&] { return !child(*page, "newsletter.stop")->isVisible(); }, 3000));
    // Stop disappears when the run ends, which would again send the focus elsewhere if the page
    // did not bring it back.
    EXPECT_EQ(QApplication::focusWidget(), write) << test::person::describe(QApplication::focusWidget());
}

TEST_F(LongFormPageTest, SettingsAndFilesGoThroughTheEditor)
{
    QString chosen;
    // Notes the file name the page proposes, then answers as a person who closes the panel without
    // choosing.
    hooks.chooseSavePath = [&chosen](const QString&, const QString& suggested, const QString&) {
        chosen = suggested;
        return QString();
    };
    WorkspaceRecord newsletter = newDocument();
    newsletter.setText("title", "Q&A <live>");
    newsletter.setText("body", "Hello <script>x</script>");
    newsletter = workspace->save(newsletter);
    auto page = open(newsletter);
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.settingsToggle")));
    // A cancelled panel writes nothing and says nothing.
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.exportHtml")));
    // The suggested name is the title with the ending added; the ampersand and angle brackets are
    // passed on as typed.
    EXPECT_EQ(chosen, "Q&A <live>.html");
    EXPECT_FALSE(page->editor().message());
    // Audience and e-mail save at once.
    auto* audience = child<QComboBox>(*page, "newsletter.audience");
    ASSERT_TRUE(test::tabTo(audience));
    ASSERT_TRUE(test::pressKey(audience, Qt::Key_Down));
    // One step down the list changes the audience, and it is read from the workspace straight
    // away, with no autosave pause.
    EXPECT_EQ(stored(newsletter.id())["audience"], "only_paid");
    // A check box reacts only to clicks on its box or label. A point near the left edge hits the
    // box even when the widget is stretched wide and its middle is empty.
    ASSERT_TRUE(test::clickOn(child<QCheckBox>(*page, "newsletter.sendEmail"), Qt::LeftButton, {}, QPoint(5, 5)));
    // The default is true, so a missing field fails the check: the page must have written an
    // explicit false.
    EXPECT_FALSE(stored(newsletter.id()).fields.value("sendEmail").toBool(true));
    EXPECT_FALSE(child(*page, "newsletter.removeCover")->isVisible());
    // No local copy for a newsletter that can still be edited.
    EXPECT_FALSE(child(*page, "newsletter.localCopy")->isVisible());
    picture(*page, "settings");
    page->setMode("Preview");
    picture(*page, "preview");
}

// Takes one Markdown file in and sends it out again as HTML and as Markdown, then tries a file
// that is too large and a newsletter with nothing to lose.
TEST_F(LongFormPageTest, ImportAndExportWriteWhatTheWriterChose)
{
    test::TempFolder files;
    QFile markdown(files.file("Notes.md"));
    ASSERT_TRUE(markdown.open(QIODevice::WriteOnly));
    // The heading line becomes the title without its "# ", the blank line after it is dropped, and
    // the rest becomes the body. The line ends are CRLF here and must come out as plain line
    // feeds. The markup characters show later whether the export escapes them.
    markdown.write("# Imported & <title>\r\n\r\nImported body with <b>tags</b>\r\n");
    markdown.close();
    QString saveTo;
    hooks.chooseOpenPath = [&](const QString&, const QString&) { return markdown.fileName(); };
    // Returns saveTo as it stands at the moment of the export, so the test picks each target just
    // before the click.
    hooks.chooseSavePath = [&](const QString&, const QString&, const QString&) { return saveTo; };
    auto page = open(storedNewsletter());
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.settingsToggle")));
    // Over a title and text the import asks first; Cancel keeps both.
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.importMarkdown")));
    QMessageBox* box = question();
    ASSERT_TRUE(box) << "replacing words asks";
    EXPECT_EQ(box->text(), "Replace the newsletter’s title and text with the imported file?");
    ASSERT_TRUE(test::clickOn(box->findChild<QPushButton*>("newsletter.importQuestion.cancel")));
    test::settleEvents();
    EXPECT_EQ(child<QLineEdit>(*page, "longform.title")->text(), "Issue");
    EXPECT_EQ(child<QPlainTextEdit>(*page, "longform.body")->toPlainText(), "First paragraph.\n\nSecond paragraph.\n");
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.importMarkdown")));
    box = question();
    ASSERT_TRUE(box);
    ASSERT_TRUE(test::clickOn(box->findChild<QPushButton*>("newsletter.importQuestion.replace")));
    test::settleEvents();
    EXPECT_EQ(child<QLineEdit>(*page, "longform.title")->text(), "Imported & <title>");
    EXPECT_EQ(child<QPlainTextEdit>(*page, "longform.body")->toPlainText(), "Imported body with <b>tags</b>\n");
    // The import is treated like typing: it waits for the autosave and is not stored at once.
    EXPECT_TRUE(page->editor().autosavePending());

    saveTo = files.file("page.html");
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.exportHtml")));
    const QString html = QString::fromUtf8(test::fileBytes(saveTo));
    // HTML needs the title escaped: "Imported & <title>" turns into "Imported &amp;
    // &lt;title&gt;". The next check makes sure the body's tag did not go through as live markup
    // either.
    EXPECT_TRUE(html.contains("<title>Imported &amp; &lt;title&gt;</title>")) << html.toStdString();
    EXPECT_FALSE(html.contains("<b>tags")) << html.toStdString();
    saveTo = files.file("page.md");
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.exportMarkdown")));
    // Markdown keeps the characters unescaped. The title gets its "# " and the blank line back, so
    // the result is the imported file with line feeds in place of CRLF.
    EXPECT_EQ(QString::fromUtf8(test::fileBytes(saveTo)), "# Imported & <title>\n\nImported body with <b>tags</b>\n");

    // A file over the limit is refused in the page's notice, and the text stays.
    QFile big(files.file("big.md"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte more than 800,000, the smallest size that has to be refused.
    big.write(QByteArray(800'001, 'a'));
    big.close();
    // With a single hook set and the page not shown, the import runs without the copies, the
    // preferences or a visible window, and the outcome is read from the editor.
    editors::LongFormHooks bare;
    bare.chooseOpenPath = [&](const QString&, const QString&) { return big.fileName(); };
    auto other = std::make_unique<LongFormEditorPage>(*workspace, storedNewsletter(), bare);
    other->importMarkdown();
    // This newsletter has a title and text, yet the message is there as soon as the call returns:
    // the size is refused without first asking whether to replace the words.
    EXPECT_EQ(other->editor().message(), "Choose a Markdown file under 800 KB.");
    EXPECT_EQ(other->editor().record()["body"], "First paragraph.\n\nSecond paragraph.\n");

    // An empty newsletter takes the file at once.
    auto empty = open(newDocument());
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*empty, "newsletter.settingsToggle")));
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*empty, "newsletter.importMarkdown")));
    // With no title and no text there is nothing to replace, so no question may be open after the
    // click.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(child<QLineEdit>(*empty, "longform.title")->text(), "Imported & <title>");
}

// A scheduled newsletter opens on its preview; a scheduled script or article still starts on its
// source.
TEST_F(LongFormPageTest, OnlyASettledNewsletterOpensOnItsPreview)
{
    for (const char* kind : {"newsletter", "script", "article"}) {
        // Adds the kind to a failure message, since the three rounds share the same lines.
        SCOPED_TRACE(kind);
        WorkspaceRecord document = newDocument(kind);
        document.setText("title", "Settled");
        document = workspace->save(document);
        document.setText("state", "scheduled");
        // Saved first as an ordinary document and then put back with its new state, so the page
        // opens on a record that was already settled.
        putRecord(document);
        auto page = open(stored(document.id()));
        EXPECT_EQ(page->mode(), QLatin1String(kind) == QLatin1String("newsletter") ? "Preview" : "Source");
    }
}

TEST_F(LongFormPageTest, ScriptsAndArticlesHaveNoNewsletterSettings)
{
    WorkspaceRecord script = newDocument("script");
    script.setText("title", "Video");
    auto page = open(workspace->save(script));
    // Looks with findChild and not with child(), which would report a missing widget as a failure.
    // The result must be null, so these controls are not even created, which is stronger than
    // being hidden.
    EXPECT_FALSE(page->findChild<QWidget*>("newsletter.settingsToggle"));
    EXPECT_FALSE(page->findChild<QWidget*>("newsletter.settings"));
    EXPECT_FALSE(page->findChild<QWidget*>("longform.xArticle"));
    picture(*page, "script");
    // An article for another platform has no X publishing box.
    WorkspaceRecord article = newDocument("article");
    article.setText("title", "Elsewhere");
    article.setText("platform", "linkedin");
    auto other = open(article);
    EXPECT_FALSE(other->findChild<QWidget*>("longform.xArticle"));
}

// A revision request is kept as a comment on the stored document, and then the runner is called.
// The test asks once before the document can be stored and once after.
TEST_F(LongFormPageTest, AskAIQueuesARevisionRequestOnTheStoredDocument)
{
    int runs = 0;
    hooks.writingAvailable = [] { return true; };
    hooks.writingAgent = [] { return QString("claude"); };
    hooks.runRevisions = [&runs] { ++runs; };
    auto page = open(newDocument("article"));
    auto* ask = child<QPushButton>(*page, "writing.tools");
    ASSERT_TRUE(ask->isVisible());
    ASSERT_TRUE(test::clickOn(ask));
    EXPECT_TRUE(child(*page, "longform.revisions")->isVisible());
    // Nothing stored yet: the request is refused with the page's sentence.
    EXPECT_EQ(test::errorOf([&] { test::await(page->submitRevision("Tighten it")); }),
              "Save the current draft before asking for a change.");
    // The refusal comes before the runner is called, so a failed request starts no work.
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(test::typeInto(child(*page, "longform.title"), "Article"));
    // The title was typed a moment ago and the test does not wait for the autosave, yet the
    // request now succeeds and the document is found in the workspace with the request on it.
    test::await(page->submitRevision("Tighten it"));
    EXPECT_EQ(runs, 1);
    const WorkspaceRecord saved = stored(page->editor().record().id());
    ASSERT_EQ(saved.comments().size(), 1);
    EXPECT_EQ(saved.comments().first()["text"], "Tighten it");
    picture(*page, "ask-ai");
    // Without a way to write, the button and the panel go.
    hooks.writingAvailable = [] { return false; };
    // The changed hook is in place before this page opens, so the page starts out without a
    // writer.
    auto other = open(stored(page->editor().record().id()));
    EXPECT_FALSE(child(*other, "writing.tools")->isVisible());
}

// Draws a cover twice from the same description, stopping the first run and letting the second
// finish, then removes the cover and finally opens a page for which no key is saved.
TEST_F(LongFormPageTest, ACoverIsDrawnFromTheDescriptionAndStoppingChangesNothing)
{
    int drawn = 0;
    hooks.imageKeySaved = []() -> QCoro::Task<bool> { co_return true; };
    hooks.imageModel = [&drawn] {
        WritingModel model;
        model.imageProvider = "OpenAI";
        model.image = [&drawn](QString prompt, CancellationToken token) -> QCoro::Task<GeneratedImage> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
            // Asked after the sleep, so a run stopped in the meantime throws before it is counted.
            // That is how drawn ends at 1 after two clicks.
            if (token.isCancelled())
                throw Error("The request was cancelled.");
            ++drawn;
            // The page trims the description: "  A lighthouse " arrives without its outer spaces.
            EXPECT_EQ(prompt, "A lighthouse");
            co_return GeneratedImage{test::pngBytes(), "png"};
        };
        return model;
    };
    const WorkspaceRecord newsletter = storedNewsletter();
    auto page = open(newsletter);
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.settingsToggle")));
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.coverGenerator")));
    auto* generate = child<QPushButton>(*page, "newsletter.generateCover");
    // Whether a key is saved is answered by a coroutine, so the note about the missing key may
    // still show until that answer is in.
    ASSERT_TRUE(test::waitUntil([&] { return !child(*page, "newsletter.coverKeyNote")->isVisible(); }));
    page->setCoverPrompt(" \n ");
    EXPECT_FALSE(generate->isEnabled());
    page->setCoverPrompt("  A lighthouse ");
    EXPECT_TRUE(generate->isEnabled());

    // Stopped while the provider works: nothing is stored and nothing is said.
    ASSERT_TRUE(test::clickOn(generate));
    EXPECT_TRUE(child(*page, "newsletter.coverWorking")->isVisible());
    EXPECT_FALSE(generate->isEnabled());
    page->stopJob();
    ASSERT_TRUE(test::waitUntil([&] { return !page->editor().isWriting(); }));
    EXPECT_FALSE(stored(newsletter.id()).fields.contains("coverImage"));
    // The cancelled run ended with an error, but the writer asked for the stop, so the page must
    // not present it as a failure.
    EXPECT_FALSE(page->editor().message());

    ASSERT_TRUE(test::clickOn(generate));
    ASSERT_TRUE(test::waitUntil([&] { return !page->editor().isWriting(); }));
    EXPECT_EQ(drawn, 1);
    // The cover is part of the newsletter's record and says who drew it and from which words,
    // while the picture itself is a file.
    const QJsonObject cover = stored(newsletter.id()).fields.value("coverImage").toObject();
    EXPECT_EQ(cover["origin"], "OpenAI");
    EXPECT_EQ(cover["prompt"], "A lighthouse");
    // The record holds just the file name; the picture lies in the images folder of the workspace.
    const QString file = QDir(folder.path()).filePath("images/" + cover["file"].toString());
    EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    // Once there is a cover, the description field gives way to the picture.
    EXPECT_FALSE(child(*page, "newsletter.coverPrompt")->isVisible());
    EXPECT_TRUE(child(*page, "newsletter.coverPreview")->isVisible());
    picture(*page, "cover");
    page->setMode("Preview");
    EXPECT_FALSE(child(*page, "newsletter.coverPreview")->isVisible());
    picture(*page, "cover-preview");
    page->setMode("Source");
    // Removing it keeps the file.
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.removeCover")));
    EXPECT_FALSE(stored(newsletter.id()).fields.contains("coverImage"));
    EXPECT_TRUE(QFileInfo::exists(file));

    // Without a key for the image provider the note shows and the button stays off.
    hooks.imageKeySaved = []() -> QCoro::Task<bool> { co_return false; };
    auto other = open(stored(newsletter.id()));
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*other, "newsletter.settingsToggle")));
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*other, "newsletter.coverGenerator")));
    // A valid description rules out the other reason for a disabled button, so what remains is the
    // missing key.
    other->setCoverPrompt("A lighthouse");
    test::settleEvents();
    EXPECT_TRUE(child(*other, "newsletter.coverKeyNote")->isVisible());
    EXPECT_FALSE(child<QPushButton>(*other, "newsletter.generateCover")->isEnabled());
}

// Each of these actions works on the stored document, so the page saves the typed text before it
// hands the record on. The hooks only collect the records they are given.
TEST_F(LongFormPageTest, HistoryOutlineAndCoverActionsSaveFirst)
{
    QList<WorkspaceRecord> histories;
    QList<WorkspaceRecord> outlines;
    hooks.showHistory = [&histories](const WorkspaceRecord& record) { histories << record; };
    hooks.showOutline = [&outlines](const WorkspaceRecord& record) { outlines << record; };
    test::TempFolder files;
    QString chosen;
    hooks.chooseOpenPath = [&chosen](const QString&, const QString&) { return chosen; };
    // An untouched new document: history saves nothing and opens nothing.
    auto fresh = open(newDocument());
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*fresh, "history.open")));
    EXPECT_TRUE(histories.isEmpty());
    // A blank document leaves no trace in the workspace just because its history was asked for.
    EXPECT_FALSE(find(fresh->editor().record().id()));

    auto page = open(storedNewsletter());
    ASSERT_TRUE(test::typeInto(child(*page, "longform.subtitle"), "Typed"));
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "history.open")));
    ASSERT_EQ(histories.size(), 1);
    // The subtitle was typed right before the click, so its presence shows that the page did not
    // pass on an older record.
    EXPECT_EQ(histories.first()["subtitle"], "Typed");
    // No plan yet: the menu offers to add one, after saving.
    ASSERT_TRUE(test::typeInto(child(*page, "longform.subtitle"), " more"));
    ASSERT_TRUE(test::clickMenuItem(child<QPushButton>(*page, "longform.more"), "Add outline"));
    ASSERT_EQ(outlines.size(), 1);
    EXPECT_EQ(outlines.first()["subtitle"], "Typed more");
    // The hook adds no plan, so the newsletter still has none and the page's own outline stays
    // hidden.
    EXPECT_FALSE(child(*page, "longform.outline")->isVisible());

    // Attaching a picture stores it as the cover; another kind of file is refused in the notice.
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.settingsToggle")));
    // Within this test the name stands for this lambda and not for the fixture's picture(). It
    // writes the same PNG bytes under whatever name it is given.
    auto picture = [&files](const QString& name) {
        QFile file(files.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::pngBytes());
        return file.fileName();
    };
    chosen = picture("cover.png");
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.attachCover")));
    EXPECT_EQ(stored(page->editor().record().id()).fields.value("coverImage").toObject()["origin"], "Attached");
    // The bytes are the same as in the accepted cover.png, so the refusal goes by the ending of
    // the file name and not by the content.
    chosen = picture("cover.gif");
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.attachCover")));
    EXPECT_EQ(page->editor().message(), "Choose a PNG, JPEG or WebP image.");
    EXPECT_TRUE(child(*page, "longform.messageNotice")->isVisible());
    // The notice's own button clears the message in the editor, and the notice goes with it.
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "longform.messageNotice.action")));
    EXPECT_FALSE(page->editor().message());
    EXPECT_FALSE(child(*page, "longform.messageNotice")->isVisible());
}

// Checks first that the main controls accept the Tab key, then the order in which Tab walks the
// writing fields, and last that the settings open from the keyboard.
TEST_F(LongFormPageTest, EveryControlIsReachedWithTheKeyboard)
{
    auto page = open(storedNewsletter());
    for (const char* name : {"longform.back", "editor.find", "history.open", "newsletter.settingsToggle", "longform.more",
                             "longform.title", "longform.subtitle", "longform.body"})
        EXPECT_TRUE(child(*page, name)->focusPolicy() & Qt::TabFocus) << name;
    auto* title = child(*page, "longform.title");
    ASSERT_TRUE(test::clickOn(title));
    ASSERT_TRUE(test::pressKey(title, Qt::Key_Tab));
    EXPECT_EQ(QApplication::focusWidget(), child(*page, "longform.subtitle"));
    // Tab moves on from each field to the next, and Shift+Tab leads back out of the body, which
    // would otherwise trap a keyboard user if it took the key as text.
    ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Tab));
    EXPECT_EQ(QApplication::focusWidget(), child(*page, "longform.body"));
    ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(QApplication::focusWidget(), child(*page, "longform.subtitle"));
    // The settings toggle opens with the keyboard and shows where the focus is, in every theme.
    child(*page, "newsletter.settingsToggle")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Space));
    EXPECT_TRUE(child(*page, "newsletter.settings")->isVisible());
    child(*page, "newsletter.audience")->setFocus(Qt::TabFocusReason);
    // Makes one picture for each theme with the focus on the audience list. Nothing is asserted
    // about the focus mark; it is for the eye to judge.
    for (StudioTheme theme : {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light}) {
        studioAppearance(page.get(), StudioPalette{theme});
        picture(*page, "keyboard-focus-" + rawValue(theme));
    }
}

// Picks references up to the limit of six, swaps one for another, and compares what the menu shows
// with the ids that reach the service.
TEST_F(LongFormPageTest, UpToSixReferencesGoWithTheRun)
{
    QSet<QString> sent;
    hooks.writingAvailable = [] { return true; };
    hooks.writeNewsletter = [&sent](WorkspaceRecord record, QString, QSet<QString> sources, CancellationToken) -> QCoro::Task<WorkspaceRecord> {
        // Only the set of sources matters here, so the record goes back unchanged.
        sent = sources;
        co_return record;
    };
    // A new project of its own, so only these references are offered.
    const WorkspaceRecord project = add("project", {{"name", "Tides"}});
    QStringList ids;
    // Seven references, one more than may be chosen. The ids are kept in order from zero, so
    // "Reference 7" is ids[6] and "Reference 2" is ids[1].
    for (int i = 1; i <= 7; ++i) {
        WorkspaceRecord reference = WorkspaceRecord::newRecord("source", project.id(), workspace->now());
        reference.setText("title", QString("Reference %1").arg(i));
        ids << workspace->save(reference).id();
    }
    WorkspaceRecord newsletter = WorkspaceRecord::newRecord("newsletter", project.id(), workspace->now());
    newsletter.setText("title", "Tides");
    auto page = open(workspace->save(newsletter));
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.settingsToggle")));
    auto* menu = child<StudioFilterMenu>(*page, "newsletter.references");
    ASSERT_TRUE(menu->isVisible());
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(test::clickMenuItem(menu, QString("Reference %1").arg(i))) << i;
    EXPECT_EQ(menu->value(), "References (6 selected)");
    // The seventh is off and cannot be switched on until one of the six goes.
    EXPECT_FALSE(test::clickMenuItem(menu, "Reference 7"));
    EXPECT_TRUE(test::clickMenuItem(menu, "Reference 2"));
    EXPECT_TRUE(test::clickMenuItem(menu, "Reference 7"));
    // Six chosen, one taken out and one put in its place leaves six again.
    EXPECT_EQ(page->chosenReferences().size(), 6);
    // The write button stays off without a brief, so the click below needs this.
    page->setBrief("Write it");
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.write")));
    ASSERT_TRUE(test::waitUntil([&] { return !page->editor().isWriting(); }));
    EXPECT_EQ(sent.size(), 6);
    // The last one chosen is in the set and the one taken out is not, so the run uses the menu's
    // final state and not the first six picks.
    EXPECT_TRUE(sent.contains(ids[6]));
    EXPECT_FALSE(sent.contains(ids[1]));
}

// On a workspace whose records stay on disk, a newsletter's References offer exactly its project's
// research references, found by their summaries: not another project's, not one in the Trash, not
// a record of another kind. A project whose only source is in the Trash offers none until one is
// saved for it. Nothing reads every record.
TEST_F(LongFormPageTest, OnAWorkspaceLeftOnDiskReferencesOfferTheProjectsOwnWithoutReadingEveryRecord)
{
    hooks.writingAvailable = [] { return true; };
    const QString tides = add("project", {{"name", "Tides"}}).id();
    // Saves at once and looks up the workspace on each call, so it goes on working after the
    // workspace is replaced below.
    const auto titled = [this](const QString& kind, const QString& title, const QString& project) {
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, project, workspace->now());
        record.setText("title", title);
        return workspace->save(record);
    };
    titled("source", "Harbour report", tides);
    titled("source", "Pier notes", tides);
    titled("source", "Another project's source", projectID);
    workspace->trashLibraryItem(titled("source", "Binned source", tides));
    titled("article", "An article", tides);
    const QString bare = add("project", {{"name", "Bare"}}).id();
    workspace->trashLibraryItem(titled("source", "Bare's binned source", bare));
    const WorkspaceRecord bareNewsletter = titled("newsletter", "Bare", bare);
    // Unrelated records that reading everything would pick up.
    for (int i = 0; i < 20; ++i)
        draft(QString("Filler %1").arg(i));
    const WorkspaceRecord newsletter = titled("newsletter", "Tides", tides);
    QStringList expected;
    // The expected titles are gathered by a plain walk over all records. This has to happen before
    // the workspace is opened again, since the same walk afterwards would spoil the check at the
    // end of the test.
    for (const WorkspaceRecord& record : workspace->records())
        if (record.kind == "source" && record.projectID() == tides)
            expected << record.title();
    // "Harbour report" and "Pier notes". The binned source, the other project's source and the
    // article must not be among them.
    ASSERT_EQ(expected.size(), 2);

    // Opens the same folder again with records read only when needed. No page is open yet, which
    // matters because a page works on the workspace object it was given.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    auto page = open(*workspace->storedRecord(newsletter.id()));
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.settingsToggle")));
    auto* menu = child<StudioFilterMenu>(*page, "newsletter.references");
    ASSERT_TRUE(menu->isVisible());
    QStringList offered;
    // The first function opens the menu with a click, and the second reads its entries while it is
    // open.
    ASSERT_TRUE(test::withOpenMenu([menu] { EXPECT_TRUE(test::clickOn(menu, Qt::LeftButton, {}, menu->rect().center())); },
                                   [&offered](QMenu* shown) {
                                       for (const QAction* action : shown->actions())
                                           offered << action->text();
                                   }));
    // Compares the order as well as the titles, so the menu has to list the references in the
    // order the workspace gives them.
    EXPECT_EQ(offered, expected);

    // A project whose only source is in the Trash offers none, until a source is saved for it.
    auto barePage = open(*workspace->storedRecord(bareNewsletter.id()));
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*barePage, "newsletter.settingsToggle")));
    auto* bareMenu = child<StudioFilterMenu>(*barePage, "newsletter.references");
    EXPECT_FALSE(bareMenu->isVisible());
    titled("source", "Bare's new source", bare);
    // The page hears of the new source through the event loop, so the check is repeated until the
    // menu shows or the time runs out.
    QTRY_VERIFY(bareMenu->isVisible());
    // Asked last, so it covers opening both pages, filling the menu and noticing the new source.
    EXPECT_FALSE(workspace->recordsRead());
}

// The page and another device change the same line from the same starting point. The save must
// fail without losing either version, and must succeed once the writer has settled the line.
TEST_F(LongFormPageTest, AConflictShowsTheNoticeAndRetryStoresOnceTheLinesAgree)
{
    const WorkspaceRecord newsletter = storedNewsletter();
    auto page = open(newsletter);
    auto* body = child<QPlainTextEdit>(*page, "longform.body");
    body->setPlainText("First paragraph, mine.\n\nSecond paragraph.\n");
    // The phone changed the same paragraph meanwhile.
    WorkspaceRecord phone = stored(newsletter.id());
    phone.setText("body", "First paragraph, theirs.\n\nSecond paragraph.\n");
    // Goes straight through the workspace, so the stored body no longer matches the one the page
    // started from. Both sides rewrote "First paragraph.", one to "mine" and one to "theirs", and
    // neither can be chosen without the writer.
    workspace->save(phone);
    EXPECT_FALSE(page->editor().save());
    EXPECT_TRUE(child(*page, "newsletter.saveNotice")->isVisible());
    EXPECT_EQ(text(*page, "newsletter.autosaveStatus"), "Unsaved changes");
    // The failed save leaves the writer's own words in the field and does not swap in the stored
    // ones.
    EXPECT_EQ(body->toPlainText(), "First paragraph, mine.\n\nSecond paragraph.\n");
    // The words are kept for every way out while they cannot be stored.
    EXPECT_TRUE(copies.holdsUnsaved());
    picture(*page, "conflict");
    // The writer takes the other version of that line and adds below: the retry stores it.
    body->setPlainText("First paragraph, theirs.\n\nSecond paragraph.\n\nThird, mine.\n");
    ASSERT_TRUE(test::clickOn(child<QPushButton>(*page, "newsletter.saveNotice.action")));
    EXPECT_FALSE(child(*page, "newsletter.saveNotice")->isVisible());
    // The first line now agrees with the stored one, so the only difference left is the added
    // third paragraph, and that can be stored without a conflict.
    EXPECT_EQ(stored(newsletter.id())["body"], "First paragraph, theirs.\n\nSecond paragraph.\n\nThird, mine.\n");
    // With the text in the workspace there is nothing unsaved left to ask about.
    EXPECT_FALSE(copies.holdsUnsaved());
}
