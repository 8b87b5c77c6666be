// Every editor that holds unsaved writing against every way out, as the writer goes: words typed,
// then Escape, a sidebar click, Ctrl+Q and closing the window each ask and keep them; a signal with
// nobody to ask (SIGTERM, SIGINT, SIGHUP, raised for real) keeps a copy; the next launch offers it
// back into its editor; and "Discard changes" gives the words up for good. An editor kind that can
// be offered back at launch but is missing from the walk fails it.
#include "app/QuitFixture.h"
#include "app/ui/RegisterPages.h"
#include "design/controls/StudioSegmentedControl.h"
#include "editors/ui/WorkspaceOutline.h"
#include "design/controls/StudioFilterMenu.h"
#include "library/ui/PostPreview.h"
#include "support/MenuClicks.h"
#include "pages/PageRegistry.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"
#include "scheduling/ui/ScheduledDraftRevisionPage.h"
#include "views/DraftBodyField.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QSet>
#include <QTextEdit>

#include <csignal>
#include <functional>

namespace quillmere {
namespace {

const QString kWords = QStringLiteral("walked words");

class UnsavedWalk : public test::QuitTest {
protected:
    // The visible widget of type T named `name`, or the first visible one when `name` is empty.
    template <typename T> T* shown(const QString& name = {}) const
    {
        for (T* widget : window->findChildren<T*>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    template <typename T> T* waitFor(const QString& name = {}) const
    {
        T* found = nullptr;
        test::waitUntil([&] { return (found = shown<T>(name)) != nullptr; });
        return found;
    }
    static void typeIn(QWidget* field, const QString& words)
    {
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(test::typeInto(field, words));
    }
    // Whether some field the writer sees holds the walked words.
    bool wordsShown() const
    {
        for (auto* field : window->findChildren<QPlainTextEdit*>()) {
            if (field->isVisible() && field->toPlainText().contains(kWords))
                return true;
        }
        for (auto* field : window->findChildren<QLineEdit*>()) {
            if (field->isVisible() && field->text().contains(kWords))
                return true;
        }
        for (auto* field : window->findChildren<QTextEdit*>()) {
            if (field->isVisible() && field->toPlainText().contains(kWords))
                return true;
        }
        for (auto* label : window->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(kWords))
                return true;
        }
        return false;
    }
    bool copyHoldsWords(const QString& editor, const QString& id) const
    {
        const std::optional<RecoveryCopy> kept = copy(editor, id);
        return kept && QJsonDocument(kept->content).toJson().contains(kWords.toUtf8());
    }
    // The question shown over the window, the guard's or an editor's own.
    QMessageBox* asked() const
    {
        for (auto* box : window->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }
    void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A question just answered gives the focus back on a later turn: the key waits for it.
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key(key), modifiers));
    }
};

class UnsavedWritingWalk;

struct WalkedEditor {
    const char* name;
    // The recovery copies' editor kind, and what the question calls the words.
    QString kind;
    QString subject;
    // Escape closes it (an editor over the content, not a page of its own).
    bool closesWithEscape;
    // Opens the editor as the writer does and types the walked words; answers the copy's record id.
    std::function<QString(UnsavedWritingWalk&)> open;
};

class UnsavedWritingWalk : public UnsavedWalk {
public:
    static std::vector<WalkedEditor> editors();
    // Drives one editor through every way out.
    void walk(const WalkedEditor& editor, int signal);
    using UnsavedWalk::shown;
    using UnsavedWalk::typeIn;
    using UnsavedWalk::waitFor;
    using UnsavedWalk::window;
    using UnsavedWalk::ws;
    WorkspaceRecord post(const QString& content) { return addPost(content); }
    void studioWords(const WorkspaceRecord& record) { typeInStudio(record, QStringLiteral(" ") + kWords); }
    void inPlaceWords(const WorkspaceRecord& record) { typeInPlace(record, QStringLiteral(" ") + kWords); }
};

QString newRecordWords(UnsavedWritingWalk& test, const char* field)
{
    auto* editor = test.waitFor<editors::RecordEditor>();
    if (!editor)
        return {};
    test.typeIn(editor->findChild<QWidget*>(QString::fromLatin1(field)), kWords);
    return editor->state().record().id();
}

std::vector<WalkedEditor> UnsavedWritingWalk::editors()
{
    return {
        {"a new idea", QStringLiteral("record"), QStringLiteral("This idea"), true,
         [](UnsavedWritingWalk& t) {
             EXPECT_TRUE(test::pressKey(t.window.get(), Qt::Key_N, Qt::ControlModifier));
             return newRecordWords(t, "recordEditor.topic");
         }},
        {"a new project", QStringLiteral("record"), QStringLiteral("This project"), true,
         [](UnsavedWritingWalk& t) {
             EXPECT_TRUE(test::clickOn(t.shown<QAbstractButton>(QStringLiteral("project.new"))));
             return newRecordWords(t, "recordEditor.name");
         }},
        {"a new reference", QStringLiteral("record"), QStringLiteral("This reference"), true,
         [](UnsavedWritingWalk& t) {
             t.window->navigate([&t] { openNewRecord(*t.window, QStringLiteral("source")); });
             return newRecordWords(t, "recordEditor.title");
         }},
        {"the quick X post", QStringLiteral("quickX"), QStringLiteral("This quick X post"), true,
         [](UnsavedWritingWalk& t) {
             t.window->openQuickX();
             t.typeIn(t.waitFor<QPlainTextEdit>(QStringLiteral("quickX.text")), kWords);
             return QStringLiteral("quickX");
         }},
        {"the draft studio", test::studioKind, QStringLiteral("This draft"), false,
         [](UnsavedWritingWalk& t) {
             const WorkspaceRecord post = t.post(QStringLiteral("Studio"));
             t.studioWords(post);
             return post.id();
         }},
        {"the in-place post editor", test::postEditorKind, QStringLiteral("This draft"), false,
         [](UnsavedWritingWalk& t) {
             const WorkspaceRecord post = t.post(QStringLiteral("In place"));
             t.inPlaceWords(post);
             return post.id();
         }},
        {"a new newsletter", QStringLiteral("longform"), QStringLiteral("This newsletter"), true,
         [](UnsavedWritingWalk& t) {
             const WorkspaceRecord fresh = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), t.ws->projectID(), t.ws->now());
             t.window->showRoute(editors::RecordRoute{fresh});
             t.typeIn(t.waitFor<QPlainTextEdit>(QStringLiteral("longform.body")), kWords);
             return fresh.id();
         }},
        {"a document's plan", QStringLiteral("plan"), QStringLiteral("This plan"), false,
         [](UnsavedWritingWalk& t) {
             WorkspaceRecord document = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), t.ws->projectID(), t.ws->now());
             document.setText(QStringLiteral("title"), QStringLiteral("Issue"));
             document = t.ws->save(document);
             t.window->showRoute(PageRoute{WorkspacePage::library});
             t.window->open(document);
             // A document without a plan yet offers one from its More menu.
             auto* more = t.waitFor<QAbstractButton>(QStringLiteral("longform.more"));
             if (!more || !test::pickFromMenu([more] { EXPECT_TRUE(test::clickOn(more)); }, QStringLiteral("Add outline")))
                 return QString();
             auto* outline = t.waitFor<QWidget>(QStringLiteral("outline.page"));
             if (!outline)
                 return QString();
             EXPECT_TRUE(test::clickOn(outline->findChild<StudioSegmentedControl*>(QStringLiteral("plan.view"))->segments().at(1)));
             t.typeIn(t.waitFor<QPlainTextEdit>(QStringLiteral("plan.markdown")), kWords);
             return editors::WorkspaceOutline::recoveryID(*t.ws, document.id());
         }},
        {"a post's private outline", QStringLiteral("plan"), QStringLiteral("This plan"), false,
         [](UnsavedWritingWalk& t) {
             // On the Workspace page, which the Library row leaves.
             const WorkspaceRecord post = t.post(QStringLiteral("Outlined"));
             auto* preview = t.waitFor<library::PostPreview>(QStringLiteral("library.postPreview"));
             if (!preview || preview->record().id() != post.id())
                 return QString();
             if (!test::clickMenuItem(preview->moreActions(), QStringLiteral("Add private outline")))
                 return QString();
             t.typeIn(t.waitFor<QPlainTextEdit>(QStringLiteral("postOutline.plan")), kWords);
             return post.id();
         }},
        {"a scheduled draft's revision notes", QStringLiteral("scheduledRevision"), QStringLiteral("These revision notes"), true,
         [](UnsavedWritingWalk& t) {
             const WorkspaceRecord post = t.post(QStringLiteral("Scheduled"));
             t.window->showRoute(scheduling::ScheduledRevisionRoute{.draft = post, .saved = {}});
             auto* notes = t.waitFor<scheduling::ScheduledDraftRevisionPage>(QStringLiteral("scheduledRevision"));
             if (!notes)
                 return QString();
             t.typeIn(notes->notesField()->view()->editor(), kWords);
             return post.id();
         }},
        {"the personal profile", QStringLiteral("personalProfile"), QStringLiteral("Your personal profile"), false,
         [](UnsavedWritingWalk& t) {
             EXPECT_TRUE(test::clickOn(t.shown<QAbstractButton>(QStringLiteral("page.") + rawValue(WorkspacePage::settings))));
             EXPECT_TRUE(test::clickOn(t.waitFor<QAbstractButton>(QStringLiteral("settings.section.Voice & projects"))));
             t.typeIn(t.waitFor<QPlainTextEdit>(QStringLiteral("personalProfile.voice")), kWords);
             return QStringLiteral("personalProfile");
         }},
    };
}

void UnsavedWritingWalk::walk(const WalkedEditor& editor, int signal)
{
    SCOPED_TRACE(editor.name);
    launch(false);
    const QString id = editor.open(*this);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(wordsShown());
    ASSERT_TRUE(window->dirty()) << "the register knows the words at once, before any pause";

    // Every way out that can ask, asks, naming the words; keeping them keeps the editor as it was.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Escape", [this] { pressKey(Qt::Key_Escape); }},
        {"a sidebar click", [this] { EXPECT_TRUE(test::clickOn(shown<QAbstractButton>(QStringLiteral("page.") + rawValue(WorkspacePage::library)))); }},
        {"Ctrl+Q", [this] { pressKey(Qt::Key_Q, Qt::ControlModifier); }},
        {"closing the window", [this] { window->close(); }},
    };
    int sidebarClicks = 0;
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        if (QLatin1String(way) == QLatin1String("Escape") && !editor.closesWithEscape)
            continue;
        // An editor that fills the window leaves no sidebar to click.
        if (QLatin1String(way) == QLatin1String("a sidebar click") && !shown<QAbstractButton>(QStringLiteral("page.") + rawValue(WorkspacePage::library)))
            continue;
        sidebarClicks += QLatin1String(way) == QLatin1String("a sidebar click");
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        leave();
        ASSERT_TRUE(test::waitUntil([&] { return asked() != nullptr; }, 3000)) << "leaving asks first";
        if (asked() == question()) {
            answer("unsavedChanges.keep", editor.subject);
        } else {
            // The editor's own question (a document that cannot be stored yet says why): kept.
            QMessageBox* own = asked();
            QAbstractButton* keep = nullptr;
            for (QAbstractButton* button : own->buttons())
                keep = own->buttonRole(button) == QMessageBox::RejectRole ? button : keep;
            ASSERT_NE(keep, nullptr);
            ASSERT_TRUE(test::clickOn(keep));
            ASSERT_TRUE(test::waitUntil([&] { return asked() == nullptr; }));
        }
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(wordsShown()) << "the words are still there to edit";
    }

    EXPECT_TRUE(editor.closesWithEscape || sidebarClicks == 1) << "an editor inside a page is left by the sidebar too";

    // A signal with nobody to ask keeps the words on disk, without waiting for a pause.
    TerminationSignal termination;
    QObject::connect(&termination, &TerminationSignal::received, guard, &QuitGuard::terminate);
    ASSERT_EQ(::raise(signal), 0);
    ASSERT_TRUE(test::waitUntil([&] { return quits == 1; }));
    EXPECT_TRUE(copyHoldsWords(editor.kind, id));

    // The next launch offers them back into their editor, still unsaved.
    launch(false);
    answerOffer("recoveryOffer.restore");
    ASSERT_TRUE(test::waitUntil([&] { return wordsShown(); })) << "the copy's editor opened with the words";
    EXPECT_TRUE(window->dirty());

    // "Discard changes" means discard: the copy goes and the launch after offers nothing.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    pressKey(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return question() != nullptr; }, 3000));
    answer("unsavedChanges.discard", editor.subject);
    EXPECT_EQ(quits, 2);
    EXPECT_FALSE(copy(editor.kind, id).has_value());
    launch(false);
    QTest::qWait(50);
    RecoveryOffer* offer = window->findChild<RecoveryOffer*>();
    QStringList left;
    for (const RecoveryCopy& kept : services->recoveryCopies().list())
        left << kept.editor + QLatin1Char('/') + kept.recordID;
    EXPECT_TRUE(!offer || !offer->question()) << "nothing is offered back: " << left.join(u' ').toStdString();
    window.reset();
    quits = 0;
}

TEST_F(UnsavedWritingWalk, EveryEditorKeepsItsWordsOnEveryWayOut)
{
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    int index = 0;
    for (const WalkedEditor& editor : editors()) {
        walk(editor, signals[index++ % 3]);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(UnsavedWritingWalk, EveryEditorTheLaunchCanOfferBackIsWalked)
{
    QSet<QString> walked;
    for (const WalkedEditor& editor : editors())
        walked.insert(editor.kind);
    for (const QString& kind : standardPages().recoveryEditors())
        EXPECT_TRUE(walked.contains(kind)) << kind.toStdString() << " keeps copies but is not walked";
}

} // namespace
} // namespace quillmere
