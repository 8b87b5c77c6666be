// The record editor offscreen over a real workspace, driven with clicks and keys: the idea form from
// typing to Save, the project and reference forms, shaping a new idea through a fake Claude tool,
// the recovery copy of unsaved fields, the unsaved plan's question, and the document kinds' pages;
// with pictures under test-output/editors for a person to look at.
#include "editors/ui/RecordEditor.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioAppearance.h"
#include "platform/preferences/Preferences.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/AgentWritingBackEnd.h"
#include "providers/FakeAgentTool.h"
#include "support/WorkspaceFixture.h"
#include "support/PersonInput.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace quillmere;
using editors::RecordEditor;

namespace {

class RecordEditorPageTest : public test::WorkspaceFixture {
protected:
    std::unique_ptr<RecordEditor> open(const WorkspaceRecord& record)
    {
        // The callbacks write to the fixture, so a test's editor has to go before the fixture
        // does. The model and the installed check read setup when called. While setup is still
        // empty, as in tests that install no tool, Claude counts as not installed.
        editors::RecordEditorHooks hooks{
            .closeRecord = [this] { ++closes; },
            .saved = [this](const WorkspaceRecord& stored) { saved.append(stored); },
            .dirtyChanged = [this](bool dirty) { dirty ? ++dirtied : --dirtied; },
            .shapingModel =
                [this] {
                    return studio_chat_agent::writingModel(*workspace, StudioChatAgent::claude, std::nullopt, {}, QString(),
                                                           setup);
                },
            .claudeInstalled = [this] { return setup.locate && setup.locate(StudioChatAgent::claude).has_value(); },
            .preferences = preferences.get(),
            .recoveryCopies = &copies,
        };
        auto editor = std::make_unique<RecordEditor>(*workspace, record, std::move(hooks));
        studioAppearance(editor.get(), StudioPalette{StudioTheme::paper});
        // The same size that fits() measures against, so the two have to change together.
        editor->resize(1280, 720);
        editor->show();
        editor->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor.get()));
        return editor;
    }
    // A new record that is not stored yet. A project belongs to no other project, so its project
    // id stays empty.
    WorkspaceRecord fresh(const QString& kind) const
    {
        return WorkspaceRecord::newRecord(kind, kind == QLatin1String("project") ? QString() : projectID, workspace->now());
    }
    // Looks up a widget by its name without the common prefix: "save" finds "recordEditor.save". A
    // missing one is reported with EXPECT, as an ASSERT can't be used in a function that returns a
    // value.
    template <typename Widget = QWidget> static Widget* part(QWidget* editor, const QString& name)
    {
        auto* found = editor->findChild<Widget*>(QStringLiteral("recordEditor.") + name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // In a field of several lines the cursor goes to the end first, so the words are added to what
    // is there: "Stored notes" and " and more" give "Stored notes and more".
    static void type(QWidget* field, const QString& text)
    {
        field->setFocus();
        if (auto* edit = qobject_cast<QPlainTextEdit*>(field))
            edit->moveCursor(QTextCursor::End);
        ASSERT_TRUE(test::typeInto(field, text));
    }
    static void picture(QWidget* editor, const QString& name)
    {
        EXPECT_TRUE(editor->grab().save(QDir(test::outputFolder("editors")).filePath(name + ".png")));
    }
    // Whether the widget lies wholly inside the 1280x720 editor.
    static bool fits(QWidget* editor, QWidget* widget)
    {
        // The widget's place in the editor's coordinates. A button 40 high at 700 would end at
        // 740, below the 720 of the editor, and so would not fit.
        const QRect shown(widget->mapTo(editor, QPoint(0, 0)), widget->size());
        return QRect(0, 0, 1280, 720).contains(shown);
    }

    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    // The folder comes from the base fixture, which is built before the members here.
    RecoveryCopies copies{folder.file(QStringLiteral("copies.json"))};
    studio_chat_agent::AgentRunSetup setup;
    test::FakeAgentTool tool;
    QList<WorkspaceRecord> saved;
    int closes = 0;
    // Goes up when the page reports unsaved changes and down when it reports none. A page that
    // reports each change once keeps this at 0 or 1, and a repeated report would show as 2.
    int dirtied = 0;
};

} // namespace

TEST_F(RecordEditorPageTest, ANewIdeaIsTypedAndSavedWithItsStatus)
{
    auto editor = open(fresh("idea"));
    EXPECT_EQ(editor->findChild<QLabel*>("pageTitle")->text(), "Draft a new idea");
    auto* save = part<QPushButton>(editor.get(), "save");
    EXPECT_EQ(save->text(), "Save idea");
    // Saving needs both a title and notes, so the button is checked before either, after the title
    // alone, and after both.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(part(editor.get(), "plan")->isVisible());
    EXPECT_TRUE(part(editor.get(), "shapingHelp")->isVisible());
    EXPECT_FALSE(part(editor.get(), "shape")->isEnabled()) << "no Claude tool and no agent access";

    type(part(editor.get(), "topic"), "Small tools");
    EXPECT_FALSE(save->isEnabled()) << "no notes yet";
    // Tab leaves the title for the notes, as a writer moves on.
    ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Tab));
    EXPECT_EQ(QApplication::focusWidget(), part(editor.get(), "text"));
    ASSERT_TRUE(test::typeInto(QApplication::focusWidget(), "They ship first."));
    EXPECT_TRUE(save->isEnabled());

    auto* status = part<StudioLabeledChoice>(editor.get(), "status");
    ASSERT_TRUE(status->showsButtons());
    EXPECT_EQ(status->selection(), "draft");
    // The form as it opens fits; the plan, once on, takes the room below and the page scrolls.
    EXPECT_TRUE(fits(editor.get(), save));
    EXPECT_TRUE(fits(editor.get(), status));
    // The fit was checked before this click, because the plan makes the form longer than the
    // window.
    ASSERT_TRUE(test::clickOn(part<StudioToggle>(editor.get(), "includePlan")));
    EXPECT_TRUE(part(editor.get(), "plan")->isVisible()) << "the plan's place shows once it is on";
    picture(editor.get(), "record-idea");

    ASSERT_TRUE(test::pressKey(part(editor.get(), "text"), Qt::Key_S, Qt::ControlModifier));
    ASSERT_TRUE(test::waitUntil([&] { return saved.size() == 1; })) << "Ctrl+S saves";
    EXPECT_EQ(saved[0]["topic"], "Small tools");
    EXPECT_EQ(saved[0]["text"], "They ship first.");
    // No plan was typed. Its heading comes from the topic, the goal is left blank and the steps
    // are the starter ones.
    EXPECT_EQ(saved[0]["planMarkdown"], "# Small tools\n\n## Goal\n\n\n## Steps\n\n- [ ] Develop the angle.\n- [ ] Write the draft.\n- [ ] Review and verify.\n");
    // Reads the workspace as well, since the callback alone would not prove that the record was
    // stored.
    EXPECT_EQ(stored(saved[0].id())["topic"], "Small tools");
}

TEST_F(RecordEditorPageTest, AFailedSaveSaysWhyUnderTheFormAndKeepsTheWords)
{
    auto editor = open(fresh("source"));
    EXPECT_EQ(editor->findChild<QLabel*>("pageTitle")->text(), "New research reference");
    auto* message = part<QLabel>(editor.get(), "message");
    EXPECT_FALSE(message->isVisible());
    type(part(editor.get(), "title"), "Paper");
    // The field takes the address while typing. It is refused on saving, which is when the message
    // appears.
    type(part(editor.get(), "url"), "http://example.com");
    ASSERT_TRUE(test::clickOn(part(editor.get(), "save")));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "Enter an HTTPS source link.");
    EXPECT_EQ(part<QLineEdit>(editor.get(), "url")->text(), "http://example.com");
    picture(editor.get(), "record-reference-error");

    // Emptied first, since type() does not replace what a field holds.
    part<QLineEdit>(editor.get(), "url")->clear();
    type(part(editor.get(), "url"), "https://example.com");
    ASSERT_TRUE(test::clickOn(part(editor.get(), "save")));
    ASSERT_EQ(saved.size(), 1);
    // No field was filled for this: the form sets the origin of a new reference itself.
    EXPECT_EQ(saved[0]["origin"], "Imported");
}

TEST_F(RecordEditorPageTest, AProjectsHeadingFollowsItsNameAndItsColourIsPicked)
{
    auto editor = open(fresh("project"));
    auto* heading = editor->findChild<QLabel*>("pageTitle");
    EXPECT_EQ(heading->text(), "New project");
    type(part(editor.get(), "name"), "Letters");
    // The heading changes as soon as there is a name, before the project has been saved.
    EXPECT_EQ(heading->text(), "Edit project");
    type(part(editor.get(), "description"), "Monthly letters.");
    picture(editor.get(), "record-project");
    EXPECT_TRUE(fits(editor.get(), part(editor.get(), "icon")));
    EXPECT_TRUE(fits(editor.get(), part(editor.get(), "color")));
    // The colour well's picker: pure red is stored as six upper-case digits.
    ASSERT_TRUE(test::clickOn(part(editor.get(), "color")));
    // The click returns while the dialog is still open, so the test can find it and work it
    // directly.
    auto* dialog = editor->findChild<QColorDialog*>("recordEditor.colorDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(QColor(255, 0, 0));
    ASSERT_TRUE(test::clickOn(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)));
    // The colour is in the form's state as soon as the dialog is accepted, before Save. Red 255
    // gives FF and the other two give 00.
    EXPECT_EQ(editor->state().value("color"), "#FF0000");
    ASSERT_TRUE(test::clickOn(part(editor.get(), "save")));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0]["name"], "Letters");
    EXPECT_EQ(saved[0]["description"], "Monthly letters.");
    EXPECT_EQ(saved[0]["color"], "#FF0000");
}

TEST_F(RecordEditorPageTest, CancelLeavesAndGivesUpTheCopyWhileAPauseKeepsIt)
{
    const WorkspaceRecord idea = this->idea("Stored notes");
    auto editor = open(idea);
    EXPECT_EQ(editor->findChild<QLabel*>("pageTitle")->text(), "Edit idea");
    EXPECT_EQ(editor->findChild<QWidget*>("recordEditor.shapingHelp"), nullptr) << "only for a new idea";
    type(part(editor.get(), "text"), " and more");
    // Unsaved words are known at once, but the copy is written after a delay, so the next line
    // waits for that delay and three seconds more.
    EXPECT_TRUE(copies.holdsUnsaved());
    ASSERT_TRUE(test::waitUntil([&] { return copies.find("record", idea.id()).has_value(); }, RecoveryKeeper::delayMs + 3000));

    // Taken back by a new editor of the same record, as the next launch does.
    copies.offerRestore(*copies.find("record", idea.id()));
    auto again = open(idea);
    EXPECT_EQ(part<QPlainTextEdit>(again.get(), "text")->toPlainText(), "Stored notes and more");

    ASSERT_TRUE(test::clickOn(again->findChild<QWidget*>("route.close")));
    EXPECT_EQ(closes, 1);
    // Closing discards the copy, so the next editor of this idea won't offer the words again. The
    // stored text was not touched, because nothing was saved.
    EXPECT_FALSE(copies.find("record", idea.id()).has_value()) << "given up by the writer";
    EXPECT_EQ(stored(idea.id())["text"], "Stored notes");
}

TEST_F(RecordEditorPageTest, AnUnsavedPlanMarksThePageSoLeavingAsksFirst)
{
    auto editor = open(idea());
    editor->setPlanDirty(true);
    EXPECT_EQ(dirtied, 1);
    editor->setPlanDirty(true);
    EXPECT_EQ(dirtied, 1) << "once per change";
    // The form now has unsaved words besides the plan, but the page was already marked. A second
    // report would leave 1 after saving, where 0 is expected.
    type(part(editor.get(), "text"), "!");
    ASSERT_TRUE(test::clickOn(part(editor.get(), "save")));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(dirtied, 0) << "stored with the page: nothing left to ask about";
}

TEST_F(RecordEditorPageTest, ShapingShowsClaudesRewriteAndUseThisIdeaFillsTheFields)
{
    // Access and the tool are set up before the editor opens, so the button's state below depends
    // on the notes alone.
    workspace->set("mcpEnabled", true);
    setup = tool.install(StudioChatAgent::claude);
    // The title of the answer goes to the topic field and its body to the notes.
    tool.reply(test::claudeAnswer("{\"title\":\"Small tools win\",\"body\":\"Because they ship first.\"}"));
    auto editor = open(fresh("idea"));
    auto* shape = part<QPushButton>(editor.get(), "shape");
    EXPECT_FALSE(shape->isEnabled()) << "nothing to shape yet";
    type(part(editor.get(), "text"), "small tools ship");
    ASSERT_TRUE(shape->isEnabled());
    ASSERT_TRUE(test::clickOn(shape));
    EXPECT_TRUE(part(editor.get(), "shaping")->isVisible());
    EXPECT_FALSE(shape->isEnabled()) << "one request at a time";
    // The suggestion's panel exists from the start and is hidden, so the wait is for it to become
    // visible.
    ASSERT_TRUE(test::waitUntil([&] { return part(editor.get(), "suggestion")->isVisible(); }));
    EXPECT_EQ(part<QLabel>(editor.get(), "suggestion.title")->text(), "Small tools win");
    EXPECT_FALSE(part(editor.get(), "shaping")->isVisible());
    picture(editor.get(), "record-idea-suggestion");

    ASSERT_TRUE(test::clickOn(part(editor.get(), "suggestion.use")));
    EXPECT_FALSE(part(editor.get(), "suggestion")->isVisible());
    EXPECT_EQ(part<QLineEdit>(editor.get(), "topic")->text(), "Small tools win");
    EXPECT_EQ(part<QPlainTextEdit>(editor.get(), "text")->toPlainText(), "Because they ship first.");
    // The words were filled in by the suggestion and not typed, and they have to enable Save all
    // the same.
    EXPECT_TRUE(part(editor.get(), "save")->isEnabled());
}

TEST_F(RecordEditorPageTest, OtherKindsGetTheRecordPage)
{
    auto other = open(draft());
    EXPECT_EQ(other->findChild<QLabel*>("pageTitle")->text(), "Edit");
    // This kind gets no form fields, just the page with its heading and a Save button that stays
    // off.
    EXPECT_EQ(other->findChildren<QLineEdit*>().size(), 0);
    EXPECT_FALSE(part(other.get(), "save")->isEnabled());
}
