// The plan card, the plan editor and the plan outline page offscreen over a real workspace, driven
// with clicks and keys, with pictures under test-output/editors/; the editor's revision and
// proofreading against the scripted on-device model, with pictures under test-output/assistant/.
#include "design/controls/StudioButton.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "editors/ui/ContentPlanEditor.h"
#include "editors/ui/ContentPlanSection.h"
#include "views/PlanMarkdownPreview.h"
#include "editors/ui/RecordRoute.h"
#include "editors/ui/WorkspaceOutline.h"
#include "model/ContentPlanError.h"
#include "pages/PageRegistry.h"
#include "platform/preferences/RecoveryCopies.h"
#include "records/PlanOperations.h"
#include "workspace/RecordKinds.h"

#include "support/RecordingNavigator.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/ScriptedOnDeviceModel.h"
#include "support/PersonInput.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

using namespace quillmere;
using namespace quillmere::editors;

namespace {

const QString conflict =
    QStringLiteral("The saved plan changed. Your draft is kept. Compare the latest saved plan before saving again.");

class PlanPages : public test::WorkspaceFixture {
protected:
    void TearDown() override
    {
        host.reset();
        test::WorkspaceFixture::TearDown();
    }

    template <typename Widget>
    Widget* show(Widget* widget, bool fills = false)
    {
        host = std::make_unique<QWidget>();
        host->resize(1280, 720);
        auto* layout = new QVBoxLayout(host.get());
        widget->setParent(host.get());
        layout->addWidget(widget, fills ? 1 : 0);
        if (!fills)
            layout->addStretch();
        studioAppearance(host.get(), StudioPalette{StudioTheme::paper});
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return widget;
    }
    void picture(const QString& name, const char* folder = "editors")
    {
        QTest::qWait(300); // the segment highlight slides into place
        QApplication::processEvents();
        EXPECT_TRUE(host->grab().save(QDir(test::outputFolder(folder)).filePath(name + ".png")));
    }
    // Gives `widget` the keyboard by a click and waits until it has it.
    void focus(QWidget* widget)
    {
        ASSERT_TRUE(test::clickOn(widget));
        EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == widget; }));
    }
    // An editor on `markdown` served by `model`, once it knows whether the model can be used.
    ContentPlanEditor* modelEditor(const QString& markdown, const char* recoveryID,
                                   std::shared_ptr<test::ScriptedOnDeviceModel> model)
    {
        PlanEditorInputs given = inputs(markdown, recoveryID);
        given.context = QStringLiteral("Launch post");
        given.model = std::move(model);
        auto* editor = show(new ContentPlanEditor(&copies, std::move(given)));
        EXPECT_TRUE(test::waitUntil([&] { return editor->availabilityKnown(); }));
        return editor;
    }
    template <typename T = StudioButton>
    T* child(const QWidget* parent, const char* name)
    {
        T* found = parent->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    bool shown(const QWidget* parent, const char* name)
    {
        const QWidget* found = parent->findChild<QWidget*>(QString::fromLatin1(name));
        return found && found->isVisibleTo(host.get());
    }
    void click(QWidget* button)
    {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        ASSERT_TRUE(test::clickOn(button));
        QApplication::processEvents();
    }
    // Shows the Markdown text and types into it.
    void type(ContentPlanEditor* editor, const QString& text)
    {
        auto* view = child<StudioSegmentedControl>(editor, "plan.view");
        click(view->segments().at(1));
        QPlainTextEdit* field = child<QPlainTextEdit>(editor, "plan.markdown");
        ASSERT_TRUE(test::clickOn(field));
        ASSERT_TRUE(test::pressKey(field, Qt::Key_End, Qt::ControlModifier));
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                ASSERT_TRUE(test::pressKey(field, Qt::Key_Return));
            ASSERT_TRUE(test::typeInto(field, lines.at(i)));
        }
    }
    std::optional<QJsonObject> kept(const QString& id)
    {
        const std::optional<RecoveryCopy> copy = copies.find(QStringLiteral("plan"), id);
        return copy ? std::optional<QJsonObject>(copy->content) : std::nullopt;
    }
    static PlanEditorInputs inputs(const QString& markdown, const QString& recoveryID, PlanEditorState::Save save = {},
                                   const QString& reference = {})
    {
        return {.markdown = markdown, .reference = reference, .context = {}, .recoveryID = recoveryID, .save = std::move(save)};
    }
    QStringList labels(const QWidget* widget)
    {
        QStringList texts;
        for (const QLabel* label : widget->findChildren<QLabel*>())
            if (label->isVisibleTo(host.get()))
                texts << label->text();
        return texts;
    }

    QTemporaryDir scratch;
    RecoveryCopies copies{scratch.filePath(QStringLiteral("copies.json"))};
    std::unique_ptr<QWidget> host;
};

TEST_F(PlanPages, TheCardShowsThePlanOrWhatAPlanIsFor)
{
    const struct {
        QString markdown;
        bool editable;
        QString openTitle;
        bool emptyLine;
        bool importShown;
    } cases[] = {
        {{}, true, QStringLiteral("Create plan"), true, true},
        {{}, false, {}, true, false},
        {QStringLiteral("# Angle\n- [ ] Step"), true, QStringLiteral("Edit plan"), false, false},
    };
    for (const auto& c : cases) {
        auto* section = show(new ContentPlanSection(&copies, inputs(c.markdown, "card"), c.editable));
        auto* open = child(section, "plan.open");
        EXPECT_EQ(open->isVisibleTo(host.get()), c.editable);
        if (c.editable) {
            EXPECT_EQ(open->text(), c.openTitle);
        }
        EXPECT_EQ(labels(section).contains(QStringLiteral("Keep the angle, outline and next steps with this draft.")), c.emptyLine);
        EXPECT_EQ(shown(section, "plan.importEmpty"), c.importShown);
        EXPECT_EQ(shown(section, "plan.preview"), !c.markdown.isEmpty());
    }
    picture("plan-card");

    // "Import Markdown…" only opens the editor.
    auto* section = show(new ContentPlanSection(&copies, inputs({}, "card"), true));
    click(child(section, "plan.importEmpty"));
    ASSERT_TRUE(section->isOpen());
    EXPECT_EQ(section->editor()->state().draft(), QString());
    EXPECT_FALSE(kept(QStringLiteral("card")));
    picture("plan-editor-empty");
}

TEST_F(PlanPages, SavePlanStoresThePlanBeforeItsCopyGoesThenCloses)
{
    QString stored;
    std::optional<QJsonObject> copyWhileStoring;
    auto* section = show(new ContentPlanSection(
        &copies,
        inputs(QStringLiteral("# Plan"), "idea-1",
               [&](const QString& markdown, const QString& base) {
                   EXPECT_EQ(base, QStringLiteral("# Plan"));
                   copyWhileStoring = kept(QStringLiteral("idea-1"));
                   stored = markdown;
               }),
        true));
    QSignalSpy saved(section, &ContentPlanSection::planSaved);
    click(child(section, "plan.open"));
    ContentPlanEditor* editor = section->editor();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(kept(QStringLiteral("idea-1"))) << "an opened plan without edits keeps nothing";
    type(editor, QStringLiteral("\n- [ ] Outline"));
    copies.keepAll();
    EXPECT_EQ(kept(QStringLiteral("idea-1"))->value("draft").toString(), QStringLiteral("# Plan\n- [ ] Outline"));
    EXPECT_TRUE(section->holdsUnsaved());
    picture("plan-editor-markdown");

    click(child(editor, "plan.save"));
    EXPECT_EQ(stored, QStringLiteral("# Plan\n- [ ] Outline"));
    ASSERT_TRUE(copyWhileStoring);
    EXPECT_FALSE(kept(QStringLiteral("idea-1")));
    ASSERT_EQ(saved.size(), 1);
    QTest::qWait(0);
    EXPECT_FALSE(section->isOpen());
}

TEST_F(PlanPages, AConflictKeepsTheDraftAndCompareLetsTheNextSaveReplaceTheNewerPlan)
{
    QString held = QStringLiteral("# Plan");
    auto* editor = show(new ContentPlanEditor(
        &copies, inputs(held, "c", [&](const QString& markdown, const QString& base) {
            if (base != held)
                throw ContentPlanError::conflict();
            held = markdown;
        })));
    type(editor, QStringLiteral(" mine"));
    held = QStringLiteral("# Theirs"); // another window saved meanwhile
    click(child(editor, "plan.save"));
    EXPECT_EQ(editor->message(), conflict);
    EXPECT_EQ(kept(QStringLiteral("c"))->value("draft").toString(), QStringLiteral("# Plan mine"));
    EXPECT_FALSE(shown(editor, "plan.compare"));
    editor->setMarkdown(held);
    EXPECT_TRUE(shown(editor, "plan.compare"));
    picture("plan-editor-conflict");

    click(child(editor, "plan.compare"));
    EXPECT_EQ(editor->message(), QStringLiteral("# Theirs"));
    EXPECT_FALSE(shown(editor, "plan.compare"));
    QSignalSpy closed(editor, &ContentPlanEditor::closed);
    click(child(editor, "plan.save"));
    EXPECT_EQ(held, QStringLiteral("# Plan mine"));
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(PlanPages, LeavingKeepsTheDraftForTheNextOpeningAndCancelDropsIt)
{
    {
        auto* editor = show(new ContentPlanEditor(&copies, inputs(QStringLiteral("# Plan"), "leave")));
        type(editor, QStringLiteral(" unsaved"));
        // A quit, the end of the session or SIGTERM sees the unsaved words and keeps them.
        EXPECT_TRUE(copies.holdsUnsaved());
        copies.keepAll();
        EXPECT_EQ(kept(QStringLiteral("leave"))->value("draft").toString(), QStringLiteral("# Plan unsaved"));
        host.reset(); // the window closes without Save plan or Cancel
    }
    RecoveryCopies restarted(scratch.filePath(QStringLiteral("copies.json")));
    auto* editor = show(new ContentPlanEditor(&restarted, inputs(QStringLiteral("# Plan"), "leave")));
    EXPECT_EQ(editor->state().draft(), QStringLiteral("# Plan unsaved"));
    click(child(editor, "plan.cancel"));
    EXPECT_FALSE(restarted.find(QStringLiteral("plan"), QStringLiteral("leave")));
}

TEST_F(PlanPages, ImportAndExportGoThroughThePlanRules)
{
    const QString good = scratch.filePath(QStringLiteral("good.md"));
    const QString big = scratch.filePath(QStringLiteral("big.md"));
    {
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Imported\n- [x] Done");
        QFile large(big);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        large.write(QByteArray(400001, 'a'));
    }
    auto* editor = show(new ContentPlanEditor(&copies, inputs(QStringLiteral("# Mine"), "files", {}, "PRO-001")));
    QString chosen;
    QString suggested;
    editor->setFilePickers([&](QWidget*) { return chosen; },
                           [&](QWidget*, const QString& name) {
                               suggested = name;
                               return scratch.filePath(QStringLiteral("out.md"));
                           });
    chosen = big;
    click(child(editor, "plan.import"));
    EXPECT_EQ(editor->message(), QStringLiteral("Choose UTF-8 Markdown with up to 100,000 characters."));
    EXPECT_EQ(editor->state().draft(), QStringLiteral("# Mine"));
    EXPECT_TRUE(shown(editor, "plan.undo"));

    chosen = good;
    click(child(editor, "plan.import"));
    EXPECT_EQ(editor->state().draft(), QStringLiteral("# Imported\n- [x] Done"));
    EXPECT_EQ(editor->message(), QString());
    click(child(editor, "plan.export"));
    EXPECT_EQ(suggested, QStringLiteral("PRO-001-plan.md"));
    QFile out(scratch.filePath(QStringLiteral("out.md")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("# Imported\n- [x] Done"));
    click(child(editor, "plan.undo"));
    EXPECT_EQ(editor->state().draft(), QStringLiteral("# Mine"));
}

TEST_F(PlanPages, TheOnDeviceModelControlsSayWhyTheyAreOff)
{
    auto* editor = show(new ContentPlanEditor(&copies, inputs(QStringLiteral("# Plan"), "model")));
    EXPECT_FALSE(child(editor, "plan.proofread")->isEnabled());
    EXPECT_FALSE(child(editor, "plan.suggest")->isEnabled());
    EXPECT_TRUE(labels(editor).contains(QStringLiteral("This computer has no on-device model. You can still edit manually.")));
}

TEST_F(PlanPages, TheLocalModelRevisesAndProofreadsWhatTheWriterThenApplies)
{
    auto model = std::make_shared<test::ScriptedOnDeviceModel>();
    const QString plan = QStringLiteral("# Angle\n- Teh first step\n");
    const QString revised = QStringLiteral("# Angle\n- Teh first step\n- Measure the launch\n");
    model->answers.push_back(QJsonObject{{"markdown", revised}});
    model->answers.push_back(QJsonObject{
        {"edits", QJsonArray{QJsonObject{{"original", "Teh first"}, {"replacement", "The first"}, {"reason", "Spelling."}}}}});
    auto* editor = modelEditor(plan, "model", model);
    EXPECT_TRUE(child(editor, "plan.proofread")->isEnabled());
    EXPECT_FALSE(child(editor, "plan.suggest")->isEnabled());

    // The request is typed and sent with Return; the suggestion waits for the writer.
    auto* instruction = child<QLineEdit>(editor, "plan.instruction");
    focus(instruction);
    ASSERT_TRUE(test::typeInto(instruction, QStringLiteral("Add a measuring step")));
    ASSERT_TRUE(test::pressKey(instruction, Qt::Key_Return));
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isGenerating(); }));
    ASSERT_EQ(model->requests.size(), 1);
    EXPECT_TRUE(model->requests.at(0).prompt.startsWith(
        QStringLiteral("Request: Add a measuring step\nContext: Launch post\n<document>") + plan));
    EXPECT_EQ(editor->message(), QStringLiteral("Review the suggestion before applying it."));
    EXPECT_EQ(editor->state().draft(), plan);
    // The recovery copy keeps the suggestion once the changes pause.
    ASSERT_TRUE(test::waitUntil([&] { return kept("model").value_or(QJsonObject()).contains("proposal"); }));
    EXPECT_EQ(kept("model")->value("proposal").toString(), revised);
    picture(QStringLiteral("plan-revision-suggested"), "assistant");

    // Applying it is one step of the text's own undo.
    click(child(editor, "plan.apply"));
    EXPECT_EQ(editor->state().draft(), revised);
    EXPECT_FALSE(shown(editor, "plan.apply"));
    auto* text = child<QPlainTextEdit>(editor, "plan.markdown");
    focus(text);
    ASSERT_TRUE(test::pressKey(text, Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(editor->state().draft(), plan);
    ASSERT_TRUE(test::pressKey(text, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(editor->state().draft(), revised);

    // Proofreading goes excerpt by excerpt through the review, as a suggestion like a revision.
    click(child(editor, "plan.proofread"));
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isGenerating(); }));
    ASSERT_EQ(model->requests.size(), 2);
    EXPECT_EQ(model->requests.at(1).prompt, revised);
    picture(QStringLiteral("plan-proofread-suggested"), "assistant");
    // A suggestion computed from another text is not applied over the writer's change.
    focus(text);
    ASSERT_TRUE(test::pressKey(text, Qt::Key_End, Qt::ControlModifier));
    ASSERT_TRUE(test::typeInto(text, QStringLiteral("x")));
    click(child(editor, "plan.apply"));
    EXPECT_EQ(editor->message(), QStringLiteral("Your draft changed. Discard this suggestion and try again."));
    focus(text);
    ASSERT_TRUE(test::pressKey(text, Qt::Key_Backspace));
    click(child(editor, "plan.apply"));
    EXPECT_EQ(editor->state().draft(), QStringLiteral("# Angle\n- The first step\n- Measure the launch\n"));
}

TEST_F(PlanPages, WithoutALocalModelOrWhenStoppedNothingReachesTheDraft)
{
    // No model: the sentence, and nothing can be sent.
    auto absent = std::make_shared<test::ScriptedOnDeviceModel>();
    const QString start = QStringLiteral("Start Ollama on this computer to use the on-device model.");
    absent->unavailability = start;
    auto* editor = modelEditor(QStringLiteral("# Plan"), "absent", absent);
    auto* instruction = child<QLineEdit>(editor, "plan.instruction");
    EXPECT_FALSE(instruction->isEnabled());
    EXPECT_FALSE(child(editor, "plan.proofread")->isEnabled());
    EXPECT_FALSE(child(editor, "plan.suggest")->isEnabled());
    EXPECT_TRUE(labels(editor).contains(start));
    picture(QStringLiteral("plan-model-unavailable"), "assistant");
    EXPECT_TRUE(absent->requests.isEmpty());

    // Cancel generation while the model answers; then a model failure.
    auto model = std::make_shared<test::ScriptedOnDeviceModel>();
    model->hold = true;
    model->answers.push_back(QJsonObject{{"markdown", "# Other"}});
    editor = modelEditor(QStringLiteral("# Plan"), "stopped", model);
    click(child(editor, "plan.proofread"));
    EXPECT_TRUE(shown(editor, "plan.progress"));
    EXPECT_FALSE(child(editor, "plan.save")->isEnabled());
    EXPECT_FALSE(child(editor, "plan.proofread")->isEnabled());
    picture(QStringLiteral("plan-model-working"), "assistant");
    click(child(editor, "plan.stop"));
    model->release();
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isGenerating(); }));
    EXPECT_EQ(editor->message(), QStringLiteral("Generation canceled. Your draft is unchanged."));
    EXPECT_FALSE(shown(editor, "plan.apply"));
    EXPECT_FALSE(shown(editor, "plan.progress"));

    model->hold = false;
    model->answers.clear();
    model->answers.push_back(test::ScriptedOnDeviceModel::Failure{QStringLiteral("The model stopped answering.")});
    instruction = child<QLineEdit>(editor, "plan.instruction");
    focus(instruction);
    ASSERT_TRUE(test::typeInto(instruction, QStringLiteral("Shorter")));
    click(child(editor, "plan.suggest"));
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isGenerating(); }));
    EXPECT_EQ(editor->message(), QStringLiteral("Couldn’t finish. The model stopped answering."));
    EXPECT_EQ(editor->state().draft(), QStringLiteral("# Plan"));
    EXPECT_FALSE(editor->state().candidate());
}

TEST_F(PlanPages, ThePreviewOpensOnlyWebAndMailLinks)
{
    auto* preview = show(new PlanMarkdownPreview(QStringLiteral("[web](https://example.com) [f](file:///etc/passwd)")));
    QList<QUrl> opened;
    preview->setLinkOpener([&](const QUrl& url) { opened << url; });
    QLabel* line = preview->findChildren<QLabel*>().constFirst();
    EXPECT_FALSE(line->text().contains(QStringLiteral("file:")));
    Q_EMIT line->linkActivated(QStringLiteral("file:///etc/passwd"));
    Q_EMIT line->linkActivated(QStringLiteral("https://example.com"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});
}

TEST_F(PlanPages, TheOutlineSavesToTheStoredItemAndRestoresThePreviousPlan)
{
    const WorkspaceRecord fresh = draft();
    auto* page = show(new WorkspaceOutline(*workspace, &copies, fresh));
    EXPECT_FALSE(page->restoreButton());
    type(page->editor(), QStringLiteral("# First"));
    copies.keepAll();
    EXPECT_TRUE(kept(WorkspaceOutline::recoveryID(*workspace, fresh.id())));
    EXPECT_FALSE(kept(fresh.id())); // the record page's copy of the same item is another one
    QSignalSpy closed(page, &WorkspaceOutline::closed);
    click(child(page->editor(), "plan.save"));
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(stored(fresh.id())[RecordField::planMarkdown], QStringLiteral("# First"));

    WorkspaceRecord item = editors::savePlan(*workspace, fresh.id(), QStringLiteral("# Second"), QStringLiteral("# First"));
    for (const QString& expected : {QStringLiteral("# First"), QStringLiteral("# Second")}) {
        auto* outline = show(new WorkspaceOutline(*workspace, &copies, item));
        QSignalSpy left(outline, &WorkspaceOutline::closed);
        click(outline->restoreButton());
        EXPECT_EQ(left.size(), 1);
        item = stored(fresh.id());
        EXPECT_EQ(item[RecordField::planMarkdown], expected);
    }

    // A page holding an older copy of the item refuses to restore and stays.
    const WorkspaceRecord older = item;
    editors::savePlan(*workspace, fresh.id(), QStringLiteral("# Third"), item[RecordField::planMarkdown]);
    auto* outline = show(new WorkspaceOutline(*workspace, &copies, older), true);
    QSignalSpy left(outline, &WorkspaceOutline::closed);
    EXPECT_TRUE(shown(outline->editor(), "plan.compare")); // the stored plan changed since
    picture("plan-outline");
    click(outline->restoreButton());
    EXPECT_EQ(left.size(), 0);
    EXPECT_EQ(workspace->error(), conflict);
    EXPECT_EQ(stored(fresh.id())[RecordField::planMarkdown], QStringLiteral("# Third"));
}

TEST_F(PlanPages, AnEmptyPreviousPlanCanBeRestored)
{
    const WorkspaceRecord item = editors::savePlan(*workspace, idea().id(), QStringLiteral("# Only"), QString());
    auto* outline = show(new WorkspaceOutline(*workspace, &copies, item));
    click(outline->restoreButton());
    EXPECT_EQ(stored(item.id())[RecordField::planMarkdown], QString());
    EXPECT_EQ(stored(item.id())[editors::previousPlanMarkdown], QStringLiteral("# Only"));
}

// On a workspace whose records stay on disk, the outline reads its item's stored plan by its id:
// the plan stored after the copy the page opened with, and one another process stores while it is
// open, show without reading every record.
TEST_F(PlanPages, OnAWorkspaceLeftOnDiskTheOutlineFollowsItsStoredPlanWithoutReadingEveryRecord)
{
    const WorkspaceRecord opened = editors::savePlan(*workspace, draft().id(), QStringLiteral("# First"), QString());
    editors::savePlan(*workspace, opened.id(), QStringLiteral("# Second"), QStringLiteral("# First"));
    for (int i = 0; i < 20; ++i)
        editors::savePlan(*workspace, idea().id(), QStringLiteral("# Other %1").arg(i), QString());
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    auto* outline = show(new WorkspaceOutline(*workspace, &copies, opened), true);
    EXPECT_EQ(outline->editor()->state().markdown(), QStringLiteral("# Second"));
    EXPECT_TRUE(shown(outline->editor(), "plan.compare"));

    editors::savePlan(*secondWorkspace(), opened.id(), QStringLiteral("# Third"), QStringLiteral("# Second"));
    workspace->refreshAfterExternalWrite();
    EXPECT_EQ(outline->editor()->state().markdown(), QStringLiteral("# Third"));
    EXPECT_FALSE(workspace->recordsRead());
}

// On a workspace whose records stay on disk, a kept plan opens its host over the record read by
// its id, as the lists would show it: an outline's copy the document's page (a draft's too), a
// post's copy the post with its private outline, an idea's copy its record editor. The copy of an
// item in the Trash opens nothing; that of an idea never stored opens a new idea. Nothing reads
// every record.
TEST_F(PlanPages, OnAWorkspaceLeftOnDiskAKeptPlanOpensItsHostWithoutReadingEveryRecord)
{
    const WorkspaceRecord post = editors::savePlan(*workspace, draft().id(), QStringLiteral("# Post"), QString());
    const WorkspaceRecord document = add(QStringLiteral("newsletter"), {{"title", "Issue"}});
    const WorkspaceRecord planned = editors::savePlan(*workspace, idea().id(), QStringLiteral("# Idea"), QString());
    WorkspaceRecord binned = draft(QStringLiteral("Binned"));
    workspace->trashLibraryItem(binned);
    const WorkspaceRecord skipped =
        put(QStringLiteral("idea"), {{"topic", "Topic"}, {"text", "Skipped"}, {"status", "skipped"}}, projectID);
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    const QString outlines = WorkspaceOutline::recoveryID(*workspace, QString());
    const QString neverStored = QUuid::createUuid().toString(QUuid::WithoutBraces);
    enum class Opens { recordEditor, postOutline, nothing, newIdea };
    const struct {
        const char* name;
        QString recordID;
        Opens opens;
        QString itemID;
    } cases[] = {
        {"a document's outline", outlines + document.id(), Opens::recordEditor, document.id()},
        {"a draft's outline", outlines + post.id(), Opens::recordEditor, post.id()},
        {"a post's private outline", post.id(), Opens::postOutline, post.id()},
        {"an idea's plan", planned.id(), Opens::recordEditor, planned.id()},
        {"the outline of a draft in the Trash", outlines + binned.id(), Opens::nothing, {}},
        {"the plan of an idea never stored", neverStored, Opens::newIdea, neverStored},
    };
    // What each host is opened over, from the lists as they are read.
    QHash<QString, WorkspaceRecord> listed;
    for (const WorkspaceRecord& record : workspace->records())
        listed.insert(record.id(), record);
    ASSERT_FALSE(listed.contains(binned.id()) || listed.contains(skipped.id()));
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    PageRegistry registry;
    editors::registerRecordRoute(registry);
    for (const auto& c : cases) {
        test::RecordingNavigator window(*workspace, registry);
        ASSERT_TRUE(registry.restore(RecoveryCopy{QString::fromLatin1(PlanEditorState::recoveryEditor), c.recordID,
                                                  QJsonObject{{"draft", "# Kept"}, {"base", ""}}, {}},
                                     window))
            << c.name;
        const QList<editors::RecordRoute> edited = window.shown<editors::RecordRoute>();
        const QList<library::PostOutlineRoute> outlined = window.shown<library::PostOutlineRoute>();
        const bool editor = c.opens == Opens::recordEditor || c.opens == Opens::newIdea;
        ASSERT_EQ(edited.size(), editor ? 1 : 0) << c.name;
        ASSERT_EQ(outlined.size(), c.opens == Opens::postOutline ? 1 : 0) << c.name;
        if (c.opens == Opens::recordEditor)
            EXPECT_EQ(edited.first().record, listed.value(c.itemID)) << c.name;
        if (c.opens == Opens::postOutline)
            EXPECT_EQ(outlined.first().post, listed.value(c.itemID)) << c.name;
        if (c.opens == Opens::newIdea) {
            EXPECT_EQ(edited.first().record.id(), c.itemID) << c.name;
            EXPECT_EQ(edited.first().record.kind, QStringLiteral("idea")) << c.name;
            EXPECT_EQ(edited.first().record["text"], QString()) << c.name;
        }
    }
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(PlanPages, EveryControlOfTheOutlineIsReachedByTheKeyboard)
{
    WorkspaceRecord item = editors::savePlan(*workspace, draft().id(), QStringLiteral("# Plan"), QString());
    auto* page = show(new WorkspaceOutline(*workspace, &copies, item), true);
    QWidget* back = page->findChild<QWidget*>(QStringLiteral("outline.back"));
    back->setFocus();
    QStringList reached;
    for (int i = 0; i < 30 && QApplication::focusWidget(); ++i) {
        reached << QApplication::focusWidget()->objectName();
        ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Tab));
    }
    for (const char* name : {"outline.back", "plan.cancel", "plan.save", "plan.import", "plan.export", "outline.restore"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name << " " << reached.join(", ").toStdString();
    // Space on the focused Save plan stores the plan as a click would.
    QSignalSpy closed(page, &WorkspaceOutline::closed);
    auto* save = child(page->editor(), "plan.save");
    ASSERT_TRUE(test::tabTo(save));
    ASSERT_TRUE(test::pressKey(save, Qt::Key_Space));
    EXPECT_EQ(closed.size(), 1);
}

} // namespace
