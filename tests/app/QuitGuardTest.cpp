// Every way out with unsaved words, driven as a writer does: Ctrl+Q, the tray menu's "Quit
// Quillmere", closing the window without a tray, the end of the session and SIGTERM, with words
// typed into the studio and into the in-place editor; then the next launch offering them back.
#include "app/QuitFixture.h"
#include "design/controls/StudioSegmentedControl.h"
#include "editors/ui/WorkspaceOutline.h"
#include "library/ui/DraftsBrowserPages.h"

#include <csignal>

#include <sqlite3.h>

namespace quillmere {
namespace {

using test::QuitTest;
using test::SessionStandIn;
using test::postEditorKind;
using test::studioKind;

TEST_F(QuitTest, CtrlQAsksAboutTheStudiosWordsKeepsACopyMeanwhileAndDiscardGivesThemUp)
{
    launch();
    const WorkspaceRecord post = addPost(QStringLiteral("Hello"));
    // One key is already words to keep.
    typeInStudio(post, QStringLiteral("!"));

    ASSERT_TRUE(test::pressKey(body(studio()), Qt::Key_Q, Qt::ControlModifier));
    ASSERT_NE(question(), nullptr) << "the words are asked about before quitting";
    question()->grab().save(QDir(test::outputFolder(QStringLiteral("quit"))).filePath(QStringLiteral("quit-question.png")));
    answer("unsavedChanges.keep");
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window->dirty());
    // A pause in the typing is enough for the words to be on disk.
    ASSERT_TRUE(test::waitUntil([&] { return copy(studioKind, post.id()).has_value(); }, RecoveryKeeper::delayMs + 3000));
    EXPECT_EQ(copy(studioKind, post.id())->content[QStringLiteral("record")][QStringLiteral("fields")][QStringLiteral("content")],
              QStringLiteral("Hello!"));

    // The window has the keyboard again once the question has gone, as a desktop gives it back.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(test::pressKey(body(studio()), Qt::Key_Q, Qt::ControlModifier));
    answer("unsavedChanges.discard");
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(copy(studioKind, post.id()).has_value()) << "given up by the writer, never offered back";
    EXPECT_EQ(stored(post.id())[QStringLiteral("content")], QStringLiteral("Hello"));
}

TEST_F(QuitTest, TheTrayMenusQuitAsksAboutTheInPlaceEditorsWords)
{
    launch();
    const WorkspaceRecord post = addPost(QStringLiteral("Draft"));
    typeInPlace(post, QStringLiteral(" edited in place"));

    QMenu tray;
    fillTrayMenu(tray, *window, [this] { guard->requestQuit(); });
    tray.popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tray));
    QAction* quit = nullptr;
    for (QAction* action : tray.actions())
        quit = action->text() == QLatin1String("Quit Quillmere") ? action : quit;
    ASSERT_NE(quit, nullptr);
    ASSERT_TRUE(test::clickOn(&tray, Qt::LeftButton, {}, tray.actionGeometry(quit).center()));
    ASSERT_TRUE(test::waitUntil([&] { return question() != nullptr; }));
    EXPECT_EQ(quits, 0);
    answer("unsavedChanges.keep");
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(inlineEditor()->markdown(), QStringLiteral("Draft edited in place"));

    // With nothing unsaved it quits at once.
    ASSERT_TRUE(test::clickOn(inlineEditor()->saveButton()));
    ASSERT_TRUE(test::waitUntil([&] { return !window->dirty(); }));
    EXPECT_FALSE(copy(postEditorKind, post.id()).has_value());
    tray.popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tray));
    ASSERT_TRUE(test::clickOn(&tray, Qt::LeftButton, {}, tray.actionGeometry(quit).center()));
    ASSERT_TRUE(test::waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(question(), nullptr);
}

TEST_F(QuitTest, ClosingTheWindowQuitsOnlyWithoutATrayAndAsksFirst)
{
    // Without a tray, closing is quitting: asked first, the window stays when the writer keeps editing.
    launch(false);
    const WorkspaceRecord post = addPost(QStringLiteral("Hello"));
    typeInStudio(post, QStringLiteral(" again"));
    window->close();
    ASSERT_NE(question(), nullptr);
    EXPECT_TRUE(window->isVisible());
    answer("unsavedChanges.keep");
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window->isVisible());
    window->close();
    answer("unsavedChanges.discard");
    EXPECT_EQ(quits, 1);

    // Nothing unsaved: the close quits at once.
    launch(false);
    window->close();
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(quits, 2);

    // With a tray the window goes there, asking nothing, and the words stay open in the studio.
    launch(true);
    typeInStudio(post, QStringLiteral(" there"));
    window->close();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(quits, 2);
    EXPECT_TRUE(window->dirty());
}

TEST_F(QuitTest, TheEndOfTheSessionKeepsTheWordsAndAsksOnlyWhenItMay)
{
    launch();
    const WorkspaceRecord post = addPost(QStringLiteral("Hello"));
    typeInStudio(post, QStringLiteral(" session"));

    // The application's own session manager, through the real signal: it allows no questions here,
    // so the words are kept at once and the session goes on.
    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    ASSERT_FALSE(manager->allowsInteraction());
    Q_EMIT qApp->commitDataRequest(*manager);
    EXPECT_EQ(question(), nullptr);
    ASSERT_TRUE(copy(studioKind, post.id()).has_value()) << "kept without waiting for a pause";
    EXPECT_EQ(quits, 0);

    // A session that may ask: the question; "Keep editing" cancels the logout.
    SessionStandIn session;
    QTimer::singleShot(0, window.get(), [this] { answer("unsavedChanges.keep"); });
    guard->commitData(session);
    EXPECT_TRUE(session.released);
    EXPECT_TRUE(session.cancelled);
    EXPECT_TRUE(copy(studioKind, post.id()).has_value());

    SessionStandIn leaving;
    QTimer::singleShot(0, window.get(), [this] { answer("unsavedChanges.discard"); });
    guard->commitData(leaving);
    EXPECT_TRUE(leaving.released);
    EXPECT_FALSE(leaving.cancelled);
    EXPECT_FALSE(copy(studioKind, post.id()).has_value());
    EXPECT_EQ(quits, 0) << "the session itself ends the program";
}

TEST_F(QuitTest, SigtermKeepsTheInPlaceWordsAndTheNextLaunchPutsThemBack)
{
    launch();
    const WorkspaceRecord post = addPost(QStringLiteral("Draft"));
    typeInPlace(post, QStringLiteral(" — every word, ünïcode too"));
    const QString typed = QStringLiteral("Draft — every word, ünïcode too");
    ASSERT_EQ(inlineEditor()->markdown(), typed);

    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::received, guard, &QuitGuard::terminate);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(question(), nullptr) << "nobody is there to answer";
    ASSERT_TRUE(copy(postEditorKind, post.id()).has_value());
    EXPECT_EQ(copy(postEditorKind, post.id())->content[QStringLiteral("markdown")], typed);

    launch();
    answerOffer("recoveryOffer.restore");
    ASSERT_TRUE(test::waitUntil([&] { return inlineEditor() != nullptr; }));
    EXPECT_EQ(inlineEditor()->markdown(), typed);
    EXPECT_EQ(body(inlineEditor())->toPlainText(), typed);
    EXPECT_TRUE(inlineEditor()->isDirty());
    EXPECT_TRUE(window->dirty());
    EXPECT_TRUE(copy(postEditorKind, post.id()).has_value()) << "kept until saved";

    ASSERT_TRUE(test::clickOn(inlineEditor()->saveButton()));
    ASSERT_TRUE(test::waitUntil([&] { return stored(post.id())[QStringLiteral("content")] == typed; }));
    EXPECT_FALSE(copy(postEditorKind, post.id()).has_value());
}

TEST_F(QuitTest, TheNextLaunchRestoresTheStudiosExactWordsOrDiscardsThem)
{
    launch();
    const WorkspaceRecord post = addPost(QStringLiteral("Hello"));
    typeInStudio(post, QStringLiteral(" from before the crash"));
    guard->terminate();
    ASSERT_TRUE(copy(studioKind, post.id()).has_value());

    launch();
    answerOffer("recoveryOffer.restore");
    ASSERT_TRUE(test::waitUntil([&] { return studio() != nullptr; }));
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    EXPECT_EQ(body(studio())->toPlainText(), QStringLiteral("Hello from before the crash"));
    EXPECT_TRUE(studio()->state().isDirty());
    EXPECT_TRUE(window->dirty()) << "quitting asks again";
    window->grab().save(QDir(test::outputFolder(QStringLiteral("quit"))).filePath(QStringLiteral("recovery-restored-studio.png")));
    EXPECT_TRUE(copy(studioKind, post.id()).has_value()) << "kept until saved";

    // Saved: stored, and the copy goes with nothing left to offer.
    auto* save = studio()->findChild<QPushButton*>(QStringLiteral("draft.save"));
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(test::clickOn(save));
    EXPECT_EQ(stored(post.id())[QStringLiteral("content")], QStringLiteral("Hello from before the crash"));
    EXPECT_FALSE(copy(studioKind, post.id()).has_value());
    EXPECT_FALSE(window->dirty());

    // Once more, and this time the writer lets the words go.
    typeInto(body(studio()), QStringLiteral(" and after"));
    guard->terminate();
    launch();
    answerOffer("recoveryOffer.discard");
    EXPECT_FALSE(copy(studioKind, post.id()).has_value());
    EXPECT_FALSE(window->dirty());
    EXPECT_EQ(stored(post.id())[QStringLiteral("content")], QStringLiteral("Hello from before the crash"));
}

// A new newsletter in its record route, with words and no title, cannot be stored yet: Ctrl+Q and
// closing the window ask about it, SIGTERM keeps it, and the next launch opens its document page
// again with the words, where a title lets them be stored.
TEST_F(QuitTest, AnUntitledNewslettersWordsAreAskedAboutKeptAndPutBack)
{
    launch(false);
    const WorkspaceRecord fresh = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), ws->projectID(), ws->now());
    const QString words = QStringLiteral("Words before a title");
    window->showRoute(editors::RecordRoute{fresh});
    editors::LongFormEditorPage* page = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (page = window->findChild<editors::LongFormEditorPage*>()) != nullptr; }));
    auto* body = page->findChild<QPlainTextEdit*>(QStringLiteral("longform.body"));
    ASSERT_TRUE(test::typeInto(body, words));
    ASSERT_TRUE(test::waitUntil([&] { return page->editor().saveError().has_value(); }, 3000)) << "a title is needed";
    ASSERT_TRUE(window->dirty());

    ASSERT_TRUE(test::pressKey(body, Qt::Key_Q, Qt::ControlModifier));
    ASSERT_NE(question(), nullptr) << "quitting asks about the words";
    answer("unsavedChanges.keep", QStringLiteral("This newsletter"));
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(body->toPlainText(), words);
    window->close();
    ASSERT_NE(question(), nullptr) << "so does closing without a tray";
    answer("unsavedChanges.keep", QStringLiteral("This newsletter"));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window->isVisible());

    guard->terminate();
    ASSERT_TRUE(copy(QStringLiteral("longform"), fresh.id()).has_value());

    launch();
    answerOffer("recoveryOffer.restore");
    ASSERT_TRUE(test::waitUntil([&] { return (page = window->findChild<editors::LongFormEditorPage*>()) != nullptr; }));
    EXPECT_TRUE(window->route().has_value() && window->route()->is<editors::RecordRoute>());
    EXPECT_EQ(page->findChild<QPlainTextEdit*>(QStringLiteral("longform.body"))->toPlainText(), words);
    auto* title = page->findChild<QLineEdit*>(QStringLiteral("longform.title"));
    ASSERT_TRUE(test::typeInto(title, QStringLiteral("Issue 1")));
    ASSERT_TRUE(test::pressKey(title, Qt::Key_Return));
    EXPECT_EQ(stored(fresh.id())[QStringLiteral("body")], words);
    EXPECT_EQ(stored(fresh.id())[QStringLiteral("title")], QStringLiteral("Issue 1"));
    EXPECT_FALSE(copy(QStringLiteral("longform"), fresh.id()).has_value());
}

// A plan typed in a document's outline counts as unsaved: quitting asks, SIGTERM keeps it, and the
// next launch opens the document's outline on the kept plan, still unsaved.
TEST_F(QuitTest, AnOutlinesPlanIsAskedAboutKeptAndReopenedInTheOutline)
{
    launch(false);
    WorkspaceRecord document = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), ws->projectID(), ws->now());
    document.setText(QStringLiteral("title"), QStringLiteral("Issue"));
    document.setText(QStringLiteral("planMarkdown"), QStringLiteral("## Steps\n"));
    document = ws->save(document);
    window->showRoute(editors::RecordRoute{document});
    QWidget* link = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (link = window->findChild<QWidget*>(QStringLiteral("longform.outline"))) != nullptr; }));
    ASSERT_TRUE(test::clickOn(static_cast<QAbstractButton*>(link)));
    QWidget* outline = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (outline = window->findChild<QWidget*>(QStringLiteral("outline.page"))) && outline->isVisible(); }));
    ASSERT_TRUE(test::clickOn(outline->findChild<StudioSegmentedControl*>(QStringLiteral("plan.view"))->segments().at(1)));
    auto* plan = outline->findChild<QPlainTextEdit*>(QStringLiteral("plan.markdown"));
    ASSERT_TRUE(test::typeInto(plan, QStringLiteral("Call the printer")));
    const QString typed = QStringLiteral("## Steps\nCall the printer");
    ASSERT_EQ(plan->toPlainText(), typed);
    EXPECT_TRUE(services->recoveryCopies().holdsUnsaved()) << "the plan editor's keeper answers unsaved";
    EXPECT_FALSE(copy(QStringLiteral("plan"), editors::WorkspaceOutline::recoveryID(*ws, document.id())))
        << "typing writes the copy only once it pauses";

    ASSERT_TRUE(test::pressKey(plan, Qt::Key_Q, Qt::ControlModifier));
    ASSERT_NE(question(), nullptr) << "quitting asks about the plan";
    answer("unsavedChanges.keep", QStringLiteral("This plan"));
    EXPECT_EQ(quits, 0);
    guard->terminate();
    ASSERT_TRUE(copy(QStringLiteral("plan"), editors::WorkspaceOutline::recoveryID(*ws, document.id())));

    launch();
    answerOffer("recoveryOffer.restore");
    ASSERT_TRUE(test::waitUntil([&] { return (outline = window->findChild<QWidget*>(QStringLiteral("outline.page"))) && outline->isVisible(); }));
    EXPECT_EQ(outline->findChild<QPlainTextEdit*>(QStringLiteral("plan.markdown"))->toPlainText(), typed);
    EXPECT_TRUE(services->recoveryCopies().holdsUnsaved()) << "the restored plan is still unsaved";
    EXPECT_EQ(stored(document.id())[QStringLiteral("planMarkdown")], QStringLiteral("## Steps\n"));
}

// A new idea's plan kept by SIGTERM opens again in the idea's editor, its plan editor open on the
// kept text.
TEST_F(QuitTest, ANewIdeasKeptPlanOpensInTheIdeasPlanEditor)
{
    launch(false);
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_N, Qt::ControlModifier));
    editors::RecordEditor* editor = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (editor = window->findChild<editors::RecordEditor*>()) != nullptr; }));
    const QString id = editor->state().record().id();
    ASSERT_TRUE(test::clickOn(editor->findChild<QAbstractButton*>(QStringLiteral("recordEditor.includePlan"))));
    ASSERT_TRUE(test::clickOn(editor->findChild<QAbstractButton*>(QStringLiteral("plan.open"))));
    ASSERT_TRUE(test::clickOn(editor->findChild<StudioSegmentedControl*>(QStringLiteral("plan.view"))->segments().at(1)));
    auto* plan = editor->findChild<QPlainTextEdit*>(QStringLiteral("plan.markdown"));
    ASSERT_TRUE(test::clickOn(plan));
    ASSERT_TRUE(test::pressKey(plan, Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(test::typeText(plan, QStringLiteral("## Angle")));
    guard->terminate();
    ASSERT_TRUE(copy(QStringLiteral("plan"), id));

    // Only the plan was kept (the idea's notes were empty).
    services->recoveryCopies().remove(QStringLiteral("record"), id);

    launch();
    answerOffer("recoveryOffer.restore");
    ASSERT_TRUE(test::waitUntil([&] { return (editor = window->findChild<editors::RecordEditor*>()) != nullptr; }));
    EXPECT_EQ(editor->state().record().id(), id);
    plan = editor->findChild<QPlainTextEdit*>(QStringLiteral("plan.markdown"));
    ASSERT_NE(plan, nullptr) << "the plan editor is open";
    EXPECT_EQ(plan->toPlainText(), QStringLiteral("## Angle"));
    EXPECT_TRUE(window->dirty());
}

// A document opened from the library whose save fails (another program holds the workspace's
// write lock): Ctrl+Q asks, naming the failure; "Keep editing" stays, "Leave and keep the copy"
// writes the copy at once and quits.
TEST_F(QuitTest, ADocumentThatCannotBeSavedAsksBeforeQuittingAndKeepsItsCopy)
{
    launch(false);
    WorkspaceRecord document = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), ws->projectID(), ws->now());
    document.setText(QStringLiteral("title"), QStringLiteral("Issue"));
    document = ws->save(document);
    window->showRoute(PageRoute{WorkspacePage::library});
    window->open(document);
    editors::LongFormEditorPage* page = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (page = window->findChild<editors::LongFormEditorPage*>()) != nullptr && page->isVisible(); }));
    auto* body = page->findChild<QPlainTextEdit*>(QStringLiteral("longform.body"));
    ASSERT_TRUE(test::typeInto(body, QStringLiteral("Words the store refuses")));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(ws->database()->path()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto release = qScopeGuard([other] {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    // The question waits for its answer inside the move; the answer is given once it shows.
    QString asked;
    const auto answerWith = [&asked](const char* button) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, button, &asked] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QStringLiteral("longform.leaveQuestion"))
                return;
            asked = box->text() + u' ' + box->informativeText();
            poll->deleteLater();
            ASSERT_TRUE(test::clickOn(box->findChild<QPushButton*>(QString::fromLatin1(button))));
        });
        poll->start(50);
    };
    answerWith("longform.leaveQuestion.stay");
    ASSERT_TRUE(test::pressKey(body, Qt::Key_Q, Qt::ControlModifier));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Your latest edits aren’t saved."))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("busy"))) << asked.toStdString();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(page->isVisible());

    asked.clear();
    answerWith("longform.leaveQuestion.leave");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(test::pressKey(body, Qt::Key_Q, Qt::ControlModifier));
    EXPECT_FALSE(asked.isEmpty()) << "quitting asks again";
    EXPECT_EQ(quits, 1);
    const std::optional<RecoveryCopy> kept = copy(QStringLiteral("longform"), document.id());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->content[QStringLiteral("record")].toObject()[QStringLiteral("fields")].toObject()[QStringLiteral("body")],
              QStringLiteral("Words the store refuses"));
}

// The launch offer names each kept copy by its kind and title: a titled idea is not "Untitled".
TEST_F(QuitTest, TheOfferNamesEachCopyByItsKindAndTitle)
{
    launch(false);
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_N, Qt::ControlModifier));
    editors::RecordEditor* editor = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (editor = window->findChild<editors::RecordEditor*>()) != nullptr; }));
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("recordEditor.topic"));
    ASSERT_TRUE(test::typeInto(title, QStringLiteral("Slow mornings")));
    window->openQuickX();
    QPlainTextEdit* quick = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (quick = window->findChild<QPlainTextEdit*>(QStringLiteral("quickX.text"))) && quick->isVisible(); }));
    ASSERT_TRUE(test::typeInto(quick, QStringLiteral("Coffee first")));
    guard->terminate();

    launch();
    RecoveryOffer* offer = window->findChild<RecoveryOffer*>();
    ASSERT_NE(offer, nullptr);
    QStringList named;
    for (int asked = 0; asked < 2; ++asked) {
        ASSERT_TRUE(test::waitUntil([&] { return offer->question() && offer->question()->isVisible(); }));
        named << offer->question()->informativeText();
        ASSERT_TRUE(test::clickOn(offer->question()->findChild<QPushButton*>(QStringLiteral("recoveryOffer.discard"))));
        ASSERT_TRUE(test::waitUntil([&] { return offer->question() == nullptr || !named.contains(offer->question()->informativeText()); }));
    }
    named.sort();
    EXPECT_EQ(named, (QStringList{QStringLiteral("Quillmere kept words that were not saved when it last closed, in the idea “Slow mornings”."),
                                  QStringLiteral("Quillmere kept words that were not saved when it last closed, in the quick X post “Coffee first”.")}));
}

// A new idea with notes and no title cannot be saved yet; its words are asked about on quit, kept by
// SIGTERM, and the next launch puts them back into the record editor, where they can be finished.
TEST_F(QuitTest, AnUntitledNewIdeasNotesAreAskedAboutKeptAndPutBack)
{
    launch(false);
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_N, Qt::ControlModifier));
    editors::RecordEditor* editor = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (editor = window->findChild<editors::RecordEditor*>()) != nullptr; }));
    auto* notes = editor->findChild<QPlainTextEdit*>(QStringLiteral("recordEditor.text"));
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(test::typeInto(notes, QStringLiteral("Notes before a title")));
    const QString id = editor->state().record().id();

    window->close();
    ASSERT_NE(question(), nullptr) << "closing without a tray asks about the untitled idea";
    answer("unsavedChanges.keep", QStringLiteral("This idea"));
    EXPECT_EQ(quits, 0);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(test::pressKey(notes, Qt::Key_Q, Qt::ControlModifier));
    ASSERT_NE(question(), nullptr) << "so does quitting";
    answer("unsavedChanges.keep", QStringLiteral("This idea"));

    guard->terminate();
    ASSERT_TRUE(copy(QStringLiteral("record"), id).has_value());

    launch();
    answerOffer("recoveryOffer.restore");
    ASSERT_TRUE(test::waitUntil([&] { return (editor = window->findChild<editors::RecordEditor*>()) != nullptr; }));
    notes = editor->findChild<QPlainTextEdit*>(QStringLiteral("recordEditor.text"));
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Notes before a title"));
    auto* title = editor->findChild<QLineEdit*>(QStringLiteral("recordEditor.topic"));
    ASSERT_TRUE(test::typeInto(title, QStringLiteral("Finished")));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("recordEditor.save"));
    ASSERT_TRUE(save->isEnabled());
    ASSERT_TRUE(test::clickOn(save));
    EXPECT_EQ(stored(id)[QStringLiteral("text")], QStringLiteral("Notes before a title"));
    EXPECT_FALSE(copy(QStringLiteral("record"), id).has_value());
}

} // namespace
} // namespace quillmere
