// The menu bar's own commands: the update check follows the checker, the help links are three.
#include "app/QuillmereUpdates.h"
#include "app/ui/QuillmereApp.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "support/TestSupport.h"
#include "support/PersonInput.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Flattens the menu bar one level deep: it steps over separators and doesn't descend into
// submenus. Each top-level entry must carry a menu, because the result of menu() is used without a
// null check.
QList<QAction*> commands(QMainWindow& window)
{
    QList<QAction*> found;
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* action : menu->menu()->actions()) {
            if (!action->isSeparator())
                found << action;
        }
    }
    return found;
}

// The text must match exactly, including the single ellipsis character. The first match wins, and
// null means that no menu holds the command, which is how a test checks that one is absent.
QAction* command(QMainWindow& window, const QString& title)
{
    for (QAction* action : commands(window)) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

TEST(MenuCommands, HelpOffersItsThreeLinksWithoutShortcuts)
{
    QMainWindow window;
    QuillmereUpdates updates(std::nullopt);
    buildMenus(window, updates);
    EXPECT_EQ(command(window, QStringLiteral("Check for Updates…")), nullptr) << "no feed, no update command";
    QMenu* help = nullptr;
    for (QAction* menu : window.menuBar()->actions()) {
        if (menu->text() == QLatin1String("Help"))
            help = menu->menu();
    }
    ASSERT_NE(help, nullptr);
    QStringList titles;
    // This walks the Help menu itself rather than going through commands(), so a separator would
    // add an empty title and fail the comparison below, which also fixes the order of the links.
    for (QAction* action : help->actions()) {
        titles << action->text();
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Get App Help"), QStringLiteral("Setup and Troubleshooting"),
                                   QStringLiteral("Send Feedback")}));
}

TEST(MenuCommands, UpdateCommandIsGreyedUntilACheckCanStart)
{
    QMainWindow window;
    int fetches = 0;
    // The fetcher stands in for the network and counts its calls. A QCoro task runs at once up to
    // its first suspension, and this one doesn't suspend, so the counts below can be checked
    // without running an event loop.
    QuillmereUpdates updates(QStringLiteral("https://quillmere.app/feed.json"), [&](const QUrl&) -> QCoro::Task<QByteArray> {
        ++fetches;
        co_return QByteArray(R"({"version": "0.0.1", "url": "https://quillmere.app/download"})");
    });
    buildMenus(window, updates);
    QAction* check = command(window, QStringLiteral("Check for Updates…"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->shortcut().isEmpty());
    EXPECT_FALSE(check->isEnabled()) << "greyed until the checker has started";
    // Triggering a disabled QAction does nothing, so the count must stay at zero.
    check->trigger();
    EXPECT_EQ(fetches, 0);

    updates.start();
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(check->isEnabled());
    // The first fetch finished inside start(), so the command is already enabled and this trigger
    // brings the count from 1 to 2.
    check->trigger();
    EXPECT_EQ(fetches, 2);
}

// F10 opens the first menu; Alt alone puts the keyboard on the menu bar, and Down opens the menu.
TEST(MenuCommands, TheMenuBarOpensFromTheKeyboard)
{
    QMainWindow window;
    studioAppearance(&window, StudioPalette{});
    QuillmereUpdates updates(std::nullopt);
    buildMenus(window, updates);
    auto* content = new QPushButton(QStringLiteral("Content"));
    window.setCentralWidget(content);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    content->setFocus(Qt::TabFocusReason);
    QMenuBar* bar = window.menuBar();
    QMenu* first = bar->actions().first()->menu();

    ASSERT_TRUE(test::pressKey(content, Qt::Key_F10));
    EXPECT_TRUE(first->isVisible());
    ASSERT_TRUE(test::pressKey(first, Qt::Key_Escape));
    // The first Escape is sent to the open menu and the second to the window, to take the keyboard
    // off the menu bar. Focus then returns to the button, so the Alt half starts where the F10
    // half did.
    ASSERT_TRUE(test::pressKey(&window, Qt::Key_Escape));
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(test::tabTo(content));

    ASSERT_TRUE(test::pressKey(content, Qt::Key_Alt));
    EXPECT_EQ(bar->activeAction(), bar->actions().first());
    ASSERT_TRUE(test::pressKey(&window, Qt::Key_Down));
    EXPECT_TRUE(first->isVisible());
}

} // namespace
} // namespace quillmere
