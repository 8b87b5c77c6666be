#pragma once
// The window as the program builds it, with its menus and the guard over every way out, over a real
// workspace in a private folder; helpers that open editors, type into them as the writer does, and
// answer the unsaved-changes question and the next launch's offer.

#include "app/QuillmereUpdates.h"
#include "app/ui/QuillmereApp.h"
#include "app/ui/QuitGuard.h"
#include "app/ui/RecoveryOffer.h"
#include "app/ui/WorkspaceWindow.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"
#include "editors/DraftStudioState.h"
#include "editors/ui/DraftStudioPage.h"
#include "editors/ui/LongFormEditorPage.h"
#include "editors/ui/PostInlineEditor.h"
#include "editors/ui/RecordEditor.h"
#include "editors/ui/RecordRoute.h"
#include "library/LibraryRoutes.h"
#include "platform/process/TerminationSignal.h"
#include "support/PersonInput.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeServices.h"
#include "editors/ui/DraftPostText.h"
#include "views/DraftBodyField.h"
#include "views/DraftTitleField.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillmere::test {

inline const QString studioKind = QStringLiteral("studio");
inline const QString postEditorKind = QStringLiteral("postEditor");

// The end of a session as a session manager stand-in sees it.
struct SessionStandIn final : SessionEnd {
    bool interaction = true;
    bool released = false;
    bool cancelled = false;
    bool allowsInteraction() override { return interaction; }
    void release() override { released = true; }
    void cancel() override { cancelled = true; }
};

class QuitTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<AppServices> services = test::fakeServices();
    QuillmereUpdates updates{std::nullopt};
    std::unique_ptr<WorkspaceWindow> window;
    QuitGuard* guard = nullptr;
    int quits = 0;

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        ws = std::make_unique<Workspace>(folder.file(QStringLiteral("ws")));
        ASSERT_FALSE(ws->startupError().has_value());
        services->watch(*ws);
    }
    void TearDown() override
    {
        window.reset();
        ws.reset();
    }

    // The window as the program builds it: its menus and the guard over every way out. A launch
    // after the first stands for the next run of the program over the same files.
    void launch(bool trayAvailable = true)
    {
        window.reset();
        window = std::make_unique<WorkspaceWindow>(*ws, *services);
        guard = new QuitGuard(*window, services->recoveryCopies(), trayAvailable, [this] { ++quits; });
        buildMenus(*window, updates, [this] { guard->requestQuit(); });
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    WorkspaceRecord addPost(const QString& content)
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), ws->projectID(), ws->now());
        record.setText(QStringLiteral("platform"), QStringLiteral("linkedin"));
        record.setText(QStringLiteral("content"), content);
        return ws->save(record);
    }
    WorkspaceRecord stored(const QString& id) const
    {
        for (const WorkspaceRecord& record : ws->records()) {
            if (record.id() == id)
                return record;
        }
        return {};
    }

    editors::DraftStudioPage* studio() const
    {
        for (auto* page : window->findChildren<editors::DraftStudioPage*>()) {
            if (page->isVisible())
                return page;
        }
        return nullptr;
    }
    editors::PostInlineEditor* inlineEditor() const
    {
        for (auto* editor : window->findChildren<editors::PostInlineEditor*>()) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }
    static WritingTextEdit* body(QWidget* page) { return page->findChild<editors::DraftBodyField*>()->view()->editor(); }

    // Types at the end of the post's words, as the writer does.
    void typeInto(WritingTextEdit* editor, const QString& words)
    {
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(clickOn(editor->viewport()));
        ASSERT_TRUE(pressKey(editor, Qt::Key_End, Qt::ControlModifier));
        for (const QChar c : words) {
            if (c.unicode() < 0x80) {
                ASSERT_TRUE(typeText(editor, QString(c)));
            } else {
                // A key the test keyboard has no code for, as an input method delivers it to the
                // focus widget.
                ASSERT_TRUE(waitForFocus(editor));
                QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(QApplication::focusWidget(), &key);
            }
        }
    }
    void typeInStudio(const WorkspaceRecord& post, const QString& words)
    {
        window->open(post);
        ASSERT_TRUE(test::waitUntil([&] { return studio() != nullptr; }));
        typeInto(body(studio()), words);
        ASSERT_TRUE(window->dirty());
    }
    void typeInPlace(const WorkspaceRecord& post, const QString& words)
    {
        window->showRoute(library::EditPostRoute{post});
        ASSERT_TRUE(test::waitUntil([&] { return inlineEditor() != nullptr; }));
        typeInto(body(inlineEditor()), words);
        ASSERT_TRUE(window->dirty());
    }

    QMessageBox* question() const { return window->guardDialog(); }
    // The question names what is unsaved: `subject` ("This draft").
    void answer(const char* button, const QString& subject = QStringLiteral("This draft"))
    {
        ASSERT_NE(question(), nullptr);
        EXPECT_EQ(question()->text(), QStringLiteral("Keep your latest changes?"));
        EXPECT_EQ(question()->informativeText(), subject + QStringLiteral(" has unsaved changes."));
        auto* pressed = question()->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(pressed, nullptr);
        ASSERT_TRUE(clickOn(pressed));
        ASSERT_TRUE(test::waitUntil([&] { return question() == nullptr; }));
    }
    std::optional<RecoveryCopy> copy(const QString& editor, const QString& id) const
    {
        return services->recoveryCopies().find(editor, id);
    }
    // The next launch's offer, answered.
    void answerOffer(const char* button)
    {
        RecoveryOffer* offer = window->findChild<RecoveryOffer*>();
        ASSERT_NE(offer, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return offer->question() && offer->question()->isVisible(); }));
        EXPECT_EQ(offer->question()->text(), QStringLiteral("Restore your unsaved writing?"));
        window->grab().save(folder.file(QStringLiteral("offer.png")));
        offer->question()->grab().save(QDir(test::outputFolder(QStringLiteral("quit"))).filePath(QStringLiteral("recovery-offer.png")));
        ASSERT_TRUE(clickOn(offer->question()->findChild<QPushButton*>(QString::fromLatin1(button))));
        ASSERT_TRUE(test::waitUntil([&] { return offer->question() == nullptr; }));
    }
};

} // namespace quillmere::test
