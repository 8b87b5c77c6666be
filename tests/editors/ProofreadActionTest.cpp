// The Proofread control driven with keys and clicks: what a run shows for each outcome, applying
// only over unchanged text, a disabled button, cancelling and leaving the screen. Then the draft
// studio, the inline post editor and the long-form page proofreading through the fake agent tool,
// each applying the corrections as one undo step. Pictures under test-output/assistant/.
#include "design/writing/ReplyWritingField.h"
#include "design/writing/StudioProofreadAction.h"
#include "design/writing/StudioXPostEditor.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"
#include "editors/ui/DraftPostText.h"
#include "editors/ui/DraftStudioPage.h"
#include "editors/ui/DraftStudioSections.h"
#include "editors/ui/LongFormEditorPage.h"
#include "editors/ui/PostInlineEditor.h"
#include "model/XThreadText.h"
#include "platform/preferences/Preferences.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/FakeAgentTool.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/WorkspaceFixture.h"
#include "views/DraftBodyField.h"
#include "views/DraftTitleField.h"
#include "writing/Proofreading.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

using namespace quillmere;

namespace {

using namespace std::chrono_literals;

// A check that waits until the test lets it answer, then gives its review of the document.
struct Gate {
    // answer() polls this flag, so a run stays in progress until the test sets it. It keeps its
    // last value between runs, which is why run() closes it again first.
    bool open = false;
    // Counted on entry, before the wait, so a run that is later cancelled counts too. Zero means
    // the action did not reach the check at all.
    int calls = 0;
    // Read when the gate opens, not when the run starts, and kept for the next run until the test
    // sets new ones.
    QList<ProofreadEdit> edits;
    int skipped = 0;
    // When set, the check throws this text in place of giving a review. Nothing clears it, so
    // later runs through the same gate fail as well.
    std::optional<QString> error;

    StudioProofreadAction::Check check()
    {
        // The lambda holds a pointer to this gate, so the gate has to outlive the action that was
        // given the check.
        return [this](ProofreadDocument document, CancellationToken token) { return answer(std::move(document), token); };
    }
    // The token is left unnamed and is not looked at: a cancelled check still answers once the
    // gate opens. That makes the action itself responsible for dropping a late review.
    QCoro::Task<ProofreadReview> answer(ProofreadDocument document, CancellationToken)
    {
        ++calls;
        // Each sleep hands control back to the event loop, so the test can press keys and look at
        // the progress while the check is pending.
        while (!open)
            co_await QCoro::sleepFor(5ms);
        if (error)
            throw Error(*error);
        // The corrected text does not come from the edits. Its body is a fixed word that a test
        // can recognise in what was applied, and the other fields stay as they came in.
        ProofreadDocument corrected = document;
        corrected.body = QStringLiteral("Corrected");
        co_return ProofreadReview{document, corrected, edits, skipped};
    }
};

void showPicture(QWidget& widget, const QString& name)
{
    // Pending layout and paint events run first, so the picture shows the settled state. The
    // result of the save is not checked: a picture that can't be written does not fail the test.
    test::settleEvents();
    widget.grab().save(QDir(test::outputFolder("assistant")).filePath("proofread-" + name + ".png"));
}

// An ASSERT in a helper leaves the helper but not the test that called it. Callers wrap this one
// in ASSERT_NO_FATAL_FAILURE so that they stop when the window did not become active.
void showActive(QWidget& widget, QSize size = {1280, 720})
{
    widget.resize(size);
    widget.show();
    widget.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
}

// Focuses the control as Tab would and presses it with the space bar.
void press(QPushButton* button)
{
    // A hidden or disabled button would not react to the key, and the test would fail later for an
    // unclear reason. Checking first names the button in the failure.
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
    // The button's window comes forward first (a sheet that closed leaves none active).
    button->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(button->window()));
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return button->hasFocus(); }));
    ASSERT_TRUE(test::pressKey(button, Qt::Key_Space));
}

void click(QPushButton* button)
{
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
    ASSERT_TRUE(test::clickOn(button));
}

// Undo in a text field as the writer would: focus it, then Ctrl+Z.
void undoIn(QWidget* field)
{
    // Ctrl+Z acts on the field that has the focus, which lets a test take back one field's
    // correction and then see that the other fields kept theirs.
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    ASSERT_TRUE(test::pressKey(field, Qt::Key_Z, Qt::ControlModifier));
}

class ProofreadActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In a window of its own, as an editor holds it.
        window = new QWidget;
        // The action starts without a parent, and adding it to the layout makes it a child of the
        // window. Its apply callback just records the document. The action's own document changes
        // through setDocument alone, as an editor would do it.
        action = new StudioProofreadAction(gate.check(), [this](const ProofreadDocument& corrected) { applied << corrected; });
        auto* layout = new QVBoxLayout(window);
        layout->addWidget(action);
        layout->addStretch(1);
        action->setDocument({"Title", QString(), "Some words."});
        ASSERT_NO_FATAL_FAILURE(showActive(*window, {640, 360}));
    }
    // Deleting the window deletes the action with it, while the gate and the list its callbacks
    // point to still exist.
    void TearDown() override { delete window; }

    // Runs with the keyboard until the check answers.
    void run()
    {
        // An earlier run leaves the gate open. With an open gate the check would answer without
        // waiting, and the running state tested below could be over before it was seen.
        gate.open = false;
        press(action->startButton());
        EXPECT_TRUE(action->isRunning());
        EXPECT_FALSE(action->startButton()->isEnabled());
        EXPECT_TRUE(action->findChild<QProgressBar*>("proofread.progress")->isVisible());
        EXPECT_EQ(action->findChild<QLabel*>("proofread.checking")->text(), "Checking…");
        // The waiting check sees this on its next poll, about 5 ms later, and then returns its
        // review or throws its error.
        gate.open = true;
        EXPECT_TRUE(test::waitUntil([&] { return !action->isRunning(); }));
    }
    // A hidden label counts as no message, whatever text it still holds, so the tests compare what
    // the writer can see.
    QString shownMessage() const { return action->messageLabel()->isVisible() ? action->messageLabel()->text() : QString(); }
    // The apply button stands for the whole list of suggestions in the window. With the review in
    // a sheet this stays false, since the sheet has an apply button of its own.
    bool listShown() const { return action->applyButton()->isVisible(); }

    Gate gate;
    QWidget* window = nullptr;
    StudioProofreadAction* action = nullptr;
    QList<ProofreadDocument> applied;
};

} // namespace

TEST_F(ProofreadActionTest, ARunShowsWhatTheCheckFound)
{
    const QString skippedSentence = "Some suggestions didn’t match the text or touched protected formatting and were skipped.";
    const ProofreadEdit edit{"teh", "the", "Spelling"};
    // The cases run one after another on the same action, so each also checks that the previous
    // result is gone. The third expects no message although the second left the one about skipped
    // suggestions.
    const struct {
        QList<ProofreadEdit> edits;
        int skipped;
        QString message;
        QString list; // the list's title; empty when no list shows
    } cases[] = {
        {{}, 0, "No spelling or grammar corrections suggested.", QString()},
        {{}, 1, skippedSentence, QString()},
        {{edit}, 0, QString(), "1 suggested correction"},
        {{edit, {"wrod", "", "Repeated word"}}, 1, skippedSentence, "2 suggested corrections"},
    };
    for (const auto& c : cases) {
        gate.edits = c.edits;
        gate.skipped = c.skipped;
        run();
        EXPECT_EQ(shownMessage(), c.message);
        EXPECT_EQ(listShown(), !c.list.isEmpty());
        if (listShown()) {
            EXPECT_EQ(action->disclosureButton()->text(), c.list);
            EXPECT_TRUE(action->findChild<QWidget*>("proofread.edits")->isVisible()) << "opens expanded";
        }
    }
    // The list of the last case is still open here. It holds two edits, and the second has an
    // empty replacement.
    const QList<QLabel*> labels = action->findChild<QWidget*>("proofread.edits")->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* label : labels)
        texts << label->text();
    EXPECT_TRUE(texts.contains("Before: wrod"));
    // An edit without a replacement is a deletion, so the label says so in words where a blank
    // would tell the writer nothing.
    EXPECT_TRUE(texts.contains("After: Remove this text"));
    showPicture(*action, "suggestions");

    press(action->disclosureButton());
    EXPECT_FALSE(action->findChild<QWidget*>("proofread.edits")->isVisible());
    // The last case left both a list and a message about a skipped suggestion, and dismissing has
    // to clear the two together.
    click(action->dismissButton());
    EXPECT_FALSE(listShown());
    EXPECT_EQ(shownMessage(), QString());
}

TEST_F(ProofreadActionTest, AppliesOnlyOverTheTextTheRunBeganWith)
{
    const ProofreadEdit edit{"teh", "the", "Spelling"};
    const struct {
        QList<ProofreadEdit> edits;
        // Whether the document changes after the check has answered and before Apply is pressed.
        bool changeText;
        QString message;
    } cases[] = {
        {{edit}, false, "Applied 1 correction."},
        {{edit, edit, edit}, false, "Applied 3 corrections."},
        {{edit}, true, "The text changed. Run Proofread again."},
    };
    for (const auto& c : cases) {
        // The list collects over the whole test, so it is emptied to let the size below count this
        // case alone.
        applied.clear();
        action->setDocument({"Title", QString(), "Some words."});
        gate.edits = c.edits;
        run();
        // The review was made for "Some words." and the action now holds "Some words, edited.", so
        // applying the corrected text would overwrite the writer's newer words.
        if (c.changeText)
            action->setDocument({"Title", QString(), "Some words, edited."});
        press(action->applyButton());
        EXPECT_EQ(shownMessage(), c.message);
        // The callback gets the whole corrected document once per press, not once per edit: the
        // case with three edits also gives a size of 1.
        EXPECT_EQ(applied.size(), c.changeText ? 0 : 1);
        // value(0) gives an empty document if nothing was applied, so a failure shows as a
        // mismatch and not as an access outside the list.
        if (!c.changeText)
            EXPECT_EQ(applied.value(0).body, "Corrected");
        EXPECT_FALSE(listShown());
    }
}

TEST_F(ProofreadActionTest, NothingRunsWithoutTextOrWhileUnavailable)
{
    // Spaces and line breaks alone do not count as text to proofread.
    action->setDocument({" ", QString(), "\n"});
    EXPECT_FALSE(action->startButton()->isEnabled());
    // Called directly because the disabled button can't be pressed. The guard has to hold for
    // callers in code too, and the count shows that the check was not reached.
    action->start();
    EXPECT_EQ(gate.calls, 0);

    // Words in one field are enough, even with the others empty.
    action->setDocument({QString(), QString(), "Words"});
    gate.edits = {};
    run();
    EXPECT_EQ(shownMessage(), "No spelling or grammar corrections suggested.");
    // The reason takes the place of the finished run's message, and the button goes off although
    // there is text to check.
    action->setUnavailable("Connect a writing agent to proofread.");
    EXPECT_EQ(shownMessage(), "Connect a writing agent to proofread.");
    EXPECT_FALSE(action->startButton()->isEnabled());
}

TEST_F(ProofreadActionTest, CancellingOrLeavingTheScreenEndsARunWithoutAWord)
{
    // There is a suggestion to show, so a review that slipped through after the cancel would be
    // noticed.
    gate.edits = {{"Some", "Same", "r"}};
    press(action->startButton());
    click(action->cancelButton());
    gate.open = true;
    EXPECT_TRUE(test::waitUntil([&] { return !action->isRunning(); }));
    EXPECT_EQ(shownMessage(), QString());
    EXPECT_FALSE(action->review().has_value());

    gate.open = false;
    press(action->startButton());
    // Hiding the action stands for leaving the screen. The gate opens afterwards, so the answer
    // arrives when nobody is looking.
    action->hide();
    gate.open = true;
    EXPECT_TRUE(test::waitUntil([&] { return !action->isRunning(); }));
    EXPECT_FALSE(action->review().has_value());
    // The stored message is asked for here, because shownMessage() would be empty for a hidden
    // action whatever it held.
    EXPECT_FALSE(action->message().has_value());

    // The action has to be visible again before run(), since press() refuses a hidden button.
    action->show();
    // The check's own words are shown after a fixed opening sentence, so the writer reads both
    // that the run failed and what to do.
    gate.error = "Turn on agent access in Settings → AI agents to write with your agent.";
    run();
    EXPECT_EQ(shownMessage(), "Proofreading couldn’t finish. Turn on agent access in Settings → AI agents to write with your agent.");
    showPicture(*action, "failure");
}

TEST_F(ProofreadActionTest, InASheetTheSuggestionsOpenOverTheWindow)
{
    // From here a review opens in a dialog of its own, and the list inside the window stays
    // hidden.
    action->setReviewInSheet(true);
    gate.edits = {{"Some", "Same", "Spelling"}};
    gate.skipped = 1;
    run();
    ASSERT_TRUE(test::waitUntil([&] { return action->sheet() && action->sheet()->isVisible(); }));
    EXPECT_FALSE(listShown());
    showPicture(*action->sheet(), "sheet");
    // Cancel drops the review and keeps the run's message.
    click(action->sheet()->findChild<QPushButton*>("proofread.sheetCancel"));
    EXPECT_TRUE(test::waitUntil([&] { return !action->sheet(); }));
    EXPECT_FALSE(action->review().has_value());
    EXPECT_EQ(shownMessage(), "Some suggestions didn’t match the text or touched protected formatting and were skipped.");

    // The gate still holds one edit and one skipped suggestion. After applying, the count of
    // corrections replaces the sentence about skipped ones.
    run();
    ASSERT_TRUE(test::waitUntil([&] { return action->sheet() && action->sheet()->isVisible(); }));
    press(action->sheetApplyButton());
    EXPECT_TRUE(test::waitUntil([&] { return !action->sheet(); }));
    EXPECT_EQ(applied.size(), 1);
    EXPECT_EQ(shownMessage(), "Applied 1 correction.");
}

namespace {

// The editors over a real workspace, proofreading with the fake agent tool as Codex.
class ProofreadEditorsTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the lines below already use its workspace.
        WorkspaceFixture::SetUp();
        workspace->set("mcpEnabled", true);
        setup = tool.install(StudioChatAgent::codex);
        // One reply serves several tests, and a document may hold just some of the words. "Teh
        // title" with "Fix teh typo." takes the first two edits, while "subtitel" has nothing to
        // match there. Upper and lower case need separate edits.
        tool.reply(R"({"edits":[{"original":"teh","replacement":"the","reason":"Spelling"},
                                {"original":"Teh","replacement":"The","reason":"Capital spelling"},
                                {"original":"subtitel","replacement":"subtitle","reason":"Spelling"}]})");
    }
    StudioProofreadAction::Check check()
    {
        // The agent is made anew for each run, from the workspace, preferences and setup as they
        // are at that moment. The fixture has to outlive the page that holds this check.
        return [this](ProofreadDocument document, CancellationToken cancellation) {
            return writing::proofread(writing::proofreadingAgent(*workspace, *preferences, setup), std::move(document),
                                      std::move(cancellation));
        };
    }
    // Proofreads from the keyboard and applies with a click.
    void proofreadAndApply(QWidget& root, const QString& picture)
    {
        auto* action = root.findChild<StudioProofreadAction*>();
        ASSERT_TRUE(action);
        press(action->startButton());
        // The answer comes through the agent tool, so the limit is wide. If no list appears, the
        // action's own message is printed as the reason.
        ASSERT_TRUE(test::waitUntil([&] { return action->applyButton()->isVisible(); }, 20000))
            << action->messageLabel()->text().toStdString();
        showPicture(root, picture);
        // The open suggestions keep the page within the window.
        EXPECT_LE(root.height(), 720) << picture.toStdString();
        click(action->applyButton());
        // The number of corrections differs from document to document, so just the start of the
        // sentence is compared.
        EXPECT_TRUE(action->messageLabel()->text().startsWith("Applied "));
    }

    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    test::FakeAgentTool tool;
    studio_chat_agent::AgentRunSetup setup;
};

} // namespace

TEST_F(ProofreadEditorsTest, TheDraftStudioTakesTheCorrectionsAsOneUndoStep)
{
    // The sections are installed before the page is built and removed at the end, so they do not
    // carry over into other tests.
    editors::installDraftStudioSections();
    const WorkspaceRecord post = add("draft", {{"title", "Teh title"}, {"content", "Fix teh typo."}});
    editors::DraftStudioHooks hooks;
    hooks.preferences = preferences.get();
    hooks.agentConnected = [] { return true; };
    hooks.proofread = check();
    editors::DraftStudioPage page(*workspace, post, hooks);
    ASSERT_NO_FATAL_FAILURE(showActive(page));

    ASSERT_NO_FATAL_FAILURE(proofreadAndApply(page, "draft-studio"));
    EXPECT_EQ(page.state().value("title"), "The title");
    EXPECT_EQ(page.state().value("content"), "Fix the typo.");
    EXPECT_TRUE(page.state().isDirty());

    // The title and the body each have their own undo history. One Ctrl+Z here restores the body,
    // and the title needs its own below.
    WritingTextEdit* body = page.findChild<StudioXPostEditor*>()->fields().first()->textView()->editor();
    undoIn(body);
    EXPECT_EQ(body->toPlainText(), "Fix teh typo.");
    EXPECT_EQ(page.state().value("content"), "Fix teh typo.");
    undoIn(page.findChild<editors::DraftTitleField*>()->field());
    EXPECT_EQ(page.state().value("title"), "Teh title");
    editors::removeDraftStudioSections();
}

// Proofreading never takes the writer away from their text: a click on Proofread or on "Apply
// corrections" leaves the keyboard in the words and the page where it was, and from the keyboard
// the focus stays on the Proofread controls.
TEST_F(ProofreadEditorsTest, TheKeyboardAndThePageStayWhereTheWriterWas)
{
    editors::installDraftStudioSections();
    const WorkspaceRecord post = add("draft", {{"title", "Teh title"}, {"content", "Fix teh typo."}});
    editors::DraftStudioHooks hooks;
    hooks.preferences = preferences.get();
    hooks.agentConnected = [] { return true; };
    hooks.proofread = check();
    editors::DraftStudioPage page(*workspace, post, hooks);
    ASSERT_NO_FATAL_FAILURE(showActive(page));
    auto* action = page.findChild<StudioProofreadAction*>();
    ASSERT_TRUE(action);
    WritingTextEdit* body = page.findChild<StudioXPostEditor*>()->fields().first()->textView()->editor();
    ASSERT_TRUE(test::clickOn(body));
    ASSERT_TRUE(test::waitForFocus(body));
    // The writer scrolls down to the Proofread control, the words staying where the keyboard is.
    QScrollArea* scroller = nullptr;
    // Walks up from the action to the nearest scroll area. If there is none, the pointer stays
    // null and scrollTo() succeeds at once.
    for (QWidget* up = action->parentWidget(); up && !scroller; up = up->parentWidget())
        scroller = qobject_cast<QScrollArea*>(up);
    // Scrolls as a person does until the control stands whole in view, the page's layout settled.
    const auto scrollTo = [&](QWidget* control) {
        return !scroller || test::waitUntil([&] {
            scroller->ensureWidgetVisible(control);
            test::settleEvents();
            // The control's place in the viewport's own coordinates. In a viewport 700 high, a
            // button 30 high at 680 would end at 710, so it is not whole in view and the wait
            // scrolls again.
            const QRect at(control->mapTo(scroller->viewport(), QPoint()), control->size());
            return QRect(QPoint(), scroller->viewport()->size()).contains(at);
        });
    };
    ASSERT_TRUE(scrollTo(action->startButton()));
    // Takes the position of each scroll bar on the page, those inside text fields included, so a
    // jump within a field is caught as well as one of the page.
    const auto scrolled = [&] {
        QList<int> values;
        for (QScrollBar* bar : page.findChildren<QScrollBar*>())
            values << bar->value();
        return values;
    };
    const QList<int> before = scrolled();

    // press() would not do here: it puts the focus on the button itself, and this part checks that
    // a click leaves it in the body.
    ASSERT_TRUE(test::clickOn(action->startButton()));
    ASSERT_TRUE(test::waitUntil([&] { return action->applyButton()->isVisible(); }, 20000))
        << action->messageLabel()->text().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), body) << test::person::describe(QApplication::focusWidget());
    EXPECT_EQ(scrolled(), before) << "the page stays where it was";
    ASSERT_TRUE(scrollTo(action->applyButton()));
    // The test has just scrolled to reach the button, so the positions are read again to leave
    // that movement out of the comparison.
    const QList<int> beforeApply = scrolled();
    ASSERT_TRUE(test::clickOn(action->applyButton()));
    EXPECT_EQ(page.state().value("content"), "Fix the typo.");
    EXPECT_EQ(QApplication::focusWidget(), body) << test::person::describe(QApplication::focusWidget());
    EXPECT_EQ(scrolled(), beforeApply);

    // From the keyboard: the keys stay on Proofread's own controls while it runs and after.
    tool.reply(R"({"edits":[{"original":"Fix","replacement":"Mend","reason":"Word"}]})");
    ASSERT_TRUE(test::tabTo(action->startButton()));
    ASSERT_TRUE(test::pressKey(&page, Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return action->applyButton()->isVisible(); }, 20000))
        << action->messageLabel()->text().toStdString();
    // The start button is disabled during a run and can't keep the focus, so any control inside
    // the action is accepted.
    EXPECT_TRUE(action->isAncestorOf(QApplication::focusWidget())) << test::person::describe(QApplication::focusWidget());
    ASSERT_TRUE(test::tabTo(action->applyButton()));
    ASSERT_TRUE(test::pressKey(&page, Qt::Key_Space));
    EXPECT_EQ(page.state().value("content"), "Mend the typo.");
    // The apply button disappears with the list, so the focus needs a new place. Going back to the
    // start button lets the writer run again without searching for it.
    EXPECT_EQ(QApplication::focusWidget(), action->startButton()) << test::person::describe(QApplication::focusWidget());
    editors::removeDraftStudioSections();
}

TEST_F(ProofreadEditorsTest, EachPostOfAThreadTakesItsCorrectionsAsItsOwnUndoStep)
{
    editors::installDraftStudioSections();
    const QString opening = QStringLiteral("Teh opening post of the thread.");
    const QString reply = QStringLiteral("A reply with teh typo.");
    const WorkspaceRecord post = add("draft", {{"title", "Thread"}, {"format", "thread"},
                                               {"content", QString(opening + XThreadText::separator + reply)}});
    editors::DraftStudioHooks hooks;
    hooks.preferences = preferences.get();
    hooks.agentConnected = [] { return true; };
    hooks.proofread = check();
    editors::DraftStudioPage page(*workspace, post, hooks);
    ASSERT_NO_FATAL_FAILURE(showActive(page));
    const QList<ReplyWritingField*> fields = page.findChild<StudioXPostEditor*>()->fields();
    // The separator splits the content into two posts, each with its own field and undo history.
    ASSERT_EQ(fields.size(), 2);

    ASSERT_NO_FATAL_FAILURE(proofreadAndApply(page, "draft-studio-thread"));
    EXPECT_EQ(page.state().value("content"),
              QString("The opening post of the thread." + XThreadText::separator + "A reply with the typo."));
    // An undo in the reply takes back the reply's correction alone.
    undoIn(fields.at(1)->textView()->editor());
    EXPECT_EQ(fields.at(1)->textView()->text(), reply);
    EXPECT_EQ(page.state().value("content"), QString("The opening post of the thread." + XThreadText::separator + reply));
    undoIn(fields.at(0)->textView()->editor());
    EXPECT_EQ(page.state().value("content"), QString(opening + XThreadText::separator + reply));
    editors::removeDraftStudioSections();
}

TEST_F(ProofreadEditorsTest, TheInlineEditorShowsProofreadingOnlyWithAConnectedAgent)
{
    bool connected = false;
    const WorkspaceRecord post = add("draft", {{"title", "Teh title"}, {"content", "Fix teh typo."}, {"platform", "linkedin"}});
    editors::PostInlineEditor editor(*workspace, post);
    // The editor asks this function whether an agent is connected, and it reads the local variable
    // by reference, so the test can change the answer later.
    editor.setProofreading(check(), [&connected] { return connected; });
    ASSERT_NO_FATAL_FAILURE(showActive(editor));
    EXPECT_FALSE(editor.proofreadAction()->isVisible());
    connected = true;
    // Changing the variable tells the editor nothing. Setting the same text again makes it ask
    // once more without altering the words.
    editor.setMarkdown(editor.markdown());
    ASSERT_TRUE(editor.proofreadAction()->isVisible());

    ASSERT_NO_FATAL_FAILURE(proofreadAndApply(editor, "inline-editor"));
    EXPECT_EQ(editor.title(), "The title");
    EXPECT_EQ(editor.markdown(), "Fix the typo.");
    EXPECT_TRUE(editor.isDirty());
    undoIn(editor.postText()->bodyField()->view()->editor());
    EXPECT_EQ(editor.markdown(), "Fix teh typo.");
}

TEST_F(ProofreadEditorsTest, TheLongFormPageCorrectsTitleSubtitleAndBodyAndStoresThem)
{
    WorkspaceRecord record = WorkspaceRecord::newRecord("newsletter", projectID, workspace->now());
    record.setText("title", "Teh issue");
    record.setText("subtitle", "A subtitel");
    // The fenced block holds "Teh" on purpose. The same edit has to correct the title and leave
    // the code as it is.
    record.setText("body", "Intro with teh typo.\n\n```\nTeh code stays\n```\n");
    record = workspace->save(record);
    test::TempFolder copiesFolder;
    // Declared before the page, which is given a pointer to it, so it is destroyed after the page.
    RecoveryCopies copies(copiesFolder.file("recovery.json"));
    editors::LongFormHooks hooks;
    hooks.preferences = preferences.get();
    hooks.recoveryCopies = &copies;
    hooks.agentConnected = [] { return true; };
    hooks.proofread = check();
    editors::LongFormEditorPage page(*workspace, record, hooks);
    ASSERT_NO_FATAL_FAILURE(showActive(page));

    ASSERT_NO_FATAL_FAILURE(proofreadAndApply(page, "long-form"));
    auto* body = page.findChild<QPlainTextEdit*>("longform.body");
    EXPECT_EQ(page.findChild<QLineEdit*>("longform.title")->text(), "The issue");
    EXPECT_EQ(page.findChild<QLineEdit*>("longform.subtitle")->text(), "A subtitle");
    EXPECT_EQ(body->toPlainText(), "Intro with the typo.\n\n```\nTeh code stays\n```\n");
    // The autosave stores them.
    EXPECT_TRUE(test::waitUntil([&] { return stored(record.id())["subtitle"] == "A subtitle"; }, 5000));

    // One Ctrl+Z restores the whole body, and the page's record has to follow the field back.
    undoIn(body);
    EXPECT_EQ(page.editor().record()["body"], "Intro with teh typo.\n\n```\nTeh code stays\n```\n");
}
