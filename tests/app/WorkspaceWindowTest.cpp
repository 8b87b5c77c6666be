// The main window offscreen over a real workspace: pages, routes, the unsaved-changes guard and
// the document editors over the browser.
#include "WorkspaceWindowFixture.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "app/ui/WindowSidebar.h"
#include "platform/preferences/RecoveryCopies.h"

namespace quillmere {
namespace {

// Published and Schedule are two sidebar rows over one page. After Published is pressed, page()
// reports schedule while selectedPage() reports published, and the section turns to history. A
// check of page() alone could not tell the rows apart, so the test also reads the selected page,
// the section and the state of both rows.
TEST_F(WindowTest, SidebarSwitchesPagesAndCrumbsFollow)
{
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    // The first crumb depends on the page: here it is the title of the open project, further down
    // it is "Your studio" for Published, Settings, Connections, Analytics and About Quillmere.
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), ws->project()->title());

    click(QStringLiteral("page.Research"));
    EXPECT_EQ(window->page(), WorkspacePage::research);
    EXPECT_EQ(crumb(QStringLiteral("crumb.page")), QStringLiteral("Research"));
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Research")));

    click(QStringLiteral("page.Published"));
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().section(), scheduling::ScheduleSection::history);
    EXPECT_EQ(window->selectedPage(), WorkspacePage::published);
    EXPECT_EQ(crumb(QStringLiteral("crumb.page")), QStringLiteral("Published"));
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), QStringLiteral("Your studio"));
    EXPECT_TRUE(find<StudioRow>(QStringLiteral("page.Published"))->isSelected());
    EXPECT_FALSE(find<StudioRow>(QStringLiteral("page.Schedule"))->isSelected());

    // page() is already schedule at this point, so this press has to move the section from history
    // back to scheduled. Navigation that returned early because the page had not changed would
    // fail here.
    click(QStringLiteral("page.Schedule"));
    EXPECT_EQ(schedule().section(), scheduling::ScheduleSection::scheduled);
    EXPECT_EQ(window->selectedPage(), WorkspacePage::schedule);

    // The label of a row is also the tail of two object names: "Settings" gives page.Settings for
    // the row to press and pageFrame.Settings for the frame that must then be visible.
    for (const QString& page : {QStringLiteral("Settings"), QStringLiteral("Connections"), QStringLiteral("Analytics"),
                                QStringLiteral("About Quillmere")}) {
        click(QStringLiteral("page.") + page);
        EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), QStringLiteral("Your studio")) << page.toStdString();
        EXPECT_TRUE(visible(QStringLiteral("pageFrame.") + page));
    }

    // "Writing studio" without a draft starts a new idea in its editor route instead.
    click(QStringLiteral("page.Writing studio"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_TRUE(window->route()->is<editors::RecordRoute>());
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("idea"));
    // The record editor drafts it.
    EXPECT_TRUE(visible(QStringLiteral("recordEditor")));
    // The title is searched for inside the record editor, because the name pageTitle is not unique
    // in the window: the assistant panel has one too.
    EXPECT_EQ(find(QStringLiteral("recordEditor"))->findChild<QLabel*>(QStringLiteral("pageTitle"))->text(),
              QStringLiteral("Draft a new idea"));
}

// Every "new" editor opens with the keyboard in its first field: the first words typed land there.
TEST_F(WindowTest, ANewRecordOpensWithTheKeyboardInItsFirstField)
{
    // Each entry holds the label for the failure trace, the action that opens the editor, and the
    // object name of the field that must end up with the keyboard.
    const std::vector<std::tuple<const char*, std::function<void()>, QString>> ways = {
        {"Ctrl+N", [this] { EXPECT_TRUE(test::pressKey(window.get(), Qt::Key_N, Qt::ControlModifier)); }, QStringLiteral("recordEditor.topic")},
        {"a new project", [this] { click(QStringLiteral("project.new")); }, QStringLiteral("recordEditor.name")},
    };
    for (const auto& [way, open, field] : ways) {
        SCOPED_TRACE(way);
        // A widget reports hasFocus() only while its window is the active one, and activation
        // arrives through the event loop. Without the wait the focus checks below could fail for a
        // reason that has nothing to do with the editor.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        open();
        QLineEdit* first = nullptr;
        // The search runs again on each poll because the editor may appear late, and first is
        // reset so that no earlier find survives. If several fields share the name, a visible one
        // is taken and hidden ones are passed over. The result of the wait is ignored on purpose:
        // the two assertions after it tell a missing field from one without focus.
        test::waitUntil([&] {
            first = nullptr;
            for (auto* line : window->findChildren<QLineEdit*>(field))
                first = line->isVisible() ? line : first;
            return first && first->hasFocus();
        });
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        // The helper is handed the window, not the field, so the words reach the field only if the
        // keyboard really is there.
        ASSERT_TRUE(test::typeText(window.get(), QStringLiteral("First words")));
        EXPECT_EQ(first->text(), QStringLiteral("First words"));
        // Escape may raise the unsaved-changes question about the words just typed. The box is
        // answered only if it is there, and the round ends when the route is gone, so the next way
        // starts from a window without a route.
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            ASSERT_TRUE(test::clickOn(box->findChild<QPushButton*>(QStringLiteral("unsavedChanges.discard"))));
        ASSERT_TRUE(test::waitUntil([&] { return !window->route().has_value(); }));
    }
}

// Every way to start a piece lands in its editor with the keyboard in the title: the File menu's
// New items, opened with Alt+F and clicked, and the New button of each long-form tab of the library.
TEST_F(WindowTest, EveryNewPieceOpensInItsEditorFromTheFileMenuAndItsTab)
{
    // One row of the table. Whether tab holds a value also selects the path through the loop: with
    // a value the New button of that library tab is used, without one the File menu is.
    struct Way {
        const char* name;
        QString kind;
        // The library tab whose New button starts it; none for the File menu.
        std::optional<int> tab;
        // Read only on the File menu path, where it is the text of the item to click.
        QString menuItem;
    };
    // The draft type is cast to int and later used as an index into the tab buttons, so the order
    // of the tabs has to match the values of WorkspaceDraftType. Reordering either one alone makes
    // the tab ways open the wrong kind.
    const std::vector<Way> ways = {
        {"File menu, newsletter", QStringLiteral("newsletter"), std::nullopt, QStringLiteral("New newsletter")},
        {"File menu, X article", QStringLiteral("article"), std::nullopt, QStringLiteral("New X article")},
        {"File menu, YouTube script", QStringLiteral("script"), std::nullopt, QStringLiteral("New YouTube script")},
        {"Newsletters tab", QStringLiteral("newsletter"), int(library::WorkspaceDraftType::newsletter), QString()},
        {"X articles tab", QStringLiteral("article"), int(library::WorkspaceDraftType::article), QString()},
        {"YouTube scripts tab", QStringLiteral("script"), int(library::WorkspaceDraftType::script), QString()},
    };
    click(QStringLiteral("page.Library"));
    auto* page = find<library::DraftsBrowserPage>(QStringLiteral("pageFrame.Library"));
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The count is taken anew for each way, since each kind comes up twice. If there were no
        // newsletters at first, the File menu way would leave 1 and the Newsletters tab way would
        // have to end at 2.
        const qsizetype stored = ws->items(way.kind).size();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // This asks whether the optional holds a value, not whether the value is nonzero, so a tab
        // with index 0 would take this branch as well.
        if (way.tab) {
            // The post tab offers no New button; the long-form tab does.
            ASSERT_TRUE(test::clickOn(page->browser()->tabs()->buttons().at(0)));
            EXPECT_FALSE(page->browser()->newPieceButton()->isVisibleTo(window.get()));
            ASSERT_TRUE(test::clickOn(page->browser()->tabs()->buttons().at(*way.tab)));
            // Gives the event loop a moment to lay out and paint the tab before the picture is
            // taken. The picture is not compared with anything, and a failed save does not fail
            // the test.
            QTest::qWait(50);
            window->grab().save(test::outputFolder(QStringLiteral("library")) + QStringLiteral("/new-") + way.kind + QStringLiteral("-tab.png"));
            click(QStringLiteral("library.newPiece"));
        } else {
            // The popup can open after the key press has returned, so the test waits for one to
            // exist before it reads its name and clicks in it.
            ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_F, Qt::AltModifier));
            ASSERT_TRUE(test::waitUntil([] { return test::openPopupMenu() != nullptr; }));
            EXPECT_EQ(test::openPopupMenu()->objectName(), QStringLiteral("menu.file"));
            ASSERT_TRUE(test::clickOpenMenuItem(way.menuItem));
        }
        // documentEditor() is null until a document is open, so the title is looked up on each
        // poll and stays null until then. The wait ends only when the field exists and also has
        // the keyboard.
        QLineEdit* title = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            title = page->documentEditor() ? page->documentEditor()->findChild<QLineEdit*>(QStringLiteral("longform.title")) : nullptr;
            return title && title->hasFocus();
        })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
        ASSERT_TRUE(documents().document().has_value());
        EXPECT_EQ(documents().document()->kind, way.kind);
        EXPECT_EQ(ws->items(way.kind).size(), stored) << "a new piece: nothing is stored until the editor saves";
        ASSERT_TRUE(test::typeText(window.get(), QStringLiteral("First words")));
        EXPECT_EQ(title->text(), QStringLiteral("First words"));
        // Back stores it and returns to the library for the next way.
        ASSERT_TRUE(test::clickOn(page->documentEditor()->findChild<QAbstractButton*>(QStringLiteral("longform.back"))));
        ASSERT_TRUE(test::waitUntil([&] { return !documents().document().has_value(); }));
        // Together with the check before typing, this pins the moment of storing: the count is
        // unchanged while the editor is open and exactly one higher after Back.
        EXPECT_EQ(ws->items(way.kind).size(), stored + 1);
    }
}

// At 1280 by 720, Tab walks the whole sidebar: each row it reaches is scrolled into sight, its
// focus ring seen, and Shift+Tab walks back up the same way.
TEST_F(WindowTest, TabScrollsEachSidebarRowIntoSightAt720)
{
    window->resize(1280, 720);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* sidebar = window->findChild<WindowSidebar*>();
    ASSERT_NE(sidebar, nullptr);
    // The walk starts on this row, which is not counted itself. The focus is given with the Tab
    // reason, as if the keyboard had brought it here.
    find<StudioRow>(QStringLiteral("page.Post ideas"))->setFocus(Qt::TabFocusReason);
    // The rectangle of the row is translated into viewport coordinates and must lie inside the
    // viewport as a whole. In a viewport 600 high, a row at 580 that is 36 high would end at 616
    // and count as out of sight, though its top can be seen.
    const auto inSight = [sidebar](QWidget* widget) {
        const QRect at(widget->mapTo(sidebar->viewport(), QPoint(0, 0)), widget->size());
        return sidebar->viewport()->rect().contains(at);
    };
    int reached = 0;
    // The loop normally ends at the break, when Tab moves the focus out of the sidebar. The limit
    // of 60 stops it if the focus should circle inside the sidebar for good. The press that leaves
    // is not counted in reached.
    for (int press = 0; press < 60; ++press) {
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Tab));
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !sidebar->isAncestorOf(focused))
            break;
        ++reached;
        EXPECT_TRUE(inSight(focused)) << focused->objectName().toStdString();
    }
    EXPECT_GE(reached, 12) << "the walk went down the sidebar";
    // The focus now stands one step past the last row, so the first Shift+Tab returns to that row.
    // With 12 rows reached, 12 presses go from the twelfth back to the first. Unlike on the way
    // down, a focus outside the sidebar is passed over here, not treated as the end.
    for (int press = 0; press < reached; ++press) {
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Backtab));
        QWidget* focused = QApplication::focusWidget();
        if (focused && sidebar->isAncestorOf(focused))
            EXPECT_TRUE(inSight(focused)) << focused->objectName().toStdString();
    }
}

// Looking a frame up by name tells a page not yet built from one that is merely hidden: the first
// gives null, the second a widget that is not visible.
TEST_F(WindowTest, APageIsBuiltWhenFirstShownAndKeptFromThenOn)
{
    // A start builds only the page on screen.
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("pageFrame.Research")), nullptr);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("pageFrame.Settings")), nullptr);
    click(QStringLiteral("page.Research"));
    QWidget* research = find(QStringLiteral("pageFrame.Research"));
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Research")));
    click(QStringLiteral("page.Schedule"));
    EXPECT_FALSE(visible(QStringLiteral("pageFrame.Research")));
    click(QStringLiteral("page.Research"));
    // Comparing the lists checks two things at once: there is exactly one Research frame, and it
    // is the same widget as before. A page built again would show up as a second entry or as
    // another pointer.
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("pageFrame.Research")), QList<QWidget*>{research});
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Research")));
}

TEST_F(WindowTest, AFreshWorkspaceHasNoIdeasAndThePostIdeasPageSaysHowTheyArrive)
{
    // The workspace seeded on first use holds a sample project, draft and source, and no idea: the
    // post ideas page shows its placeholder with the ways ideas come in, and no badge.
    EXPECT_TRUE(ws->items(QStringLiteral("idea")).isEmpty());
    click(QStringLiteral("page.Post ideas"));
    // Lets pending events run, so that the placeholder and the badge are checked in their settled
    // state.
    QApplication::processEvents();
    EXPECT_EQ(window->page(), WorkspacePage::ideas);
    ASSERT_TRUE(visible(QStringLiteral("ideas.placeholder")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("ideas.placeholder.title"))->text(), QStringLiteral("No open ideas"));
    ASSERT_TRUE(visible(QStringLiteral("ideas.placeholder.detail")));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("ideas.placeholder.detail"))->text().contains(QStringLiteral("New idea")));
    // The badge widget exists in the row even when there is nothing to count, so the test first
    // makes sure it was found and then that it is hidden. A missing badge would otherwise crash
    // the check instead of failing it.
    auto* badge = find<StudioRow>(QStringLiteral("page.Post ideas"))->findChild<QLabel*>(QStringLiteral("badge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->isVisibleTo(window.get()));
    EXPECT_TRUE(window->grab().save(test::outputFolder(QStringLiteral("ideas")) + QStringLiteral("/fresh-workspace.png")));
}

// The request is a counter, not a flag. The second press comes when the library is already the
// page, and the step from 1 to 2 is what still makes it noticeable.
TEST_F(WindowTest, SearchDraftsRaisesItsRequestEachPress)
{
    click(QStringLiteral("quick.search"));
    click(QStringLiteral("quick.search"));
    EXPECT_EQ(window->page(), WorkspacePage::library);
    EXPECT_EQ(drafts().searchRequest(), 2);
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), ws->project()->title());
}

TEST_F(WindowTest, OnlyTheLibraryTakesTheSearchFocusOfAToolbarSearch)
{
    // The Library and the Workspace page each hold a post browser of their own, so the field is
    // looked up below the frame of the named page. The result is null for a page without a
    // browser. The frame itself must already be built, which is why a page is opened before its
    // field is asked for.
    const auto searchField = [&](const QString& page) -> QLineEdit* {
        auto* browser = find(QStringLiteral("pageFrame.") + page)->findChild<library::PostBrowser*>();
        return browser ? browser->postList()->searchField()->field() : nullptr;
    };
    click(QStringLiteral("quick.search"));
    ASSERT_EQ(window->page(), WorkspacePage::library);
    ASSERT_NE(searchField(QStringLiteral("Library")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return searchField(QStringLiteral("Library"))->hasFocus(); }));

    // Back on the Workspace page, its own search field stays out of the way of what is typed next.
    click(QStringLiteral("page.Workspace"));
    QLineEdit* home = searchField(QStringLiteral("Workspace"));
    ASSERT_NE(home, nullptr);
    // That something does not happen cannot be waited for, so a fixed pause gives a late focus
    // change the time to show itself.
    QTest::qWait(50);
    EXPECT_FALSE(home->hasFocus());
    // Typing into the window covers more than the focus check before it: if the search field took
    // the keyboard only now, the letters would appear in it.
    ASSERT_TRUE(test::typeText(window.get(), QStringLiteral("abc")));
    EXPECT_TRUE(home->text().isEmpty()) << home->text().toStdString();

    // Another search from the toolbar puts the focus in the library's field again.
    click(QStringLiteral("quick.search"));
    EXPECT_TRUE(test::waitUntil([&] { return searchField(QStringLiteral("Library"))->hasFocus(); }));
}

// Routes come in two forms here. One takes over the window and hides the sidebar, the workspace
// bar and toolbar buttons; the other covers the content and leaves the sidebar and the bar visible
// but disabled. showsEditorPage() tells them apart: true for the quick X route, false for the
// newsletter send route.
TEST_F(WindowTest, RoutesOpenOverTheContentAndClose)
{
    click(QStringLiteral("quickX.open"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_TRUE(window->route()->is<publishing::QuickXRoute>());
    EXPECT_TRUE(window->showsEditorPage());
    EXPECT_FALSE(visible(QStringLiteral("sidebar")));
    EXPECT_FALSE(visible(QStringLiteral("workspaceBar")));
    EXPECT_FALSE(visible(QStringLiteral("quick.settings")));
    EXPECT_FALSE(visible(QStringLiteral("sidebarToggle")));
    EXPECT_TRUE(visible(QStringLiteral("productName")));
    click(QStringLiteral("route.close"));
    EXPECT_FALSE(window->route().has_value());
    EXPECT_TRUE(visible(QStringLiteral("sidebar")));
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Workspace")));

    // The newsletter send page covers only the content; sidebar and bar stay, disabled.
    window->showRoute(newsletters::NewsletterSendRoute{});
    EXPECT_FALSE(window->showsEditorPage());
    EXPECT_TRUE(visible(QStringLiteral("sidebar")));
    EXPECT_FALSE(find(QStringLiteral("sidebar"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("workspaceBar"))->isEnabled());
    // The route has to go before the next part, which starts from the ordinary window and ends on
    // the studio page.
    window->closeRoute();

    // "Reply to a post" opens a new, unsaved reply draft in the studio.
    const qsizetype stored = ws->records().size();
    click(QStringLiteral("reply.new"));
    // A reply is held by the studio, not by a route. The draft therefore exists there while the
    // number of stored records stays as it was.
    ASSERT_TRUE(studio().draft().has_value());
    EXPECT_EQ(studio().draft()->fields.value(QLatin1String("format")).toString(), QStringLiteral("reply"));
    EXPECT_EQ(window->page(), WorkspacePage::studio);
    EXPECT_EQ(ws->records().size(), stored);
}

TEST_F(WindowTest, TheAssistantPanelCoversThePageUntilBackOrAnyMove)
{
    // The panel has a state of its own, separate from the page below it: closing it brings the
    // Workspace frame back without any page being chosen.
    click(QStringLiteral("assistant.open"));
    EXPECT_TRUE(window->showsOnDeviceAssistant());
    ASSERT_TRUE(visible(QStringLiteral("assistant")));
    // Its one control sits under its title, not at the foot of the page.
    QWidget* back = find(QStringLiteral("assistant.back"));
    QWidget* title = find(QStringLiteral("assistant"))->findChild<QWidget*>(QStringLiteral("pageTitle"));
    // Both positions are translated into window coordinates, since the two widgets need not share
    // a parent. Back must start less than two title heights below the top of the title: for a
    // title at 100 that is 30 high, above 160.
    EXPECT_LT(back->mapTo(window.get(), QPoint()).y(), title->mapTo(window.get(), QPoint()).y() + 2 * title->height());
    click(QStringLiteral("assistant.back"));
    EXPECT_FALSE(window->showsOnDeviceAssistant());
    EXPECT_TRUE(visible(QStringLiteral("pageFrame.Workspace")));

    // Pressing the page already selected closes the panel and stays on that page.
    click(QStringLiteral("assistant.open"));
    // This press does not change the page, so a window that closed the panel only on a change of
    // page would leave it open here.
    click(QStringLiteral("page.Workspace"));
    EXPECT_FALSE(window->showsOnDeviceAssistant());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
}

TEST_F(WindowTest, KeyboardShortcutsReachTheirControls)
{
    // Shift-Command-F searches the library; a button's own shortcut presses it a moment later.
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier));
    ASSERT_TRUE(test::waitUntil([&] { return drafts().searchRequest() == 1; }));
    EXPECT_EQ(window->page(), WorkspacePage::library);
    // Command-comma opens Settings.
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Comma, Qt::ControlModifier));
    EXPECT_EQ(window->page(), WorkspacePage::settings);

    // Command-N goes through the unsaved-changes guard.
    window->markDirty(true);
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_N, Qt::ControlModifier));
    ASSERT_NE(window->guardDialog(), nullptr);
    // The new idea has to wait for the answer: while the question is open, no route may be showing
    // behind it.
    EXPECT_FALSE(window->route().has_value());
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.discard"))));
    // Discard lets the held-back command go on. This may happen after the click has returned,
    // hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return window->route().has_value(); }));
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("idea"));
}

TEST_F(WindowTest, EveryNewIdeaButtonIsLabelledForAccessibility)
{
    // The sidebar's, the workspace bar's and the toolbar's.
    const QList<QPushButton*> buttons = window->findChildren<QPushButton*>(QStringLiteral("idea.new"));
    // The three buttons share one object name, so they are fetched as a list. The count matters
    // for the loop below: with an empty list it would check nothing and still pass.
    EXPECT_EQ(buttons.size(), 3);
    for (QPushButton* button : buttons) {
        EXPECT_EQ(button->text(), QStringLiteral("New idea"));
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Draft a new idea"));
    }
}

TEST_F(WindowTest, WithoutAProjectEveryCreationOpensANewProject)
{
    // No project has this id, so the selection leaves the workspace without a current project.
    // That is the state in which the crumb falls back to "Your workspace" and the search button is
    // disabled.
    ws->selectProject(QStringLiteral("no-such-project"));
    for (const QString& button : {QStringLiteral("idea.new"), QStringLiteral("quickX.open"), QStringLiteral("reply.new")}) {
        click(button);
        ASSERT_TRUE(window->route().has_value()) << button.toStdString();
        EXPECT_TRUE(window->route()->is<editors::RecordRoute>());
        EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("project"));
        // Closing the route after each button keeps the rounds apart. Left open, the project
        // editor of one button would satisfy the checks for the next even if that one did nothing.
        window->closeRoute();
    }
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), QStringLiteral("Your workspace"));
    EXPECT_FALSE(find(QStringLiteral("quick.search"))->isEnabled());
}

// A move made with unsaved changes is held back as pending while the question is open. "Keep
// editing" drops the move and leaves everything as it was; Discard clears the unsaved state and
// carries the move out. Both answers are tried on the same move to Research.
TEST_F(WindowTest, UnsavedChangesAreAskedAboutBeforeLeaving)
{
    window->markDirty(true);
    click(QStringLiteral("page.Research"));
    ASSERT_NE(window->guardDialog(), nullptr);
    EXPECT_TRUE(window->hasPendingNavigation());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    EXPECT_EQ(window->guardDialog()->text(), QStringLiteral("Keep your latest changes?"));
    EXPECT_EQ(window->guardDialog()->informativeText(), QStringLiteral("This draft has unsaved changes."));

    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.keep"))));
    // The dialog may outlast the click that answers it, so the test waits for it to be gone before
    // it looks at the result.
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_FALSE(window->hasPendingNavigation());
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    // Keeping must not clear the unsaved state, or the next press would leave without asking and
    // the second half of this test would find no dialog.
    EXPECT_TRUE(window->dirty());

    click(QStringLiteral("page.Research"));
    ASSERT_NE(window->guardDialog(), nullptr);
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.discard"))));
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_EQ(window->page(), WorkspacePage::research);
    EXPECT_FALSE(window->dirty());
    EXPECT_FALSE(window->hasPendingNavigation());
}

TEST_F(WindowTest, TheDocumentEditorSavesFirstAndMayKeepTheWriter)
{
    const WorkspaceRecord newsletter = add(QStringLiteral("newsletter"), {{QStringLiteral("title"), QStringLiteral("Issue 1")}});
    click(QStringLiteral("page.Library"));
    window->open(newsletter);
    EXPECT_EQ(window->page(), WorkspacePage::library) << "a document opened from the library keeps the library";
    ASSERT_TRUE(documents().document().has_value());
    EXPECT_EQ(crumb(QStringLiteral("crumb.document")), QStringLiteral("Newsletter"));

    int saves = 0;
    bool allow = false;
    // The hook answers whether the editor may be left: false keeps the document open and the page
    // unchanged, true lets the move go on. Counting the calls shows that each attempt asks exactly
    // once.
    documents().setSaveBeforeLeaving([&] {
        ++saves;
        return allow;
    });
    window->markDirty(true);
    click(QStringLiteral("page.Research"));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(window->guardDialog(), nullptr) << "the save hook decides; no question";
    EXPECT_EQ(window->page(), WorkspacePage::library);
    EXPECT_TRUE(documents().document().has_value());

    allow = true;
    window->navigate();
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(documents().document().has_value()) << "leaving closes the document editor";
    EXPECT_FALSE(window->dirty());
    // The page is still the library, not Research: the move refused earlier is not remembered and
    // carried out later. This call only closes the document.
    EXPECT_EQ(window->page(), WorkspacePage::library);
}

// A new project typed into the record editor and saved is selected and shown on the Workspace page;
// a new idea saved goes on to its saved-idea page.
TEST_F(WindowTest, SavedProjectsAndIdeasGoWhereTheyBelong)
{
    click(QStringLiteral("project.new"));
    // The editor is found by its type, which is unambiguous only because this is the first record
    // editor opened in the test. The lookup for the idea further down has to go by the kind of
    // record instead.
    auto* editor = window->findChild<editors::RecordEditor*>();
    ASSERT_NE(editor, nullptr);
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("recordEditor.name"));
    ASSERT_TRUE(test::typeInto(name, QStringLiteral("Letters")));
    click(QStringLiteral("recordEditor.save"));
    EXPECT_FALSE(window->route().has_value());
    ASSERT_TRUE(ws->project().has_value());
    EXPECT_EQ(ws->project()->title(), QStringLiteral("Letters"));
    EXPECT_EQ(window->page(), WorkspacePage::workspace);

    // The closed project editor may still wait for its deletion: the idea's is the one wanted.
    const auto ideaEditor = [&]() -> editors::RecordEditor* {
        for (auto* shown : window->findChildren<editors::RecordEditor*>()) {
            if (shown->state().record().kind == QLatin1String("idea"))
                return shown;
        }
        return nullptr;
    };
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_N, Qt::ControlModifier));
    ASSERT_TRUE(test::waitUntil([&] { return ideaEditor() != nullptr; }));
    editor = ideaEditor();
    // The project saved a moment ago is now the selected one, and the new idea must belong to it.
    EXPECT_EQ(editor->state().record().projectID(), ws->projectID());
    // Each key is used twice: as the tail of the object name of the field, as in
    // recordEditor.topic, and as the name of the record's field, as the last check of the test
    // reads it.
    for (const auto& [key, text] : {std::pair{QStringLiteral("topic"), QStringLiteral("Small tools")},
                                    std::pair{QStringLiteral("text"), QStringLiteral("They ship first.")}}) {
        QWidget* field = editor->findChild<QWidget*>(QStringLiteral("recordEditor.") + key);
        ASSERT_TRUE(test::typeInto(field, text));
    }
    click(QStringLiteral("recordEditor.save"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(routed<ideas::SavedIdeaRoute>().idea[QStringLiteral("topic")], QStringLiteral("Small tools"));
}

// An idea page whose plan section holds an unsaved plan asks before Escape or Cancel leaves it;
// keeping the plan keeps the page.
TEST_F(WindowTest, LeavingAnIdeaWithAnUnsavedPlanAsksFirst)
{
    // Without a draft this row opens a new idea in the record editor, which is the quickest way to
    // a page with a plan section.
    click(QStringLiteral("page.Writing studio"));
    auto* editor = window->findChild<editors::RecordEditor*>();
    ASSERT_NE(editor, nullptr);
    // Marks the plan as unsaved without typing one. The window must take this over as its own
    // unsaved state, because that is what the guard goes by.
    editor->setPlanDirty(true);
    EXPECT_TRUE(window->dirty());
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
    ASSERT_NE(window->guardDialog(), nullptr);
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.keep"))));
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_TRUE(window->route().has_value());

    // The second way out. It also shows that the earlier "Keep editing" left the plan marked as
    // unsaved, since otherwise nothing would be asked here.
    click(QStringLiteral("route.close"));
    ASSERT_NE(window->guardDialog(), nullptr) << "Cancel asks too";
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.discard"))));
    ASSERT_TRUE(test::waitUntil([&] { return !window->route().has_value(); }));
    EXPECT_FALSE(window->dirty());
}

// A new idea's plan typed into its plan section: leaving first asks, and "Keep editing" keeps the
// words; the plan saved in the section goes into the idea, which stays unsaved (leaving and Cancel
// still ask, and the idea's copy holds the plan) until Save stores it with the idea.
TEST_F(WindowTest, AnIdeasPlanIsAskedAboutThenStoredWithTheIdea)
{
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_N, Qt::ControlModifier));
    editors::RecordEditor* editor = nullptr;
    // The assignment inside the condition leaves the editor in the outer variable once it has
    // appeared, so the wait and the lookup are one step.
    ASSERT_TRUE(test::waitUntil([&] { return (editor = window->findChild<editors::RecordEditor*>()) != nullptr; }));
    // The fatal assertions of GoogleTest need a function that returns void, and they end only that
    // function. A failure in here is recorded, but the test itself goes on with its next line.
    const auto type = [](QWidget* field, const QString& text) {
        ASSERT_TRUE(test::typeInto(field, text));
    };
    type(find(QStringLiteral("recordEditor.topic")), QStringLiteral("Small tools"));
    type(find(QStringLiteral("recordEditor.text")), QStringLiteral("They ship first."));
    EXPECT_FALSE(visible(QStringLiteral("recordEditor.plan")));
    click(QStringLiteral("recordEditor.includePlan"));
    ASSERT_TRUE(visible(QStringLiteral("recordEditor.plan")));
    click(QStringLiteral("plan.open"));
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/idea-plan-preview.png"));
    // The new plan starts from the outline template, shown rendered; the writer switches to its
    // Markdown and types over all of it.
    auto* view = editor->findChild<StudioSegmentedControl*>(QStringLiteral("plan.view"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::clickOn(view->segments().at(1)));
    auto* plan = editor->findChild<QPlainTextEdit*>(QStringLiteral("plan.markdown"));
    ASSERT_NE(plan, nullptr);
    ASSERT_TRUE(plan->isVisible());
    // Makes sure the template is there before it is typed over, so that the comparison further
    // down proves a replacement and not merely text in an empty field.
    EXPECT_TRUE(plan->toPlainText().contains(QStringLiteral("## Steps")));
    ASSERT_TRUE(test::clickOn(plan));
    // Selects the whole template, so that the first typed letter replaces it. Without this the
    // words would land among the template's lines and the exact comparison would fail.
    ASSERT_TRUE(test::pressKey(plan, Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(test::typeText(plan, QStringLiteral("## Angle")));
    // Return supplies the line break that appears as \n in the expected text.
    ASSERT_TRUE(test::pressKey(plan, Qt::Key_Return));
    ASSERT_TRUE(test::typeText(plan, QStringLiteral("Small tools ship first.")));
    const QString typed = QStringLiteral("## Angle\nSmall tools ship first.");
    ASSERT_EQ(plan->toPlainText(), typed);
    EXPECT_TRUE(window->dirty());
    test::settleEvents();
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/idea-plan-open.png"));

    ASSERT_TRUE(test::pressKey(plan, Qt::Key_Escape));
    ASSERT_NE(window->guardDialog(), nullptr) << "an unsaved plan is asked about";
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.keep"))));
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    ASSERT_TRUE(window->route().has_value());
    // The text is read from the same widget as before the question, so keeping must neither
    // rebuild the plan section nor reset it.
    EXPECT_EQ(plan->toPlainText(), typed);

    click(QStringLiteral("plan.save"));
    test::settleEvents();
    EXPECT_TRUE(window->dirty()) << "the plan is in the idea, which is not stored yet";
    // Saving in the plan section reaches only the record held by the editor. The workspace still
    // has no such idea, as the lookup by id below confirms.
    EXPECT_EQ(editor->state().record()[QStringLiteral("planMarkdown")], typed);
    EXPECT_TRUE(visible(QStringLiteral("recordEditor.planPending")));
    EXPECT_EQ(find<QLabel>(QStringLiteral("recordEditor.planPending"))->text(),
              QStringLiteral("The plan is stored with the idea when you save the idea."));
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/idea-plan-saved.png"));
    // The id exists before the idea is stored. It finds the recovery copy, then the stored idea,
    // and finally the idea of the route, so it has to stay the same through all of these.
    const QString id = editor->state().record().id();
    EXPECT_EQ(lookup::find(ws->records(), QStringLiteral("idea"), id), nullptr) << "only Save stores the idea";
    RecoveryCopies& copies = services->recoveryCopies();
    EXPECT_TRUE(copies.holdsUnsaved()) << "the idea's keeper holds the plan";
    const std::optional<RecoveryCopy> kept = copies.find(QStringLiteral("record"), id);
    ASSERT_TRUE(kept.has_value()) << "the idea's copy holds the plan at once";
    // The plan sits three levels down in the copy: record, then fields, then planMarkdown.
    // toObject() gives an empty object for a level that is missing, so an incomplete copy fails
    // the comparison and does not crash.
    EXPECT_EQ(kept->content[QStringLiteral("record")].toObject()[QStringLiteral("fields")].toObject()[QStringLiteral("planMarkdown")],
              typed);
    // Cancel asks before it drops the idea and its plan; "Keep editing" keeps both.
    click(QStringLiteral("route.close"));
    ASSERT_NE(window->guardDialog(), nullptr) << "Cancel asks about the plan";
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QAbstractButton*>(QStringLiteral("unsavedChanges.keep"))));
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(editor->state().record()[QStringLiteral("planMarkdown")], typed);
    // Asking and keeping must not remove the recovery copy, since the idea is still stored nowhere
    // else.
    EXPECT_TRUE(copies.find(QStringLiteral("record"), id).has_value());
    click(QStringLiteral("recordEditor.save"));
    const WorkspaceRecord* stored = lookup::find(ws->records(), QStringLiteral("idea"), id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ((*stored)[QStringLiteral("planMarkdown")], typed);
    EXPECT_EQ((*stored)[QStringLiteral("topic")], QStringLiteral("Small tools"));
    EXPECT_EQ(routed<ideas::SavedIdeaRoute>().idea.id(), id);
}

// A document opened from the library covers the browser with its editor; its Close returns to the
// browser.
TEST_F(WindowTest, ADocumentOpensInItsEditorOverTheBrowser)
{
    const WorkspaceRecord script = add(QStringLiteral("script"), {{QStringLiteral("title"), QStringLiteral("Episode 1")}});
    click(QStringLiteral("page.Library"));
    auto* page = find<library::DraftsBrowserPage>(QStringLiteral("pageFrame.Library"));
    window->open(script);
    // The library page has a document editor only while a document is open: it is there now and
    // null again after Back. Hiding the browser instead of removing it lets the page show it again
    // at once.
    ASSERT_NE(page->documentEditor(), nullptr);
    EXPECT_TRUE(page->documentEditor()->isVisible());
    EXPECT_FALSE(page->browser()->isVisible());
    EXPECT_EQ(page->documentEditor()->findChild<QLineEdit*>(QStringLiteral("longform.title"))->text(), QStringLiteral("Episode 1"));
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/document-script.png"));

    ASSERT_TRUE(test::clickOn(page->documentEditor()->findChild<QAbstractButton*>(QStringLiteral("longform.back"))));
    EXPECT_FALSE(documents().document().has_value());
    EXPECT_EQ(page->documentEditor(), nullptr);
    EXPECT_TRUE(page->browser()->isVisible());
    EXPECT_EQ(window->page(), WorkspacePage::library);
}

// A document's revision history and outline take its editor's place over the browser and give it
// back as it was: a restored version becomes the editor's text, a plan saved in the outline is
// stored on the document, and a document gone meanwhile brings the editor back.
TEST_F(WindowTest, ADocumentsHistoryAndOutlineTakeTheEditorsPlaceAndGiveItBack)
{
    WorkspaceRecord newsletter =
        add(QStringLiteral("newsletter"), {{QStringLiteral("title"), QStringLiteral("Issue 1")}, {QStringLiteral("body"), QStringLiteral("First words.")}});
    // Saving a second body gives the newsletter an older version, which the restore part of the
    // test needs. The record returned by the save replaces the local one.
    newsletter.setText(QStringLiteral("body"), QStringLiteral("Second words."));
    newsletter = ws->save(newsletter);
    // Looks the newsletter up anew at each call, because saving, restoring and the outline all
    // change it. If it is gone, an empty record comes back, so a check fails by comparison and not
    // through a null pointer.
    const auto stored = [&] {
        const WorkspaceRecord* found = lookup::find(ws->records(), QStringLiteral("newsletter"), newsletter.id());
        return found ? *found : WorkspaceRecord();
    };
    click(QStringLiteral("page.Library"));
    auto* page = find<library::DraftsBrowserPage>(QStringLiteral("pageFrame.Library"));
    window->open(newsletter);
    ASSERT_NE(page->documentEditor(), nullptr);
    // A widget counts as shown if nothing between it and the window is hidden. One that does not
    // exist counts as not shown, so the same check serves for pages that are built late or
    // removed.
    const auto shown = [&](const QString& name) {
        auto* widget = page->documentEditor()->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(window.get());
    };
    // These pointers are taken once and used again after the history has opened and closed. The
    // test therefore also relies on the editor's fields being kept, not built anew, while another
    // page takes their place.
    auto* subtitle = page->documentEditor()->findChild<QLineEdit*>(QStringLiteral("longform.subtitle"));
    auto* body = page->documentEditor()->findChild<QPlainTextEdit*>(QStringLiteral("longform.body"));
    ASSERT_TRUE(subtitle && body);
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/document-newsletter.png"));

    // History saves first, and Back returns to the words as they were.
    ASSERT_TRUE(test::typeInto(subtitle, QStringLiteral("Typed")));
    click(QStringLiteral("history.open"));
    // The subtitle was typed but not saved by hand. Finding it in the workspace now shows that
    // opening the history stored it.
    EXPECT_EQ(stored()[QStringLiteral("subtitle")], QStringLiteral("Typed"));
    ASSERT_TRUE(shown(QStringLiteral("history.back")));
    EXPECT_FALSE(shown(QStringLiteral("longform.body")));
    // The window's own focusWidget() names the child that last took the focus in it. Unlike the
    // one of QApplication, it does not need the window to be active.
    EXPECT_EQ(window->focusWidget()->objectName(), QStringLiteral("history.back")) << "the keyboard starts on Back";
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/document-history.png"));
    click(QStringLiteral("history.back"));
    test::settleEvents();
    EXPECT_TRUE(shown(QStringLiteral("longform.body")));
    EXPECT_FALSE(shown(QStringLiteral("history.back")));
    EXPECT_EQ(subtitle->text(), QStringLiteral("Typed"));
    EXPECT_EQ(window->focusWidget()->objectName(), QStringLiteral("history.open")) << "and returns where it was";
    EXPECT_TRUE(documents().document().has_value());

    // The oldest version, chosen and restored, is the editor's text again and stays open.
    click(QStringLiteral("history.open"));
    auto* history = page->documentEditor()->findChild<editors::ContentRevisionHistoryPage*>();
    ASSERT_NE(history, nullptr);
    auto* list = history->findChild<QListView*>();
    ASSERT_NE(list, nullptr);
    // The newest version comes first, so the last row is the oldest one.
    const QModelIndex oldest = list->model()->index(list->model()->rowCount() - 1, 0);
    // Asks for at least two versions, since restoring the only one would prove nothing. An empty
    // list fails here too: the index for row -1 is invalid and reports row -1.
    ASSERT_GE(oldest.row(), 1);
    // The click below goes to the centre of the row's rectangle, which lies inside the viewport
    // only if the row has been scrolled into view.
    list->scrollTo(oldest);
    ASSERT_TRUE(test::clickOn(list->viewport(), Qt::LeftButton, {}, list->visualRect(oldest).center()));
    // Confirms that the click picked the oldest version before Restore acts on the selection.
    ASSERT_EQ(history->selectedID(), history->model()->revisions().last().id);
    click(QStringLiteral("history.restore"));
    test::settleEvents();
    EXPECT_EQ(stored()[QStringLiteral("body")], QStringLiteral("First words."));
    EXPECT_TRUE(shown(QStringLiteral("longform.body")));
    EXPECT_EQ(body->toPlainText(), QStringLiteral("First words."));
    EXPECT_FALSE(window->dirty()) << "the restored version is the editor's base";
    EXPECT_TRUE(documents().document().has_value());

    // Add outline: the plan saved there is stored on the document, and the link shows it again.
    EXPECT_FALSE(shown(QStringLiteral("longform.outline")));
    ASSERT_TRUE(test::clickMenuItem(page->documentEditor()->findChild<QWidget*>(QStringLiteral("longform.more")),
                                    QStringLiteral("Add outline")));
    ASSERT_TRUE(shown(QStringLiteral("outline.page")));
    EXPECT_FALSE(shown(QStringLiteral("longform.body")));
    EXPECT_EQ(window->focusWidget()->objectName(), QStringLiteral("outline.back"));
    auto* view = page->documentEditor()->findChild<StudioSegmentedControl*>(QStringLiteral("plan.view"));
    ASSERT_NE(view, nullptr);
    // The second segment switches from the rendered view to the Markdown field, which has to be
    // visible before it can be typed into.
    ASSERT_TRUE(test::clickOn(view->segments().at(1)));
    auto* plan = page->documentEditor()->findChild<QPlainTextEdit*>(QStringLiteral("plan.markdown"));
    ASSERT_TRUE(plan && plan->isVisible());
    ASSERT_TRUE(test::typeInto(plan, QStringLiteral("## Angle")));
    click(QStringLiteral("plan.save"));
    test::settleEvents();
    EXPECT_EQ(stored()[QStringLiteral("planMarkdown")], QStringLiteral("## Angle"));
    // Saving the plan also closes the outline, and the link to it appears in the editor. The link
    // was hidden earlier, when the document had no plan.
    EXPECT_FALSE(shown(QStringLiteral("outline.page")));
    EXPECT_TRUE(shown(QStringLiteral("longform.outline")));
    click(QStringLiteral("longform.outline"));
    ASSERT_TRUE(shown(QStringLiteral("outline.page")));
    window->grab().save(test::outputFolder(QStringLiteral("editors")) + QStringLiteral("/document-outline.png"));

    // Trashed elsewhere while the outline shows: the editor is back.
    ws->trashLibraryItem(stored());
    test::settleEvents();
    EXPECT_FALSE(shown(QStringLiteral("outline.page")));
    EXPECT_TRUE(shown(QStringLiteral("longform.body")));
}

// In its record route a document's history is shown the same way; a restored version is a save of
// the record route, which leaves the route.
TEST_F(WindowTest, ARestoredVersionInTheRecordRouteLeavesTheRoute)
{
    WorkspaceRecord script =
        add(QStringLiteral("script"), {{QStringLiteral("title"), QStringLiteral("Episode 1")}, {QStringLiteral("body"), QStringLiteral("Cold open.")}});
    // As in the test before, a second save makes "Cold open." an older version that can be
    // restored.
    script.setText(QStringLiteral("body"), QStringLiteral("Warm open."));
    script = ws->save(script);
    window->showRoute(editors::RecordRoute{script});
    ASSERT_TRUE(visible(QStringLiteral("longform.body")));
    click(QStringLiteral("history.open"));
    ASSERT_TRUE(visible(QStringLiteral("history.back")));
    click(QStringLiteral("history.back"));
    test::settleEvents();
    ASSERT_TRUE(visible(QStringLiteral("longform.body")));
    // Back from the history only closes the history. The route stays, in contrast to the restore
    // at the end of this test.
    EXPECT_TRUE(window->route().has_value());

    click(QStringLiteral("history.open"));
    auto* list = window->findChild<editors::ContentRevisionHistoryPage*>()->findChild<QListView*>();
    ASSERT_NE(list, nullptr);
    // The last row is the oldest version, the one with "Cold open.".
    const QModelIndex oldest = list->model()->index(list->model()->rowCount() - 1, 0);
    ASSERT_TRUE(test::clickOn(list->viewport(), Qt::LeftButton, {}, list->visualRect(oldest).center()));
    click(QStringLiteral("history.restore"));
    test::settleEvents();
    EXPECT_EQ((*lookup::find(ws->records(), QStringLiteral("script"), script.id()))[QStringLiteral("body")], QStringLiteral("Cold open."));
    // This is where the two hosts of the editor differ: opened over the library, the document
    // stays open after a restore, while in the record route the restore counts as its save and
    // closes it.
    EXPECT_FALSE(window->route().has_value());
}

TEST_F(WindowTest, AReminderWaitsForTheOpenRouteAndThenShowsTheDraft)
{
    click(QStringLiteral("quickX.open"));
    // The id stays in the scheduling status while a route is open, and the page does not change.
    // Closing the route is what makes the window act on it: it shows the schedule, focuses the
    // draft and clears the id.
    services->schedulingStatus().setScheduleReminderDraftID(QStringLiteral("draft-42"));
    EXPECT_EQ(window->page(), WorkspacePage::workspace);
    EXPECT_TRUE(services->schedulingStatus().scheduleReminderDraftID().has_value());
    click(QStringLiteral("route.close"));
    EXPECT_EQ(window->page(), WorkspacePage::schedule);
    EXPECT_EQ(schedule().focusDraftID(), QStringLiteral("draft-42"));
    // The id has to be cleared once it is used, or a later close of a route could lead to the same
    // draft again.
    EXPECT_FALSE(services->schedulingStatus().scheduleReminderDraftID().has_value());

    // With unsaved work the guard asks; keeping on editing drops the reminder.
    click(QStringLiteral("page.Research"));
    window->markDirty(true);
    // No route is open this time, so the window tries to move as soon as the id is set. The
    // question appears without any click.
    services->schedulingStatus().setScheduleReminderDraftID(QStringLiteral("draft-43"));
    ASSERT_NE(window->guardDialog(), nullptr);
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.keep"))));
    ASSERT_TRUE(test::waitUntil([&] { return window->guardDialog() == nullptr; }));
    EXPECT_EQ(window->page(), WorkspacePage::research);
    // Keeping clears the id although the draft was never shown. The reminder does not wait for a
    // later moment, as it does behind an open route.
    EXPECT_FALSE(services->schedulingStatus().scheduleReminderDraftID().has_value());
}


} // namespace
} // namespace quillmere
